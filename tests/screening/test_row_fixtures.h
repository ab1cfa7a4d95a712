#pragma once
// Small fixtures of the row error-diffusion engine tests: a grey colour table,
// the three set-up chunks and an engine set up from them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dot_tables.h"
#include "engine/engine_params.h"
#include "engine/table_descriptor.h"
#include "screening/row_engine.h"

namespace rowtest {

inline constexpr int32_t kIdListId = 700;
inline constexpr int32_t kDotTableId = 900;

struct EngineDeleter {
    void operator()(RowDiffusionEngine* e) const { EXPECT_EQ(HtRowDispose(e), 0); }
};
using EnginePtr = std::unique_ptr<RowDiffusionEngine, EngineDeleter>;

// A one-input grey table whose black channel (ink id 0) holds black[i] at
// node positions positions[i].
struct GreyTable {
    std::vector<uint8_t> lut;
    TableDescriptor descriptor{};
};

inline GreyTable MakeGreyTable(const std::vector<uint8_t>& positions, const std::vector<uint8_t>& black)
{
    GreyTable t;
    t.lut = black;
    TableDescriptor& d = t.descriptor;
    d.outputChannels = 1;
    d.channelIds[0] = 0;
    d.gridSize[0] = static_cast<uint32_t>(positions.size());
    d.gridSize[1] = d.gridSize[2] = d.gridSize[3] = 1;
    for (size_t i = 0; i < positions.size(); ++i) d.nodePositions[0][i] = positions[i];
    d.lut = t.lut.data();
    d.firstHalftoneRequest = kIdListId;
    d.interiorDotTableId = kDotTableId;
    return t;
}

inline EngineParams GreyParams(int32_t dotBits = 1, int32_t resolutionX = 360, int32_t resolutionY = 360)
{
    EngineParams p{};
    p.halftoneType = 1;
    p.pixelLayout = 0;
    p.inkSetType = 0;
    p.resolutionX = resolutionX;
    p.resolutionY = resolutionY;
    p.dotBits = dotBits;
    p.lineWidth = 256;
    p.pageHeight = 1000;
    return p;
}

// The 16 x 16 recursive ordered-dither matrix (ranks 0..255), row by row.
inline std::vector<uint16_t> Bayer16()
{
    // M(2n) = [4M + 0, 4M + 2; 4M + 3, 4M + 1], starting from M(1) = 0.
    std::vector<uint16_t> m{0};
    for (unsigned n = 1; n < 16; n *= 2) {
        std::vector<uint16_t> next(size_t(4) * n * n);
        for (unsigned y = 0; y < n; ++y)
            for (unsigned x = 0; x < n; ++x) {
                const uint16_t v = static_cast<uint16_t>(4 * m[y * n + x]);
                next[y * 2 * n + x] = v;
                next[y * 2 * n + x + n] = static_cast<uint16_t>(v + 2);
                next[(y + n) * 2 * n + x] = static_cast<uint16_t>(v + 3);
                next[(y + n) * 2 * n + x + n] = static_cast<uint16_t>(v + 1);
            }
        m = next;
    }
    return m;
}

inline std::vector<uint8_t> IdList() { return HtRowWriteIdList(std::array<int16_t, 6>{0, 701, 702, 703, 704, -1}); }
inline std::vector<uint8_t> Matrix16() { return HtRowWriteMatrixPlain(16, 16, Bayer16()); }

// A bare 256-level table of triples.
inline std::vector<uint8_t> BareTable(const std::vector<std::array<uint8_t, 3>>& rows)
{
    std::vector<uint8_t> out;
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Bare table whose level k has k in the first column only.
inline std::vector<uint8_t> LinearFirstColumn()
{
    std::vector<std::array<uint8_t, 3>> rows(256);
    for (int k = 0; k < 256; ++k) rows[size_t(k)] = {static_cast<uint8_t>(k), 0, 0};
    return BareTable(rows);
}

// Creates the engine and runs its three set-up steps.
inline EnginePtr SetUp(const EngineParams& params, const GreyTable& table, const std::vector<uint8_t>& dotTable,
                       const std::vector<uint8_t>& matrix = Matrix16())
{
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    EXPECT_EQ(HtRowCreate(&params, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0,
                          &request, &raw),
              0);
    EnginePtr engine(raw);
    if (raw == nullptr) return engine;
    EXPECT_EQ(request, kIdListId);
    EXPECT_EQ(HtRowInitStep(raw, IdList(), &request), 0);
    EXPECT_EQ(HtRowInitStep(raw, matrix, &request), 0);
    EXPECT_EQ(request, kDotTableId);
    EXPECT_EQ(HtRowInitStep(raw, dotTable, &request), 0);
    EXPECT_EQ(request, -1);
    return engine;
}

// Pixel codes of an output row (bits per pixel 1 or 2), width pixels from
// the first pixel at phase 0.
inline std::vector<int> Codes(const std::vector<uint8_t>& row, int bits, int width)
{
    std::vector<int> codes;
    const int perByte = 8 / bits;
    for (int i = 0; i < width; ++i) {
        const int shift = 8 - bits * (i % perByte + 1);
        codes.push_back((row[size_t(i / perByte)] >> shift) & ((1 << bits) - 1));
    }
    return codes;
}

}  // namespace rowtest
