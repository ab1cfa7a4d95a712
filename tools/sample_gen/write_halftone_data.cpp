// The halftone data sets of the sample printer: "VpTh\" (CMYK and grey
// input) and "VpTh2\" (RGB input), each with its print-mode table (chunk 0),
// colour LUTs and dot tables (the compensation chunks
// are written by the compensation data writer). Rows and chunk ids come
// from one list derived from the sample printer, so the table names exactly
// the chunks written next to it. The threshold matrices are written by the
// threshold-matrix writer under the same names.
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/packed_chunk.h"
#include "engine/print_mode_table.h"
#include "tools/sample_gen/sample_separation.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Names of the print-mode table's lists.
const std::vector<std::string> kTypeNames = {"NONE", "HYB", "ERR", "ORD"};
constexpr int kHybridType = 1;  // halftone type 1: hybrid kernels
const std::vector<std::string> kModeNames = {"M0", "M1", "M2", "M3", "M4", "M5", "M6", "GREY"};
constexpr const char* kGreyMode = "GREY";
// Media names in list 2 sit at their media code minus this offset; the list
// holds at most 256 names.
constexpr int kMediaOffset = 100;
constexpr int kMediaWindow = 256;

// The chunk file of id n: the digits end four characters before the end of
// the data set's name (chunk 0 is the name itself).
std::string ChunkName(std::string_view dataSet, int32_t id)
{
    std::string name(dataSet);
    if (id == 0) return name;
    const std::string digits = std::to_string(id);
    if (name.size() < digits.size() + 4) throw std::runtime_error("data-set name too short");
    name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    return name;
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(255.0 * Clamp01(v))); }

std::vector<uint8_t> UniformAxis(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i) p.push_back(static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1)));
    return p;
}

// ---------------------------------------------------------------------------
// RGB input: the sample printer's separation (sample_separation.h).

constexpr double kInkLimit = 3.0;

using Cmyk = SeparatedCmyk;
Cmyk Separate(double r, double g, double b) { return SeparateRgb(r, g, b); }

constexpr int kRgbNodes = 17;

std::vector<uint8_t> RgbLut()
{
    LutGridSpec g;
    g.inputs = 3;
    g.channels = 4;
    g.kind = 1;
    g.channelIds = {1, 2, 3, 0};  // cyan, magenta, yellow, black
    for (int a = 0; a < 3; ++a) g.positions[a] = UniformAxis(kRgbNodes);
    std::vector<uint8_t> grey;
    for (uint8_t r : g.positions[0])
        for (uint8_t gg : g.positions[1])
            for (uint8_t b : g.positions[2]) {
                const Cmyk v = Separate(r / 255.0, gg / 255.0, b / 255.0);
                g.nodes.insert(g.nodes.end(), {ToByte(v.c), ToByte(v.m), ToByte(v.y), ToByte(v.k)});
            }
    std::vector<uint8_t> mono;
    for (uint8_t l : g.positions[0]) {
        const Cmyk v = Separate(l / 255.0, l / 255.0, l / 255.0);
        grey.insert(grey.end(), {ToByte(v.c), ToByte(v.m), ToByte(v.y), ToByte(v.k)});
        mono.push_back(ToByte(Clamp01(1 - l / 255.0)));
    }
    TaggedLutSpec layout;
    layout.clut = g;
    layout.cdbg = std::array<int16_t, 2>{100, 100};
    layout.mdbg = std::array<int16_t, 2>{100, 100};
    layout.cgry = grey;  // the composite grey of the diagonal
    layout.mlut = mono;  // black alone along the diagonal, for black-only grey
    layout.gama = int16_t{180};
    return CcWriteLutTagged(layout);
}

// CMYK input: nearly the identity, with the CMY part scaled back where the
// total would pass the ink limit.
constexpr int kCmykNodes = 9;

std::vector<uint8_t> CmykLut()
{
    LutGridSpec g;
    g.inputs = 4;
    g.channels = 4;
    g.kind = 1;
    g.channelIds = {1, 2, 3, 0};
    for (int a = 0; a < 4; ++a) g.positions[a] = UniformAxis(kCmykNodes);
    const auto& p = g.positions[0];
    for (uint8_t c : p)
        for (uint8_t m : p)
            for (uint8_t y : p)
                for (uint8_t k : p) {
                    double cc = c / 255.0, mm = m / 255.0, yy = y / 255.0;
                    const double kk = k / 255.0;
                    const double cmy = cc + mm + yy;
                    if (cmy + kk > kInkLimit) {
                        const double scale = (kInkLimit - kk) / cmy;
                        cc *= scale;
                        mm *= scale;
                        yy *= scale;
                    }
                    g.nodes.insert(g.nodes.end(), {ToByte(cc), ToByte(mm), ToByte(yy), k});
                }
    TaggedLutSpec layout;
    layout.clut = g;
    layout.cdbg = std::array<int16_t, 2>{100, 100};
    layout.mdbg = std::array<int16_t, 2>{100, 100};
    layout.gama = int16_t{180};
    return CcWriteLutTagged(layout);
}

// Grey input: one black channel; the diagonal carries black alone with a
// gentle curve that keeps light greys open. The halftone wrapper inverts
// grey rows before the engine, so the engine's input is the ink amount:
// 0 is white paper and 255 full black.
std::vector<uint8_t> GreyLut()
{
    constexpr int kNodes = 17;
    LutGridSpec g;
    g.inputs = 3;
    g.channels = 1;
    g.kind = 1;
    g.channelIds = {0};
    for (int a = 0; a < 3; ++a) g.positions[a] = UniformAxis(kNodes);
    auto black = [](double luminance) { return std::pow(Clamp01(1 - luminance), 1.15); };
    for (uint8_t r : g.positions[0])
        for (uint8_t gg : g.positions[1])
            for (uint8_t b : g.positions[2])
                g.nodes.push_back(ToByte(black(1 - (0.299 * r + 0.587 * gg + 0.114 * b) / 255.0)));
    std::vector<uint8_t> mono;
    for (uint8_t l : g.positions[0]) mono.push_back(ToByte(black(1 - l / 255.0)));
    TaggedLutSpec layout;
    layout.clut = g;
    layout.mdbg = std::array<int16_t, 2>{100, 100};
    layout.cdbg = std::array<int16_t, 2>{100, 100};
    layout.mlut = mono;
    layout.gama = int16_t{180};
    return CcWriteLutTagged(layout);
}

// ---------------------------------------------------------------------------
// Dot tables (512 levels, 16-bit values already on the 4080 scale). Two-bit
// dots: small dots first, medium dots from 20 %, large dots from 45 %; the
// cumulative thresholds t1 >= t2 >= t3 each rise to full coverage. One-bit
// dots: one size, coverage proportional to the level. An 8-bit ink value v
// screens at level 2v, and the row engine keeps the even levels of a
// 512-level table, so the scale reaches full coverage at level 510 (v = 255):
// a full tone dots every pixel.
constexpr int kFullLevel = kDotLevels - 2;

double LevelAmount(int level) { return Clamp01(level / double(kFullLevel)); }

DotTableValues TwoBitValues(double scale)
{
    DotTableValues v;
    v.levels = kDotLevels;
    for (int l = 0; l < kDotLevels; ++l) {
        const double a = LevelAmount(l);
        const double t1 = scale * kDotFullScale * Clamp01(a / 0.45);
        const double t2 = scale * kDotFullScale * Clamp01((a - 0.2) / 0.5);
        const double t3 = scale * kDotFullScale * Clamp01((a - 0.45) / 0.55);
        // Below the full tone the sizes leave a trace of the paper open (t1
        // and t2 at most one short of a full dot): the 1:2 and 4:1 kernels
        // put the small dot on every pixel of a block whose small-pass sum
        // is full, medium dots included, which would turn every medium dot
        // into a large one from 45 % on.
        const long open = l < kFullLevel ? std::lround(scale * kDotFullScale) - 1 : std::lround(scale * kDotFullScale);
        const long r1 = std::min(std::lround(t1), open), r2 = std::min(std::lround(t2), open), r3 = std::lround(t3);
        v.rows.push_back({static_cast<uint16_t>(r1 - r2), static_cast<uint16_t>(r2 - r3), static_cast<uint16_t>(r3)});
    }
    return v;
}

DotTableValues OneBitValues(double scale)
{
    DotTableValues v;
    v.levels = kDotLevels;
    for (int l = 0; l < kDotLevels; ++l)
        v.rows.push_back({0, 0, static_cast<uint16_t>(std::lround(scale * kDotFullScale * LevelAmount(l)))});
    return v;
}

std::vector<uint8_t> DotTable(const DotTableValues& values)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 16;
    layout.extraBits = 4;
    layout.values = values;
    // Ink per dot of the three sizes (small, medium, large), which the
    // drop-weight linearisation weighs the dot amounts by.
    layout.weights = {10, 24, 48};
    return EngWriteDotTableSingle(layout);
}

// ---------------------------------------------------------------------------
// Print-mode rows.

struct Media {
    std::string name;
    int32_t code;
    int32_t selector;
    int32_t dotFactorX;
    int32_t lineFactorY;
    int32_t bits;
};

// Distinct media of the table that fit the list-2 window.
std::vector<Media> PrintModeMedia(const SamplePrinter& p)
{
    std::vector<Media> out;
    std::set<std::string> seen;
    for (const SampleMedia& m : p.media) {
        const std::string key = std::string(m.name) + "/" + std::to_string(m.colourSelector);
        if (m.code < kMediaOffset || m.code >= kMediaOffset + kMediaWindow || !seen.insert(key).second) continue;
        out.push_back({std::string(m.name), m.code, m.colourSelector, m.dotFactorX, m.lineFactorY, m.bitsPerDot});
    }
    return out;
}

PrintModeRowSpec Row(const SamplePrinter& p, const Media& m, const SampleResolution& r, int32_t lut,
                     const std::string& mode)
{
    const SampleHalftoneIds& ids = p.halftone;
    PrintModeRowSpec row;
    row.mainLutId = lut;
    row.rankCurveId = ids.dropWeightCurves;
    row.dotTableIds[0] = m.bits == 2 ? ids.dotTable2Bit : ids.dotTable1Bit;
    row.dotTableIds[1] = m.bits == 2 ? ids.edgeDotTable2Bit : ids.edgeDotTable1Bit;
    // Grey rows open the row error-diffusion engine, which starts from its id list.
    row.halftoneId = mode == kGreyMode ? ids.rowIdList : ids.halftoneData;
    row.typeName = kTypeNames[kHybridType];
    row.mediaName = m.name;
    row.resolutionX = r.x * m.dotFactorX;
    row.resolutionY = r.y * m.lineFactorY;
    row.modeName = mode;
    row.mediaSelector = m.selector;
    row.dotBits = m.bits;
    row.lacetName = std::string(r.keyword);
    return row;
}

struct Mode {
    std::string name;
    int32_t lut;
};

PrintModeTableSpec Table(const SamplePrinter& p, const std::vector<Mode>& modes)
{
    PrintModeTableSpec t;
    t.version = 510;
    t.smbColumns = true;
    const std::vector<Media> media = PrintModeMedia(p);
    for (const Media& m : media) {
        for (const SampleResolution& r : p.resolutions) {
            if (!Screenable(r.x * m.dotFactorX, r.y * m.lineFactorY, m.bits)) continue;
            for (const Mode& mode : modes) t.rows.push_back(Row(p, m, r, mode.lut, mode.name));
        }
    }
    t.rows.front().comment = "media, resolution and colour mode of every row";
    t.typeNames = kTypeNames;
    t.mediaOffset = kMediaOffset;
    int32_t top = 0;
    for (const Media& m : media) top = std::max(top, m.code - kMediaOffset);
    t.mediaNames.assign(static_cast<size_t>(top) + 1, "-");
    for (const Media& m : media) t.mediaNames[static_cast<size_t>(m.code - kMediaOffset)] = m.name;
    t.modeNames = kModeNames;
    t.optionLine = kGreyMode;  // grey jobs take the grey rows
    if (t.rows.size() > static_cast<size_t>(kPrintModeMaxRows)) throw std::runtime_error("too many print modes");
    return t;
}

// The large colour LUTs are stored packed, the RGB one with its body plane
// by plane, as the chunk feed unpacks them.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& chunk, bool planar)
{
    std::vector<uint8_t> packed = EngPackChunk(chunk, planar);
    if (packed.empty()) throw std::runtime_error("colour LUT could not be packed");
    return packed;
}

struct DataSetFolder {
    const char* folder;
    std::vector<Mode> modes;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> luts;
};

void WriteHalftoneData(const SamplePrinter& p, const SampleFolders& folders)
{
    const SampleHalftoneIds& ids = p.halftone;
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> shared = {
        {ids.dotTable2Bit, DotTable(TwoBitValues(1.0))},
        {ids.dotTable1Bit, DotTable(OneBitValues(1.0))},
        // Page edges take a little less ink.
        {ids.edgeDotTable2Bit, DotTable(TwoBitValues(0.85))},
        {ids.edgeDotTable1Bit, DotTable(OneBitValues(0.85))},
    };
    // Colour modes 4 and 2 select mode M4, colour modes 5, 0 and 6 their own.
    const DataSetFolder sets[] = {
        {"VpTh\\",
         {{"M4", ids.cmykLut}, {kGreyMode, ids.greyLut}},
         {{ids.cmykLut, Packed(CmykLut(), false)}, {ids.greyLut, GreyLut()}}},
        {"VpTh2\\",
         {{"M4", ids.rgbLut}, {"M5", ids.rgbLut}, {"M0", ids.rgbLut}, {"M6", ids.rgbLut}},
         {{ids.rgbLut, Packed(RgbLut(), true)}}},
    };
    for (const DataSetFolder& set : sets) {
        const std::string table = CcWritePrintModeTable(Table(p, set.modes));
        for (std::string_view dataSet : {p.halftoneDataSet, p.halftoneDataSetOther}) {
            auto path = [&](int32_t id) { return folders.InPrinter(std::string(set.folder) + ChunkName(dataSet, id)); };
            WriteSampleFile(path(0), table);
            for (const auto& [id, bytes] : set.luts) WriteSampleFile(path(id), bytes);
            for (const auto& [id, bytes] : shared) WriteSampleFile(path(id), bytes);
        }
    }
}

}  // namespace

static SampleWriter halftone_writer{"halftone data sets", &WriteHalftoneData};

}  // namespace vbsample
