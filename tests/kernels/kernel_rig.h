#pragma once
// A small stand for the hybrid kernels: a zeroed work record with a chosen
// diffusion threshold table, level tables and threshold matrix, one plane's
// block words, error rows with guard values, output rows, the drivers' mask
// tables, and a generator whose next words can be chosen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "kernels/hybrid_kernels.h"
#include "screening/ordered_dither.h"

namespace kerntest {

inline constexpr int32_t kGuard = 0x7A7A7A7A;
inline constexpr int kMargin = 30;

// Inverse of the generator's output tempering, so that a chosen word can be
// planted as the next output.
inline uint32_t UndoRightShift(uint32_t y, int s)
{
    uint32_t x = y;
    for (int i = 0; i < 32 / s + 1; ++i) x = y ^ (x >> s);
    return x;
}
inline uint32_t UndoLeftShift(uint32_t y, int s, uint32_t mask)
{
    uint32_t x = y;
    for (int i = 0; i < 32 / s + 1; ++i) x = y ^ ((x << s) & mask);
    return x;
}
inline uint32_t Untemper(uint32_t y)
{
    y = UndoRightShift(y, 18);
    y = UndoLeftShift(y, 15, 0xEFC60000u);
    y = UndoLeftShift(y, 7, 0x9D2C5680u);
    return UndoRightShift(y, 11);
}

// The next draws of the state are exactly words (then the generator
// regenerates from whatever the vector holds).
inline void PlantDraws(MtState& s, std::initializer_list<uint32_t> words)
{
    MtInitGenrand(1u, s);
    int i = 0;
    for (uint32_t w : words) s.mt[i++] = Untemper(w);
    s.next = 0;
    s.left = i + 1;
}

// Number of draws that take twin to the state of moved (-1 beyond limit).
inline int DrawsBetween(MtState twin, const MtState& moved, int limit)
{
    for (int n = 0; n <= limit; ++n) {
        if (twin.next == moved.next && twin.left == moved.left && std::memcmp(twin.mt, moved.mt, sizeof twin.mt) == 0)
            return n;
        (void)MtNextRandom(twin);
    }
    return -1;
}

struct Rig {
    std::unique_ptr<HalftoneContext> ctx = std::make_unique<HalftoneContext>();
    std::vector<int16_t> matrix;
    std::vector<int32_t> rowStore[2];
    std::vector<uint32_t> words;
    std::vector<uint32_t> detail;
    std::vector<uint8_t> out[2];
    uint32_t blockMasks[33] = {};
    uint32_t m1[19] = {}, m2[19] = {}, m3[19] = {};
    uint32_t dots1[40] = {};
    ZoneLayout zones{};
    int pageWidth;

    explicit Rig(int width = 64) : pageWidth(width)
    {
        for (int k = 0; k < 32; ++k) blockMasks[k] = 1u << k;
        HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, dots1);
        // A 2 x 2 matrix that places no large dot unless a test says so.
        SetMatrix({32767, 32767, 32767, 32767});
        for (auto& r : rowStore) r.assign(size_t(width + 2 * kMargin), kGuard);
        for (auto& o : out) o.assign(size_t(width / 4 + 8), 0xEE);
        SetThreshold(0);
        Span(0, 1);
    }

    int32_t* Row(int k) { return rowStore[k].data() + kMargin; }
    int32_t& E(int k, int c) { return Row(k)[c]; }

    // Matrix of width 2 and height 2 (one block) in block order TL, BL, TR, BR.
    void SetMatrix(std::initializer_list<int16_t> entries)
    {
        matrix.assign(entries);
        matrix.resize(matrix.size() + 2, 0);
        ctx->matrix.width = 2;
        ctx->matrix.height = static_cast<int32_t>(entries.size()) / 2;
        ctx->matrix.entries = matrix.data();
    }
    void SetThreshold(int32_t t)
    {
        for (int32_t& v : ctx->diffusionThresholds) v = t;
    }
    // Level of ink value v in every table of the slot: {t1, t2, t3}.
    void SetLevel(int v, int32_t t1, int32_t t2, int32_t t3)
    {
        for (DotLevelTable& t : ctx->inkDotSlots[1].tables) {
            t.level[2 * v][0] = t1;
            t.level[2 * v][1] = t2;
            t.level[2 * v][2] = t3;
        }
    }
    // The span: blocks from column x0 in the middle zone (one table), the
    // other zones empty; the band width counts the span's pixels.
    void Span(int x0, int blocks)
    {
        zones = ZoneLayout{};
        for (int z = 0; z < 5; ++z) zones.zone[z] = Zone{x0, x0, 0, 1};
        zones.zone[2] = Zone{x0, x0 + 2 * blocks, 2 * blocks, 1};
        ctx->zones = zones;
        ctx->band.width = 2 * blocks;
        ctx->band.pixelPhase = 0;
        words.assign(size_t(blocks), 0);
        detail.assign(size_t(blocks / 32 + 2), 0);
    }
    void Flat(int block, uint32_t word)
    {
        words[size_t(block)] = word;
        detail[size_t(block / 32)] &= ~(1u << (block % 32));
    }
    void Detailed(int block, uint8_t tl, uint8_t tr, uint8_t bl, uint8_t br)
    {
        words[size_t(block)] = uint32_t{tl} << 24 | uint32_t{tr} << 16 | uint32_t{bl} << 8 | br;
        detail[size_t(block / 32)] |= 1u << (block % 32);
    }

    int Run(HtDiffuse2BitKernel* kernel, uint32_t lead0 = 0, uint32_t lead1 = 0, int first = 0, int position = -4)
    {
        const uint32_t lead[2] = {lead0, lead1};
        uint8_t* const rows[2] = {out[0].data(), out[1].data()};
        return kernel(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], kRegionInterior, 0, first, position, words.data(),
                      detail.data(), rows, Row(0), Row(1), blockMasks, m1, m2, m3);
    }
    int Run1(HtDiffuse1BitKernel* kernel, uint32_t lead0 = 0, uint32_t lead1 = 0, int first = 0)
    {
        const uint32_t lead[2] = {lead0, lead1};
        uint8_t* const rows[2] = {out[0].data(), out[1].data()};
        return kernel(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], kRegionInterior, 0, first, 0, words.data(),
                      detail.data(), rows, Row(1), blockMasks, dots1);
    }

    // Two-bit code of pixel column j (from the first output byte) of row r.
    int Code(int r, int j) const { return (out[r][size_t(j / 4)] >> (6 - 2 * (j % 4))) & 3; }
    // Codes of block b: TL, TR, BL, BR.
    std::vector<int> BlockCodes(int b) const
    {
        return {Code(0, 2 * b), Code(0, 2 * b + 1), Code(1, 2 * b), Code(1, 2 * b + 1)};
    }
    int Dot(int r, int j) const { return (out[r][size_t(j / 8)] >> (7 - j % 8)) & 1; }
    std::vector<int> BlockDots(int b) const
    {
        return {Dot(0, 2 * b), Dot(0, 2 * b + 1), Dot(1, 2 * b), Dot(1, 2 * b + 1)};
    }

    // Sets the cells [from, to] of row k to zero (the rest keep the guard).
    void ZeroCells(int k, int from, int to)
    {
        for (int c = from; c <= to; ++c) E(k, c) = 0;
    }
};

// Expected row cells: absolute column and value; all others of the range
// [from, to] must still hold value other (the guard or 0).
struct Cell {
    int column;
    int32_t value;
};
inline void ExpectCells(Rig& rig, int k, int from, int to, std::initializer_list<Cell> cells, int32_t other,
                        const char* what)
{
    for (int c = from; c <= to; ++c) {
        int32_t want = other;
        for (const Cell& cell : cells)
            if (cell.column == c) want = cell.value;
        EXPECT_EQ(rig.E(k, c), want) << what << ": row " << k << ", cell " << c;
    }
}

}  // namespace kerntest
