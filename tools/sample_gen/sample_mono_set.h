#pragma once
// The monochrome halftone data set of the sample printer, in a folder of its
// own ("VpThM\") so that its chunk ids never meet those of the colour sets.
// The colour engine's chunks (mode table, tagged data, IcData, dot table,
// grey balance) are written by write_mono_colour_data.cpp; the halftone
// engine's own chunks (threshold matrices, head layout, dot curves) by the
// monochrome halftone data writer. Both take their ids from here.
#include <cstdint>
#include <string>
#include <string_view>

namespace vbsample {

struct SampleMonoSet {
    std::string_view folder = "VpThM\\";
    int32_t colourMode = 7;  // ColorParams word 10: the document type "MONO"
    int32_t inkSetType = 9;  // EngineParams word 3: eight inks
    // Mode-table rows with this sub type name the grey balance chunk as
    // INK-ID (the road of the printer's identity lines, option 512) ...
    int32_t subTypeGreyBalance = 0;
    // ... and rows with this one the dot curve table (the road of rank
    // values, option 514, on which the halftone engine reads INK-ID).
    int32_t subTypeDotCurves = 1;
    int32_t taggedData = 610;   // CMM-ID: "mzrk", "inkd", "ctcn" and the single values
    int32_t dotTable = 620;     // SMB-ID: first chunk of the halftone engine
    int32_t greyBalance = 630;  // INK-ID of sub type 0
    int32_t dotCurves = 640;    // INK-ID of sub type 1
    int32_t icData = 990;       // line-form head-ID reference text
    int32_t headLayout = 991;
    int32_t matrix1x1 = 701;  // equal resolutions
    int32_t matrix2x1 = 702;  // horizontal twice the vertical
    int32_t matrix4x1 = 703;  // horizontal four times the vertical
    int32_t matrix1x2 = 704;  // vertical twice the horizontal
};

// File name of chunk id of a data set named like "Vozo000.bin": the digits
// end four characters before the end of the name (chunk 0 is the name).
inline std::string MonoChunkFile(std::string_view dataSet, int32_t id)
{
    std::string name(dataSet);
    if (id == 0) return name;
    const std::string digits = std::to_string(id);
    if (name.size() < digits.size() + 4) return {};
    name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    return name;
}

// The printer's identity lines of the sample (the record option 512 points
// to), written beside the chunks; not a chunk of the data set.
inline constexpr std::string_view kMonoPrinterIdFile = "printer_id.bin";

inline const SampleMonoSet& TheSampleMonoSet()
{
    static const SampleMonoSet set{};
    return set;
}

}  // namespace vbsample
