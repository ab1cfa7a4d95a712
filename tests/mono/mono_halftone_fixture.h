#pragma once
// A small stand for the monochrome halftone engine: a hand-built ink
// descriptor (grey-to-ink table packed as the colour engine hands it out),
// the EngineParams of a variant, and the set-up chunks made by the project's
// writers: a dot table, a threshold matrix, and for the head-rank road a head
// layout and a dot-curve table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/engine_params.h"
#include "mono/mono_halftone_engine.h"
#include "mono/mono_halftone_setup.h"
#include "screening/threshold_matrix.h"

namespace monohalftone {

inline constexpr int32_t kSmbId = 810;
inline constexpr int32_t kInkId = 820;

// Amount of plane p for darkness d (0 white to 255 black): each plane has
// its own onset and full-scale point, so that the planes differ.
inline uint16_t PlaneAmount(int p, int d)
{
    const int onset = 12 * p;
    if (d <= onset) return 0;
    const int64_t v = int64_t(d - onset) * 65280 / (255 - onset);
    return static_cast<uint16_t>(v > 65280 ? 65280 : v);
}

// A descriptor whose packed table gives plane p PlaneAmount(p, 255 - g) at
// grey index g; fill replaces the amounts when set.
inline std::unique_ptr<MonoInkDescriptor> MakeDescriptor(uint16_t (*fill)(int p, int g) = nullptr)
{
    auto d = std::make_unique<MonoInkDescriptor>();
    std::memset(d.get(), 0, sizeof *d);
    d->firstHalftoneChunk = kSmbId;
    d->inkCount = 8;
    d->levelCount = 256;
    for (int g = 0; g < 256; ++g)
        for (int w = 0; w < 4; ++w) {
            const uint32_t hi = fill ? fill(2 * w, g) : PlaneAmount(2 * w, 255 - g);
            const uint32_t lo = fill ? fill(2 * w + 1, g) : PlaneAmount(2 * w + 1, 255 - g);
            d->greyTable.packed[g][w] = hi << 16 | lo;
        }
    MonoRankSettings& r = d->ranks;
    for (int32_t& v : r.rankValues) v = -1;
    for (int32_t& v : r.inkOrder) v = -1;
    for (auto& a : r.rankTable)
        for (auto& b : a)
            for (int32_t& v : b) v = -1;
    r.inkSetType = 9;
    r.curveChunkId = kInkId;
    return d;
}

inline EngineParams MakeParams(int32_t resX, int32_t resY, int32_t dotBits, int32_t method, int32_t lineWidth)
{
    EngineParams p{};
    p.halftoneType = method;
    p.pixelLayout = 1;
    p.inkSetType = 9;
    p.resolutionX = resX;
    p.resolutionY = resY;
    p.dotBits = dotBits;
    p.replicationCode = 0;
    p.lineWidth = lineWidth;
    p.pageHeight = 4096;
    return p;
}

// Two-bit dot sizes on the 4080 scale: small from 0, medium from 20 %,
// large from 45 % of the level range (as the sample printer's tables).
inline DotTableValues TwoBitDotValues()
{
    DotTableValues v;
    for (int l = 0; l < kDotLevels; ++l) {
        const double a = l / 511.0;
        auto clamp01 = [](double x) { return x < 0 ? 0.0 : x > 1 ? 1.0 : x; };
        const long t1 = std::lround(4080 * clamp01(a / 0.45));
        const long t2 = std::lround(4080 * clamp01((a - 0.2) / 0.5));
        const long t3 = std::lround(4080 * clamp01((a - 0.45) / 0.55));
        v.rows.push_back({uint16_t(t1 - t2), uint16_t(t2 - t3), uint16_t(t3)});
    }
    return v;
}
inline DotTableValues OneBitDotValues()
{
    DotTableValues v;
    for (int l = 0; l < kDotLevels; ++l) v.rows.push_back({0, 0, uint16_t(std::lround(4080.0 * l / 511))});
    return v;
}

inline std::vector<uint8_t> DotTableChunk(const DotTableValues& values)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.values = values;
    return EngWriteDotTableSingle(layout);
}

// A per-ink table for the eight inks of the planes, with dot weights 1, 2
// and 4 (stored in tenths).
inline std::vector<uint8_t> PerInkDotTableChunk()
{
    InkDotTableSetSpec layout;
    for (int ink : {1, 2, 3, 0, 4, 5, 7, 11}) {
        InkDotTableSpec entry;
        entry.inkId = ink;
        entry.weights[0] = 10;
        entry.weights[1] = 20;
        entry.weights[2] = 40;
        entry.values = TwoBitDotValues();
        layout.inks.push_back(entry);
    }
    return EngWriteInkDotTables(layout);
}

// A 64 x 64 threshold matrix of scattered values 0..4079 (a multiplicative
// permutation of the positions), with eight spread start pairs.
inline std::vector<uint8_t> MatrixChunk(int width = 64, int height = 64)
{
    MatrixChunkSpec layout;
    layout.type = 2;
    layout.width = width;
    layout.height = height;
    const int n = width * height;
    for (int i = 0; i < n; ++i)
        layout.values.push_back(static_cast<int16_t>(int64_t(i * 2654435761u % uint32_t(n)) * 4080 / n));
    const int16_t starts[8][2] = {{16, 8}, {48, 4}, {32, 2}, {0, 0}, {8, 20}, {32, 12}, {40, 26}, {56, 16}};
    std::memcpy(layout.offsets8, starts, sizeof starts);
    return HtWriteMatrixChunk(layout);
}

// An engine behind its own descriptor; Setup feeds the chunks.
struct Stand {
    std::unique_ptr<MonoInkDescriptor> descriptor = MakeDescriptor();
    EngineParams params;
    void* engine = nullptr;

    explicit Stand(EngineParams p) : params(p) {}
    ~Stand()
    {
        if (engine != nullptr) MonoHalftoneDispose(engine);
    }
    MonoHalftoneEngine& E() { return *static_cast<MonoHalftoneEngine*>(engine); }

    int Create()
    {
        int32_t first = 0;
        const int status = MonoHalftoneCreate(&params, {descriptor.get(), nullptr}, 0, &first, &engine);
        if (status == 0) {
            EXPECT_EQ(first, kSmbId);
        }
        return status;
    }
    // Creates and feeds the dot table and the matrix; answers the last status.
    int Setup(const std::vector<uint8_t>& dotTable, const std::vector<uint8_t>& matrix = MatrixChunk())
    {
        if (const int status = Create()) return status;
        int32_t next = 0;
        if (const int status = MonoHalftoneInitStep(engine, dotTable, &next)) return status;
        return MonoHalftoneInitStep(engine, matrix, &next);
    }
};

// One band call's buffers: two input lines of RGB pixels (byte 0 the tag)
// and per plane two output rows.
struct Band {
    int width;
    int stride;
    std::vector<uint8_t> in[2];
    std::vector<uint8_t> out;  // line 0 planes, then line 1 planes
    explicit Band(int w) : width(w), stride((w + 3) / 4 + 8), out(2 * 8 * size_t(stride), 0)
    {
        for (auto& line : in) line.assign(4 * size_t(w) + 64, 0);
    }
    void SetGrey(int line, int x, uint8_t g)
    {
        uint8_t* p = &in[line][4 * size_t(x)];
        p[1] = p[2] = p[3] = g;
    }
    void SetRgb(int line, int x, uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t* p = &in[line][4 * size_t(x)];
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
    uint8_t* Line(int r) { return out.data() + size_t(r) * 8 * stride; }
    // Dot code of pixel x of plane p, output row r.
    int Code(int p, int r, int x, int bits) const
    {
        const uint8_t byte = out[size_t(r) * 8 * stride + size_t(p) * stride + size_t(x * bits / 8)];
        const int shift = 8 - bits - (x * bits) % 8;
        return (byte >> shift) & ((1 << bits) - 1);
    }
    int Run(void* engine, int line, int count = -1, int startX = 0, int phase = 0, int lines = 2)
    {
        const uint8_t* rows[2] = {in[0].data(), in[1].data()};
        uint8_t* outs[2] = {Line(0), Line(1)};
        return MonoHalftoneProcessBand(engine, rows, outs, stride, phase, count < 0 ? width : count, startX, lines,
                                       line);
    }
};

}  // namespace monohalftone
