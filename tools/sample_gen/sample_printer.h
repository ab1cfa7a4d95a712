#pragma once
// The one description of the sample printer from which every sample data file
// is written. Values that must agree across files (resolutions, media codes,
// selectors, chunk ids, plane counts, nozzle layout) are stated here once;
// writers derive their content from these fields and never repeat a number.
// Add the fields your format needs, with a comment saying what reads them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbsample {

// One raster resolution of the host (dots per inch), a "*Resolution" option.
struct SampleResolution {
    int32_t x;
    int32_t y;
    std::string_view keyword;      // PPD option keyword of the "*Resolution" group
    std::string_view translation;  // the text a user sees
    std::string_view quality;      // the "*VNQuality" text that replaces it in the dialogs
};

// One media of the media table ("cROMs\MediaInfo"), in table order: record n is
// MediaIndex n. The name is what the host sends as MediaType; its characters
// 2-4 are the media code.
struct SampleMedia {
    std::string_view name;         // string of table 4000, e.g. "P101"
    std::string_view translation;  // text of the PPD "*MediaType" option
    int16_t code;                  // = digits 2-4 of name
    int16_t weaveMediaType;        // weave parameter set of the media
    int16_t group;                 // matched against job parameter 11 (MediaGroup)
    int16_t dotFactorX;            // horizontal dot factor, 1 or 2
    int16_t lineFactorY;           // vertical line factor, 1 or 2
    int16_t bitsPerDot;            // 1 or 2
    int16_t colourSelector;        // colour-engine media selector (print-mode table column)
    int16_t calibrationId;         // calibration media id
    uint8_t profileFlags;          // bit 0: profile for ink kind 0; bit 1: for other ink kinds
    int16_t paperCodeRoll;         // paper code of setting 176 for InputSlot 1 or 3
    int16_t paperCodeOther;        // paper code of setting 176 for the other slots
    // Paper Configuration defaults (an OptionRecord): colour density %, paper
    // thickness 0.1 mm, drying time 0.1 s, feed adjustment 0.01 %, suction,
    // cut method, feed roller type, platen gap.
    std::array<int8_t, 8> adjustments;
};

// One page size of the PPD "*PageSize" group, in option order, with its entry
// in "cROMs\Paper_Size" (points).
struct SamplePaperSize {
    std::string_view keyword;
    std::string_view translation;
    int32_t width;
    int32_t height;
};

// A named choice of the PPD: option keyword and the text a user sees.
struct SampleChoice {
    std::string_view keyword;
    std::string_view translation;
};

// The engine table ("cROMs\cROMs") values that are not derived from the
// fields above.
struct SampleEngine {
    int32_t mediaWidth;  // points: the largest sheet (A3)
    int32_t mediaHeight;
    int32_t minMediaWidth;  // points: the smallest sheet
    int32_t minMediaHeight;
    int32_t bandHeight;  // lines a band
    int32_t marginLeft;  // 1/720 inch
    int32_t marginTop;
    int32_t marginRight;
    int32_t marginBottom;
    int8_t colorModel;    // 3: CMYK, four bytes a pixel
    int8_t bitsPerColor;  // 8
    int8_t type;          // raster kind of the host (2: banded)
};

// The print head as the weave parameter files describe it: one row of
// nozzles per ink, `nozzles` nozzles 1/nozzleResolution inch apart, so that
// the nozzle pitch in lines (resolution / nozzleResolution) is 4 at 360 dpi
// and 32 at 2880 dpi. Read by the weave file writer.
struct SampleWeaveHead {
    int32_t nozzleResolution = 90;
    int32_t nozzles = 15;      // odd, so that every pitch prints every line
    int32_t topMargin360 = 8;  // top margin of the weave in 1/360 inch
    // The head's horizontal place: each plane of a pass starts with a
    // relative move from where the head is, so a carriage return after each
    // plane brings it back to the line start for the next (PREC 1014 flag 1);
    // absolute positions (flag 4) instead place every plane on their own.
    bool carriageReturnAfterPlane = true;
    bool absolutePositions = false;
};

// Chunk ids of the halftone data sets ("VpTh\" for CMYK and grey input,
// "VpTh2\" for RGB input). The print-mode tables name them and the chunk
// writers write them. The band-screening engine asks for its threshold
// matrices by fixed ids per resolution ratio.
struct SampleHalftoneIds {
    // The colour LUTs sit above 1000, so that their mode base (id / 1000 x
    // 1000) puts the head-ID rank curves at mode base + dropWeightCurves,
    // apart from the drop-weight curves themselves.
    int32_t cmykLut;       // four-input colour LUT ("VpTh\")
    int32_t greyLut;       // grey LUT ("VpTh\")
    int32_t rgbLut;        // three-input colour LUT ("VpTh2\")
    int32_t halftoneData;  // first chunk the band-screening engine asks for (not read)
    int32_t dotTable2Bit;  // interior dot tables of two-bit and one-bit dots
    int32_t dotTable1Bit;
    int32_t edgeDotTable2Bit;  // edge dot tables (page-edge zones)
    int32_t edgeDotTable1Bit;
    int32_t dropWeightCurves;  // drop-weight curves named by the rows' rank-curve column
    int32_t matrix1x1;         // threshold matrices: equal resolutions
    int32_t matrix1x2;         // vertical twice the horizontal
    int32_t matrix2x1;         // horizontal twice the vertical
    int32_t matrix4x1;         // horizontal four times the vertical
    // The row error-diffusion engine of grey pages: its id list (the grey
    // rows' first halftone request) and its threshold matrices.
    int32_t rowIdList;
    int32_t rowMatrix1x1;
    int32_t rowMatrix2x1;
    int32_t rowMatrix4x1;
    int32_t rowMatrix1x2;
};

struct SamplePrinter {
    std::string_view modelName;             // string 1 of table 5000
    std::string_view secondName;            // string 3 of table 5000
    std::string_view trailerModelText;      // string 2 of table 5000 (printed in the job trailer)
    std::string_view halftoneDataSet;       // string 4 of table 5000: halftone data set of ink kind 0 ...
    std::string_view halftoneDataSetOther;  // string 9: ... and of ink kinds 1, 2 and 11
    int32_t baseResolution;                 // dpi of the engine table and the margins' unit base
    std::span<const SampleResolution> resolutions;
    std::span<const SampleMedia> media;
    std::span<const SamplePaperSize> paperSizes;
    int32_t inkCount;    // four inks: C, M, Y, K
    int32_t planeCount;  // ink planes of the line buffers and the weave
    int32_t dotBits;     // 2-bit dots (1-bit where a table offers it)
    uint8_t weaveFlag;   // byte 0 of "cROMs\SQW"
    SampleEngine engine;
    // Option k of the "*Option1" group is ink kind k (job parameter 15);
    // ink kind 0 reads "cROMs\OptionInfo", the others "cROMs\OptionInfoMat".
    std::span<const SampleChoice> inkCombinations;
    std::span<const SampleChoice> inputSlots;          // job parameter 0 values 0, 1, 3
    std::span<const std::string_view> cmykProfiles;    // table 6000: CMYK profile id n is string n
    std::span<const std::string_view> rgbProfiles;     // table 6002
    std::span<const std::string_view> printModes;      // table 6111: ModeIndex (job parameter 22) + 1
    std::span<const std::string_view> statusMessages;  // table 21000: error code k is string k
    SampleHalftoneIds halftone;
    SampleWeaveHead weaveHead{};  // the weave parameter files
};

// The file name of a media's ICC profile for ink kind 0 (listed in table 6001
// by media profile index) or for the other ink kinds (tables 6003 and 6011).
std::string MediaProfileName(const SampleMedia& media, bool otherInkKinds);

// The printed resolution of a host raster on a media.
inline int32_t PrintResolutionX(const SampleResolution& r, const SampleMedia& m) { return r.x * m.dotFactorX; }
inline int32_t PrintResolutionY(const SampleResolution& r, const SampleMedia& m) { return r.y * m.lineFactorY; }

// Whether a variant group of the band-screening engine screens a printed
// resolution with the hybrid kernels of halftone type 1: two-bit dots at the
// ratios 1:1, 1:2, 2:1 and 4:1 (across to down), one-bit dots at 2:1 only.
bool Screenable(int32_t printedX, int32_t printedY, int32_t bitsPerDot);

// A host resolution on a media whose printed resolution a variant group
// screens: the pairs the sample printer has a print mode for.
struct PrintedPair {
    const SampleResolution* resolution;
    const SampleMedia* media;
};
// Every such pair, media in table order (a media name once), resolutions in
// the order of the host's list.
std::vector<PrintedPair> PrintedPairs(const SamplePrinter& printer);
// Those pairs as lines of text for a user: one line a media, its name and
// text, then its host resolutions with the resolution printed, e.g.
// "  P101  Plain Paper: 360x360 (360x360), ...". Each line starts with
// `indent`.
std::string PrintedPairsText(const SamplePrinter& printer, std::string_view indent);
// Why the pair has no print mode, in words; empty when it has one.
std::string WhyNotPrinted(const SamplePrinter& printer, int32_t x, int32_t y, std::string_view mediaName);

// THE sample printer.
const SamplePrinter& TheSamplePrinter();

}  // namespace vbsample
