// The monochrome colour engine's chunks of the sample printer, in the
// monochrome data set's own folder: the mode table (chunk 0), the tagged
// data (grey-to-ink table, toning, single values), the line-form IcData
// text, the dot table and the grey balance curves, and beside them the
// printer's identity lines that option 512 points to. Seeds of the fuzz
// targets of these readers come from the same writers.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/ic_data_lines.h"
#include "mono/mono_colour_engine.h"
#include "mono/mono_grey_balance.h"
#include "mono/mono_mode_table.h"
#include "mono/mono_tagged_data.h"
#include "tools/sample_gen/sample_mono_set.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

const std::vector<std::string> kHalftoneNames = {"NONE", "HYB", "ERR", "ORD"};
constexpr int kHalftoneMethods[] = {1, 3};  // hybrid kernels, ordered dither
const std::vector<std::string> kDocTypeNames = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "MONO"};
constexpr int kMediaBase = 100;
constexpr const char* kInkSetName = "K8SET";

// Column order of the grey table: ink ids of the eight columns.
constexpr uint8_t kColumnInks[8] = {0, 1, 2, 3, 4, 5, 7, 11};
constexpr int kFullScaleIndex = 3;  // 65280: one full dose of ink
constexpr double kFullDose = 65280.0;
constexpr int16_t kTotalInkFactor = 300;  // limit = 65280 x 300 / 255, 1.18 doses

// The print resolutions of the sample printer: every host resolution on
// every media's dot and line factors.
std::set<std::pair<int32_t, int32_t>> PrintResolutions(const SamplePrinter& p)
{
    std::set<std::pair<int32_t, int32_t>> out;
    for (const SampleResolution& r : p.resolutions) {
        for (const SampleMedia& m : p.media) out.insert({PrintResolutionX(r, m), PrintResolutionY(r, m)});
    }
    return out;
}

std::set<int32_t> MediaCodes(const SamplePrinter& p)
{
    std::set<int32_t> out;
    for (const SampleMedia& m : p.media) out.insert(m.code);
    return out;
}

std::string LacetName(int32_t x, int32_t y)
{
    return "W" + std::to_string(x / std::min(x, y)) + "x" + std::to_string(y / std::min(x, y));
}

std::vector<uint8_t> ModeTable(const SamplePrinter& p, const SampleMonoSet& set)
{
    MonoModeTableSpec t;
    t.columns = {"CMM-ID", "INK-ID",  "SMB-ID",  "Halftone", "media",   "H-RES",
                 "V-RES",  "DocType", "subType", "OUT_BIT",  "ink_set", "Lacet"};
    t.halftoneNames = kHalftoneNames;
    t.docTypeNames = kDocTypeNames;
    t.mediaBase = std::to_string(kMediaBase);
    // A media's name sits at its code minus the base; the others are one-
    // character fillers, so that the line stays within a logical line.
    const std::set<int32_t> codes = MediaCodes(p);
    t.mediaNames.assign(static_cast<std::size_t>(*codes.rbegin() - kMediaBase + 1), "-");
    for (int32_t code : codes) t.mediaNames[static_cast<std::size_t>(code - kMediaBase)] = "P" + std::to_string(code);
    const std::pair<int32_t, int32_t> subTypes[] = {{set.subTypeGreyBalance, set.greyBalance},
                                                    {set.subTypeDotCurves, set.dotCurves}};
    for (const auto& [x, y] : PrintResolutions(p)) {
        for (int method : kHalftoneMethods) {
            for (int bits : {1, 2}) {
                for (int32_t code : codes) {
                    for (const auto& [subType, inkId] : subTypes) {
                        t.rows.push_back({std::to_string(set.taggedData), std::to_string(inkId),
                                          std::to_string(set.dotTable),
                                          kHalftoneNames[static_cast<std::size_t>(method)], "P" + std::to_string(code),
                                          std::to_string(x), std::to_string(y),
                                          kDocTypeNames[static_cast<std::size_t>(set.colourMode)],
                                          std::to_string(subType), std::to_string(bits), kInkSetName, LacetName(x, y)});
                    }
                }
            }
        }
    }
    return MonoWriteModeTable(t);
}

// A smooth bump over darkness t: 0 outside (a, c), 1 at b.
double Bump(double t, double a, double b, double c)
{
    if (t <= a || t >= c) return 0.0;
    const double u = t < b ? (t - a) / (b - a) : (c - t) / (c - b);
    return u * u * (3.0 - 2.0 * u);
}

// Amount of one ink at darkness t (0 white, 1 black), as a share of a dose.
double InkShare(int inkId, double t)
{
    switch (inkId) {
    case 11: return 0.55 * Bump(t, 0.0, 0.30, 0.65);                        // light light black: highlights
    case 7: return 0.60 * Bump(t, 0.15, 0.55, 0.92);                        // light black: midtones
    case 0: return t <= 0.5 ? 0.0 : 0.92 * std::pow((t - 0.5) / 0.5, 1.4);  // black: shadows
    case 4: return 0.05 * Bump(t, 0.0, 0.45, 1.01);                         // light cyan
    case 5: return 0.045 * Bump(t, 0.0, 0.45, 1.01);                        // light magenta
    case 1: return 0.03 * t * t;                                            // cyan
    case 2: return 0.028 * t * t;                                           // magenta
    case 3: return 0.035 * t;                                               // yellow
    default: return 0.0;
    }
}

std::vector<uint8_t> GreyTableBlock()
{
    MonoMzrkSpec g;
    g.fullScaleIndex = kFullScaleIndex;
    g.inkIds.assign(std::begin(kColumnInks), std::end(kColumnInks));
    for (int level = 0; level < kMonoGreyLevels; ++level) {
        g.pointLevels.push_back(static_cast<uint8_t>(level));
        // Grey level 255 is white paper, level 0 the darkest grey.
        const double t = (255 - level) / 255.0;
        for (uint8_t ink : kColumnInks) {
            g.amounts.push_back(static_cast<uint16_t>(std::lround(kFullDose * InkShare(ink, t))));
        }
    }
    return MonoWriteMzrkBlock(g);
}

// Toning: weight 1 scales the cyan inks, 2 the magenta inks, 3 yellow, by
// up to 30 % either way along a monotone curve through (0, 0).
std::vector<uint8_t> ToningBlock()
{
    MonoCtcnSpec c;
    c.weightType = 1;
    for (std::size_t ch = 0; ch < 8; ++ch) {
        c.limits[ch] = {0, 50, -25, 25};
        // Breakpoints (L2, V4), (L0, V2), (L3, V5), (L1, V3), (-75, V1), (75, V0).
        c.curves[ch] = {30, -30, 0, 20, -10, 10};
    }
    return MonoWriteCtcnBlock(c);
}

std::vector<uint8_t> TaggedData()
{
    const uint8_t rstp[] = {8};
    const int16_t reso[] = {720, 720};
    const int16_t mdia[] = {101};
    int16_t inkd[18] = {};
    for (int v = 0; v < 18; ++v) inkd[v] = static_cast<int16_t>(100 + v);
    inkd[11] = kTotalInkFactor;  // value 12, element 12: the total-ink factor
    const int16_t cdbg[] = {0, 0};
    const uint8_t encd[] = {0, 1, 2, 3, 0};
    return MonoWriteTaggedChunk(
        {MonoWriteByteBlock("rstp", rstp), MonoWriteU32Block("modl", 0x4D4F4E4F), MonoWriteI16Block("reso", reso),
         MonoWriteI16Block("mdia", mdia), MonoWriteI16Block("inkd", inkd), MonoWriteI16Block("cdbg", cdbg),
         MonoWriteU32Block("gama", 100), GreyTableBlock(), MonoWriteByteBlock("encd", encd), ToningBlock()});
}

// Head-ID reference data: three reference rows, the eight heads of ink set
// 9 each compared with itself, and a mode row for every resolution.
std::vector<uint8_t> IcData()
{
    IcDataLineSpec s;
    s.inkNum = 8;
    s.idRows = {{50, 50, 50, 50, 50, 50, 50, 50}, {48, 50, 52, 50, 49, 51, 50, 50}, {55, 45, 50, 50, 50, 50, 52, 48}};
    IcDataLineColourCnv other{1, "", {}};
    for (int j = 0; j < 8; ++j) other.refs.push_back({j, j});
    IcDataLineColourCnv mine{9, kInkSetName, {}};
    for (int j = 0; j < 8; ++j) mine.refs.push_back({j, j});
    s.colourCnv = {other, mine};
    s.defaultIdStep = 10;
    s.defaultIdLowestValue = 50;
    s.defaultRankLowerLimit = 0;
    s.defaultRankUpperLimit = 100;
    s.defaultNcRange = 3;
    s.modeRows = {{"*", "*", "single", {"n", "1"}}};
    return CcWriteIcDataLines(s);
}

// Three dot sizes over 512 levels on the 4080 scale, with the weights of
// small, medium and large dots after the table.
std::vector<uint8_t> DotTable()
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.values.levels = kDotLevels;
    for (int l = 0; l < kDotLevels; ++l) {
        const double a = l / double(kDotLevels - 1);
        const auto t1 = std::lround(kDotFullScale * std::clamp(a / 0.45, 0.0, 1.0));
        const auto t2 = std::lround(kDotFullScale * std::clamp((a - 0.2) / 0.5, 0.0, 1.0));
        const auto t3 = std::lround(kDotFullScale * std::clamp((a - 0.45) / 0.55, 0.0, 1.0));
        layout.values.rows.push_back(
            {static_cast<uint16_t>(t1 - t2), static_cast<uint16_t>(t2 - t3), static_cast<uint16_t>(t3)});
    }
    std::vector<uint8_t> out = EngWriteDotTableSingle(layout);
    // The three weights are the last six bytes of the table.
    const int16_t weights[3] = {10, 25, 60};
    for (int k = 0; k < 3; ++k) {
        EngWriteLE16(out.data() + out.size() - 6 + 2 * k, static_cast<uint16_t>(weights[k]));
    }
    return out;
}

// Correction curves over 17 input levels: row r scales the amount by
// 0.75 + 0.05 r, so row 5 (a head equal to the reference) changes nothing.
std::vector<uint8_t> GreyBalance()
{
    std::vector<uint16_t> levels;
    for (int k = 0; k <= 16; ++k) levels.push_back(static_cast<uint16_t>(std::min(65535, k * 4096)));
    std::vector<std::vector<uint16_t>> rows;
    for (int r = 0; r <= 10; ++r) {
        std::vector<uint16_t> row;
        for (uint16_t level : levels) {
            row.push_back(static_cast<uint16_t>(std::min(65535L, std::lround(level * (0.75 + 0.05 * r)))));
        }
        rows.push_back(row);
    }
    return MonoWriteGreyBalanceChunk(levels, rows);
}

// The printer's identity lines: its heads a little off the reference.
std::vector<uint8_t> PrinterIdLines()
{
    return MonoWriteCwLines('K', {{62, 40, 50, 58, 45, 50, 50, 50}, {48, 50, 52, 50, 49, 51, 50, 50}});
}

void WriteMonoColourData(const SamplePrinter& p, const SampleFolders& folders)
{
    const SampleMonoSet& set = TheSampleMonoSet();
    auto path = [&](int32_t id) {
        return folders.InPrinter(std::string(set.folder) + MonoChunkFile(p.halftoneDataSet, id));
    };
    const std::vector<uint8_t> modeTable = ModeTable(p, set);
    const std::vector<uint8_t> tagged = TaggedData();
    const std::vector<uint8_t> icData = IcData();
    const std::vector<uint8_t> greyBalance = GreyBalance();
    WriteSampleFile(path(0), modeTable);
    WriteSampleFile(path(set.taggedData), tagged);
    WriteSampleFile(path(set.icData), icData);
    WriteSampleFile(path(set.dotTable), DotTable());
    WriteSampleFile(path(set.greyBalance), greyBalance);
    WriteSampleFile(folders.InPrinter(std::string(set.folder) + std::string(kMonoPrinterIdFile)), PrinterIdLines());

    WriteFuzzSeed(folders, "mono_mode_table", "sample", modeTable);
    WriteFuzzSeed(folders, "mono_tagged_data", "sample", tagged);
    WriteFuzzSeed(folders, "mono_tagged_data", "grey_balance", greyBalance);
    WriteFuzzSeed(folders, "ic_data_lines", "sample", icData);
}

}  // namespace

static SampleWriter mono_colour_writer{"monochrome colour data", &WriteMonoColourData};

}  // namespace vbsample
