// The monochrome halftone engine's chunks of the sample printer's
// monochrome data set ("VpThM\"): threshold matrices for the four resolution
// ratios, the head layout, the dot-curve table of the rank road and a
// per-ink dot table; and the seeds of the mono_halftone_chunks fuzz target.
// The dot table the engine asks for first (SMB-ID) is the colour data
// writer's.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "mono/mono_halftone_setup.h"
#include "screening/threshold_matrix.h"
#include "tools/sample_gen/sample_mono_set.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

constexpr int kMatrixSize = 256;
// A per-ink dot table beside the single one, for callers whose mode rows
// name it.
constexpr int32_t kPerInkDotTable = 621;
constexpr const char* kInkSetName = "K8SET";
// Ink ids of the eight planes, in plane order.
constexpr int kPlaneInks[8] = {1, 2, 3, 0, 4, 5, 7, 11};

// A threshold matrix from the plastic-number (R2) sequence: pixel (x, y)
// takes the fractional part of x a1 + y a2 as its rank, which spreads every
// threshold level evenly with little low-frequency structure; values on the
// 4080 scale.
std::vector<int16_t> R2Matrix(int width, int height, double shift)
{
    const double g = 1.32471795724474602596;
    const double a1 = 1.0 / g;
    const double a2 = 1.0 / (g * g);
    std::vector<int16_t> values(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = std::fmod(shift + x * a1 + y * a2, 1.0);
            values[size_t(y) * size_t(width) + size_t(x)] = static_cast<int16_t>(std::floor(v * 4080.0));
        }
    return values;
}

std::vector<uint8_t> Matrix(int index)
{
    MatrixChunkSpec layout;
    layout.type = 2;
    layout.width = kMatrixSize;
    layout.height = kMatrixSize;
    layout.headerByte26 = 3;
    layout.values = R2Matrix(kMatrixSize, kMatrixSize, 0.25 * index);
    // Start pairs spread over the tile so that no two planes share a threshold.
    const int16_t starts[8][2] = {{64, 64}, {192, 36}, {128, 32}, {0, 0}, {32, 160}, {128, 96}, {160, 200}, {224, 128}};
    for (int p = 0; p < 8; ++p) {
        layout.offsets8[p][0] = starts[p][0];
        layout.offsets8[p][1] = starts[p][1];
    }
    return HtWriteMatrixChunk(layout);
}

// Eight ink positions, one weave row, three components; ranks stored with
// the component fastest, then the position. Every weave name of the mode
// table's rows picks that one row.
std::vector<uint8_t> HeadLayout()
{
    MonoHeadLayoutSpec h;
    h.dims[0] = 8;
    h.dims[1] = 1;
    h.dims[2] = 3;
    h.storageAxes[0] = 1;
    h.storageAxes[1] = 2;
    h.storageAxes[2] = 0;
    MonoHeadLayoutSpec::InkOrder order;
    order.key = 9;
    order.name = kInkSetName;
    for (int p = 0; p < 8; ++p) order.pairs.push_back({uint8_t(kPlaneInks[p]), uint8_t(p)});
    h.inkOrders.push_back(order);
    for (const char* weave : {"W1x1", "W2x1", "W4x1", "W1x2"}) h.weaves.push_back({weave, 0});
    return MonoWriteHeadLayoutTable(h);
}

// Per ink three curves from a head's rank (0..255) to the weight of a dot
// size: 128 (nominal) at rank 128, an eighth of the distance either side.
std::vector<uint8_t> DotCurves()
{
    DotCurveTableSpec curves;
    curves.kind = 0;
    for (int ink : kPlaneInks) {
        DotCurveTableSpec::Entry entry;
        entry.key = uint16_t(ink);
        for (int c = 0; c < 3; ++c)
            for (int rank = 0; rank < 256; ++rank)
                entry.curves[c].push_back(uint16_t(128 + (rank - 128) / (8 - 2 * c)));
        curves.entries.push_back(entry);
    }
    return EngWriteDotCurveTable(curves);
}

// Two-bit dot sizes per ink, lighter inks reaching full coverage later.
std::vector<uint8_t> PerInkDotTable()
{
    InkDotTableSetSpec layout;
    for (int p = 0; p < 8; ++p) {
        InkDotTableSpec entry;
        entry.inkId = kPlaneInks[p];
        entry.weights[0] = 10;
        entry.weights[1] = 25;
        entry.weights[2] = 60;
        const double reach = 1.0 - 0.04 * p;
        for (int l = 0; l < kDotLevels; ++l) {
            const double a = l / double(kDotLevels - 1) / reach;
            auto ramp = [](double v) { return std::lround(kDotFullScale * std::fmin(std::fmax(v, 0.0), 1.0)); };
            const long t1 = ramp(a / 0.45), t2 = ramp((a - 0.2) / 0.5), t3 = ramp((a - 0.45) / 0.55);
            entry.values.rows.push_back({uint16_t(t1 - t2), uint16_t(t2 - t3), uint16_t(t3)});
        }
        layout.inks.push_back(entry);
    }
    return EngWriteInkDotTables(layout);
}

// A fuzz input: one selector byte, then records {uint16 id, uint32 size, bytes}.
void AppendRecord(std::vector<uint8_t>& out, int32_t id, const std::vector<uint8_t>& bytes)
{
    uint8_t head[6];
    EngWriteLE16(head, static_cast<uint16_t>(id));
    EngWriteLE32(head + 2, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), head, head + 6);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void WriteMonoHalftoneData(const SamplePrinter& p, const SampleFolders& folders)
{
    const SampleMonoSet& set = TheSampleMonoSet();
    auto path = [&](int32_t id) {
        return folders.InPrinter(std::string(set.folder) + MonoChunkFile(p.halftoneDataSet, id));
    };
    const int32_t matrixIds[4] = {set.matrix1x1, set.matrix2x1, set.matrix4x1, set.matrix1x2};
    std::vector<std::vector<uint8_t>> matrices;
    for (int k = 0; k < 4; ++k) {
        matrices.push_back(Matrix(k));
        WriteSampleFile(path(matrixIds[k]), matrices.back());
    }
    const std::vector<uint8_t> headLayout = HeadLayout();
    const std::vector<uint8_t> curves = DotCurves();
    const std::vector<uint8_t> perInk = PerInkDotTable();
    WriteSampleFile(path(set.headLayout), headLayout);
    WriteSampleFile(path(set.dotCurves), curves);
    WriteSampleFile(path(kPerInkDotTable), perInk);

    // Seeds: small chunk sets of every road (the matrix cut to 64 x 64 so
    // that a seed stays small).
    MatrixChunkSpec small;
    small.width = small.height = 64;
    small.values = R2Matrix(64, 64, 0.5);
    for (int k = 0; k < 8; ++k) {
        small.offsets8[k][0] = int16_t(8 * k);
        small.offsets8[k][1] = int16_t(6 * k);
    }
    const std::vector<uint8_t> smallMatrix = HtWriteMatrixChunk(small);
    for (uint8_t selector :
         {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4), uint8_t(0x10), uint8_t(0x15)}) {
        std::vector<uint8_t> seed{selector};
        AppendRecord(seed, set.dotTable, (selector & 1) != 0 ? perInk : PerInkDotTable());
        for (int32_t id : matrixIds) AppendRecord(seed, id, smallMatrix);
        AppendRecord(seed, set.headLayout, headLayout);
        AppendRecord(seed, set.dotCurves, curves);
        WriteFuzzSeed(folders, "mono_halftone_chunks", "set_" + std::to_string(selector), seed);
    }
    std::vector<uint8_t> cut{0};
    AppendRecord(cut, set.dotTable, std::vector<uint8_t>(perInk.begin(), perInk.begin() + 200));
    WriteFuzzSeed(folders, "mono_halftone_chunks", "cut_dot_table", cut);
}

}  // namespace

static SampleWriter mono_halftone_writer{"monochrome halftone data", &WriteMonoHalftoneData};

}  // namespace vbsample
