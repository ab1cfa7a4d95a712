#pragma once
// The sample printer's RGB to CMYK separation, in one place: the RGB colour
// table of the halftone data sets is sampled from it, and the printer ICC
// profiles describe the printer through it, so that the two agree.
namespace vbsample {

struct SeparatedCmyk {
    double c, m, y, k;
};

// r, g, b and the result in 0..1 (1 is full ink).
SeparatedCmyk SeparateRgb(double r, double g, double b);

}  // namespace vbsample
