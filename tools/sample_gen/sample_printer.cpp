/*
 * Describes one printer in constant tables and works out which host resolutions it can print on
 * which media. TheSamplePrinter hands out kPrinter, whose spans point at the arrays above it, so
 * the tables are not copied and live as long as the program. PrintedPairs and WhyNotPrinted both
 * scale a host resolution by the media's factors and put the result to Screenable, so the list and
 * the refusals follow one rule. PrintedPairsText only lays out what PrintedPairs returns.
 */
#include "tools/sample_gen/sample_printer.h"

#include <algorithm>

namespace vbsample {
namespace {

// The raster resolutions the host renders at: page-device negotiation takes
// 360 and 720 dpi in each direction. The printed resolution is the host's
// times the media's dot and line factors (up to 1440 x 1440 dpi).
constexpr SampleResolution kResolutions[] = {
    {360, 360, "360x360dpi", "360 x 360 dpi", "Draft"},
    {720, 360, "720x360dpi", "720 x 360 dpi", "Fast"},
    {720, 720, "720x720dpi", "720 x 720 dpi", "Normal"},
    {360, 720, "360x720dpi", "360 x 720 dpi", "Fine Lines"},
};

// Media codes are the digits 2-4 of the names; the groups split the media
// into the sheet group 0 and the roll group 1 (job parameter 11). The dot and
// line factors give the printed resolution ratios 1:1, 2:1, 4:1 (720 x 360
// host raster on a 2:1 media) and 1:2; the film prints one-bit dots. The
// finest glossy media prints four dots across and two lines down for every
// host pixel: 2880 x 1440 dpi from 720 x 720, 2880 x 720 from 720 x 360.
// Fields: name, text, code, weave media type, group, dot factor, line factor,
// bits a dot, colour selector, calibration id, profile flags, paper codes
// (roll, other), Paper Configuration defaults.
constexpr SampleMedia kMedia[] = {
    {"P101", "Plain Paper", 101, 0, 0, 1, 1, 2, 1, 11, 0x03, 1, 0, {0, 1, 0, 0, 0, 1, 0, 1}},
    {"P102", "Bright White Paper", 102, 0, 0, 1, 1, 2, 1, 12, 0x01, 1, 0, {5, 1, 0, 0, 0, 1, 0, 1}},
    {"M201", "Matte Paper Heavyweight", 201, 1, 0, 2, 1, 2, 2, 21, 0x03, 2, 20, {10, 3, 10, 5, -1, 1, 0, 2}},
    {"G301", "Premium Glossy Photo Paper", 301, 2, 0, 2, 2, 2, 3, 31, 0x03, 3, 21, {0, 3, 30, 10, -2, 2, 1, 2}},
    {"S311", "Premium Semigloss Photo Paper", 311, 2, 0, 1, 2, 2, 3, 32, 0x02, 3, 21, {-5, 3, 25, 8, -2, 2, 1, 2}},
    {"F341", "Backlight Film", 341, 3, 0, 2, 1, 1, 4, 41, 0x01, 4, 52, {-10, 2, 50, -20, -4, 3, 1, 3}},
    {"P101", "Plain Paper Roll", 101, 0, 1, 1, 1, 2, 1, 13, 0x01, 5, 0, {0, 1, 0, 0, 0, 1, 0, 1}},
    {"G301", "Premium Glossy Photo Paper Roll", 301, 2, 1, 2, 2, 2, 3, 33, 0x03, 6, 21, {0, 3, 30, 10, -2, 3, 1, 2}},
    {"G321",
     "Premium Glossy Photo Paper (Finest)",
     321,
     2,
     0,
     4,
     2,
     2,
     3,
     34,
     0x03,
     3,
     21,
     {0, 3, 40, 10, -2, 2, 1, 2}},
};

// Sizes up to A3, in points, portrait.
constexpr SamplePaperSize kPaperSizes[] = {
    {"A4", "A4 (210 x 297 mm)", 595, 842},       {"Letter", "Letter (8.5 x 11 in)", 612, 792},
    {"A5", "A5 (148 x 210 mm)", 420, 595},       {"B5", "B5 (182 x 257 mm)", 516, 729},
    {"Legal", "Legal (8.5 x 14 in)", 612, 1008}, {"Tabloid", "Tabloid (11 x 17 in)", 792, 1224},
    {"B4", "B4 (257 x 364 mm)", 729, 1032},      {"A3", "A3 (297 x 420 mm)", 842, 1191},
};

// The order is the ink kind: entry 0 goes with the _PK media profiles and halftoneDataSet, entry 1
// with the _MK profiles and halftoneDataSetOther. Swapping the two would pair each choice with the
// other's data.
constexpr SampleChoice kInkCombinations[] = {
    {"PhotoBlack", "CMYK with Photo Black"},
    {"MatteBlack", "CMYK with Matte Black"},
};

// The index is not the job parameter's value throughout: Manual sits at index 2 but stands for
// value 3. Roll and Manual (values 1 and 3) take a media's paperCodeRoll, AutoSheet its
// paperCodeOther.
constexpr SampleChoice kInputSlots[] = {
    {"AutoSheet", "Auto Sheet Feeder"},
    {"Roll", "Roll Paper"},
    {"Manual", "Manual Feed"},
};

// A profile's id follows from its position, so a new one goes at the end; inserting it earlier
// would renumber those behind it.
constexpr std::string_view kCmykProfiles[] = {
    "VB_CMYK_Coated.icc",
    "VB_CMYK_Uncoated.icc",
    "VB_CMYK_Newsprint.icc",
};

constexpr std::string_view kRgbProfiles[] = {
    "VB_sRGB.icc",
    "VB_WideGamutRGB.icc",
};

// ModeIndex 0 is the first entry, since the string number is the index plus one.
constexpr std::string_view kPrintModes[] = {
    "Standard",
    "Photo",
    "Fine Art",
};

// Error code k is string k; code 0 (no error) shows string 8.
constexpr std::string_view kStatusMessages[] = {
    "Paper out. Load paper.",                // 1
    "Paper jam. Remove the jammed paper.",   // 2
    "Ink low.",                              // 3
    "Ink out. Replace the ink cartridge.",   // 4
    "Cover open. Close the printer cover.",  // 5
    "Maintenance tank nearly full.",         // 6
    "Printer busy.",                         // 7
    "Ready.",                                // 8
    "Cleaning the print head.",              // 9
    "Paper size mismatch.",                  // 10
};

// The initialisers must keep the member order of SamplePrinter; weaveHead is left out and takes
// its defaults. The engine's media size must stay that of A3 in kPaperSizes. The colour LUT ids
// have to stay at 1000 or above: 1110, 1111 and 1120 all give mode base 1000, which puts the rank
// curves at 1000 + 950 = 1950, whereas an id below 1000 would give 950 itself and make
// WriteCompensationData throw. The zeros in the data-set names leave room for three-digit chunk
// ids, so id 950 turns Vozo000.bin into Vozo950.bin.
constexpr SamplePrinter kPrinter{
    .modelName = "VORNE Lumo 4000",
    .secondName = "Lumo 4000",
    .trailerModelText = "VORNE Lumo 4000 (CMYK)",
    .halftoneDataSet = "Vozo000.bin",
    .halftoneDataSetOther = "Vozm000.bin",
    .baseResolution = 720,
    .resolutions = kResolutions,
    .media = kMedia,
    .paperSizes = kPaperSizes,
    .inkCount = 4,
    .planeCount = 4,
    .dotBits = 2,
    .weaveFlag = 1,
    .engine = {.mediaWidth = 842,
               .mediaHeight = 1191,
               .minMediaWidth = 252,
               .minMediaHeight = 360,
               .bandHeight = 64,
               .marginLeft = 85,
               .marginTop = 85,
               .marginRight = 85,
               .marginBottom = 85,
               .colorModel = 3,
               .bitsPerColor = 8,
               .type = 2},
    .inkCombinations = kInkCombinations,
    .inputSlots = kInputSlots,
    .cmykProfiles = kCmykProfiles,
    .rgbProfiles = kRgbProfiles,
    .printModes = kPrintModes,
    .statusMessages = kStatusMessages,
    .halftone = {.cmykLut = 1110,
                 .greyLut = 1111,
                 .rgbLut = 1120,
                 .halftoneData = 701,
                 .dotTable2Bit = 801,
                 .dotTable1Bit = 802,
                 .edgeDotTable2Bit = 811,
                 .edgeDotTable1Bit = 812,
                 .dropWeightCurves = 950,
                 .matrix1x1 = 701,
                 .matrix1x2 = 704,
                 .matrix2x1 = 702,
                 .matrix4x1 = 703,
                 .rowIdList = 720,
                 .rowMatrix1x1 = 721,
                 .rowMatrix2x1 = 722,
                 .rowMatrix4x1 = 723,
                 .rowMatrix1x2 = 724},
};

}  // namespace

const SamplePrinter& TheSamplePrinter() { return kPrinter; }

bool Screenable(int32_t printedX, int32_t printedY, int32_t bitsPerDot)
{
    // The 2:1 case comes first because it is the one ratio both dot depths share. On the one-bit
    // film F341, 720 x 360 becomes 1440 x 360, which is 4:1 and refused, while 720 x 720 becomes
    // 1440 x 720 and passes. Multiplying rather than dividing keeps the comparisons free of
    // rounding.
    if (printedX == 2 * printedY) return bitsPerDot == 1 || bitsPerDot == 2;
    return bitsPerDot == 2 && (printedX == printedY || printedX == 4 * printedY || 2 * printedX == printedY);
}

// The pairs hold addresses of elements in the printer's own arrays, so those arrays must outlive
// the result. A media with no screenable resolution yields no pair.
std::vector<PrintedPair> PrintedPairs(const SamplePrinter& printer)
{
    std::vector<PrintedPair> pairs;
    std::vector<std::string_view> names;
    for (const SampleMedia& m : printer.media) {
        // P101 and G301 are listed twice, as sheet and as roll. Pairing only the first record
        // loses nothing as long as records of one name agree in their factors and bits a dot, as
        // these do.
        if (std::find(names.begin(), names.end(), m.name) != names.end()) continue;
        names.push_back(m.name);
        for (const SampleResolution& r : printer.resolutions)
            if (Screenable(PrintResolutionX(r, m), PrintResolutionY(r, m), m.bitsPerDot)) pairs.push_back({&r, &m});
    }
    return pairs;
}

namespace {

std::string Dpi(int32_t x, int32_t y) { return std::to_string(x) + "x" + std::to_string(y); }

}  // namespace

std::string PrintedPairsText(const SamplePrinter& printer, std::string_view indent)
{
    std::string text;
    const SampleMedia* media = nullptr;
    for (const PrintedPair& p : PrintedPairs(printer)) {
        // A new pointer starts a new line, which works because PrintedPairs keeps the pairs of one
        // media together. The last line gets its newline after the loop, so without pairs the text
        // stays empty.
        if (p.media != media) {
            if (media != nullptr) text += "\n";
            media = p.media;
            text += std::string(indent) + std::string(media->name) + "  " + std::string(media->translation) + ":";
        } else {
            text += ",";
        }
        text += " " + Dpi(p.resolution->x, p.resolution->y) + " (" +
                Dpi(PrintResolutionX(*p.resolution, *media), PrintResolutionY(*p.resolution, *media)) + ")";
    }
    return media != nullptr ? text + "\n" : text;
}

std::string WhyNotPrinted(const SamplePrinter& printer, int32_t x, int32_t y, std::string_view mediaName)
{
    const SampleMedia* media = nullptr;
    // The first record of a name decides, as in PrintedPairs, so P101 means the sheet record and
    // not the roll.
    for (const SampleMedia& m : printer.media)
        if (m.name == mediaName) {
            media = &m;
            break;
        }
    const std::string asked = std::to_string(x) + " x " + std::to_string(y) + " dpi";
    if (media == nullptr) return "the sample printer has no media " + std::string(mediaName);
    const int32_t px = x * media->dotFactorX;
    const int32_t py = y * media->lineFactorY;
    if (Screenable(px, py, media->bitsPerDot)) return {};
    const std::string dots = media->bitsPerDot == 1 ? "one-bit" : "two-bit";
    // The larger side is divided by the smaller, and std::max keeps a zero side from being the
    // divisor. S311 at 360 x 720 would print at 360 x 1440, so the text says 1:4.
    const std::string ratio =
        px >= py ? std::to_string(px / std::max(py, 1)) + ":1" : "1:" + std::to_string(py / std::max(px, 1));
    return "the sample printer has no print mode for " + asked + " on " + std::string(media->name) + " (" +
           std::string(media->translation) + "): it would print at " + std::to_string(px) + " x " + std::to_string(py) +
           " dpi with " + dots + " dots, a ratio of " + ratio + " that no screening variant takes" +
           (media->bitsPerDot == 1 ? " (one-bit dots are screened at 2:1 only)"
                                   : " (two-bit dots: 1:1, 1:2, 2:1 and 4:1)");
}

// Only the name enters, so sheet and roll records of one name share a profile: P101 gives
// VB_P101_PK.icc, or VB_P101_MK.icc with otherInkKinds set.
std::string MediaProfileName(const SampleMedia& media, bool otherInkKinds)
{
    return std::string("VB_") + std::string(media.name) + (otherInkKinds ? "_MK" : "_PK") + ".icc";
}

}  // namespace vbsample
