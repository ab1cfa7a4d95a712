#pragma once
// Small fixtures of the band-screening tests: colour tables, dot tables and
// engines built with the project's own writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/dot_tables.h"
#include "engine/engine_params.h"
#include "engine/packed_chunk.h"
#include "engine/table_descriptor.h"
#include "screening/band_engine.h"
#include "screening/screen_lut.h"
#include "screening/threshold_matrix.h"
#include "support/test_paths.h"

namespace scrtest {

// A colour table and the descriptor that points at it.
struct ColourTable {
    std::vector<uint8_t> bytes;
    TableDescriptor descriptor{};
};

// A grid of n evenly spread nodes (0 .. 255) on axes axes (3 or 4) with
// channels bytes per node; value(node indices, channel) gives each byte.
inline ColourTable MakeTable(int axes, int n, int channels, const std::function<uint8_t(const int*, int)>& value)
{
    ColourTable t;
    TableDescriptor& d = t.descriptor;
    d.outputChannels = static_cast<uint32_t>(channels);
    d.densityPercentAt0 = 100;
    d.densityPercentAt255 = 100;
    for (int a = 0; a < 4; ++a) {
        d.gridSize[a] = a < axes ? static_cast<uint32_t>(n) : 1u;
        for (int i = 0; i < n; ++i) d.nodePositions[a][i] = static_cast<uint8_t>(i * 255 / (n - 1));
    }
    size_t nodes = 1;
    for (int a = 0; a < axes; ++a) nodes *= static_cast<size_t>(n);
    t.bytes.resize(nodes * static_cast<size_t>(channels));
    int idx[4] = {0, 0, 0, 0};
    for (size_t node = 0; node < nodes; ++node) {
        size_t rest = node;
        for (int a = axes - 1; a >= 0; --a) {
            idx[a] = static_cast<int>(rest % static_cast<size_t>(n));
            rest /= static_cast<size_t>(n);
        }
        for (int c = 0; c < channels; ++c)
            t.bytes[node * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value(idx, c);
    }
    d.lut = t.bytes.data();
    d.firstHalftoneRequest = 100;
    d.interiorDotTableId = 800;
    d.edgeDotTableId = 810;
    d.kindOverride = -1;
    for (float& g : d.gains) g = 1.0f;
    return t;
}

// A CMYK table that passes every ink through unchanged (node levels in,
// node levels out).
inline ColourTable IdentityCmyk(int n = 2)
{
    return MakeTable(4, n, 4, [n](const int* idx, int c) { return static_cast<uint8_t>(idx[c] * 255 / (n - 1)); });
}

// An RGB table that prints the complement of each channel as C, M, Y and no K.
inline ColourTable ComplementRgb(int n = 2)
{
    return MakeTable(3, n, 4, [n](const int* idx, int c) {
        return c < 3 ? static_cast<uint8_t>(255 - idx[c] * 255 / (n - 1)) : uint8_t{0};
    });
}

// The complement table on the nodes of the fixed RGB grid.
inline ColourTable GridComplementRgb()
{
    ColourTable t = MakeTable(3, kRgbGridNodes, 4, [](const int* idx, int c) {
        return c < 3 ? static_cast<uint8_t>(255 - kRgbGridLevels[idx[c]]) : uint8_t{0};
    });
    for (int a = 0; a < 3; ++a)
        std::copy(kRgbGridLevels, kRgbGridLevels + kRgbGridNodes, t.descriptor.nodePositions[a]);
    return t;
}

// A type-3 dot table whose three columns at level l are given by column(l).
inline std::vector<uint8_t> DotTableChunk(const std::function<std::array<uint16_t, 3>(int)>& column)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 16;
    layout.extraBits = 4;
    layout.values.levels = 512;
    for (int l = 0; l < 512; ++l) layout.values.rows.push_back(column(l));
    return EngWriteDotTableSingle(layout);
}

// Only large dots, rising linearly to full coverage at level 510.
inline std::vector<uint8_t> LargeDotTable()
{
    return DotTableChunk([](int l) {
        return std::array<uint16_t, 3>{0, 0, static_cast<uint16_t>(std::min(l, 510) * 4080 / 510)};
    });
}

inline EngineParams DefaultParams()
{
    EngineParams p{};
    p.halftoneType = 3;
    p.pixelLayout = 4;
    p.inkSetType = 1;
    p.resolutionX = 720;
    p.resolutionY = 720;
    p.dotBits = 2;
    p.replicationCode = 0;
    p.lineWidth = 64;
    p.pageHeight = 1000;
    return p;
}

// A row-order matrix of width x height whose entries cycle through the 4080
// scale so that every 2x2 block holds four different thresholds.
inline std::vector<int16_t> RampMatrix(int width, int height)
{
    std::vector<int16_t> v(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i * 4080) / v.size());
    return v;
}

inline std::vector<uint8_t> MatrixChunk(int width, int height, const std::vector<int16_t>& values)
{
    MatrixChunkSpec layout;
    layout.type = 2;
    layout.width = width;
    layout.height = height;
    layout.values = values;
    return HtWriteMatrixChunk(layout);
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample data set's chunk file of id (CMYK folder, ink kind 0).
inline std::vector<uint8_t> SampleChunk(int id)
{
    return ReadFile(vbtest::SampleDir() / "printer" / "VpTh" / ("Vozo" + std::to_string(id) + ".bin"));
}

// The sample data set's chunk of id in folder ("VpTh" or "VpTh2") as the feed
// calls hand it on: unpacked when packed; empty when missing or unreadable.
inline std::vector<uint8_t> UnpackedSampleChunk(const char* folder, int32_t id)
{
    std::string name = "Vozo000.bin";
    const std::string digits = std::to_string(id);
    if (id != 0) name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    const std::vector<uint8_t> file = ReadFile(vbtest::SampleDir() / "printer" / folder / name);
    std::vector<uint8_t> out;
    if (file.empty()) return out;
    (void)EngWithUnpackedChunk(file, [&](std::span<const uint8_t> usable) {
        out.assign(usable.begin(), usable.end());
        return 0;
    });
    return out;
}

struct EngineDeleter {
    void operator()(BandScreenEngine* e) const { (void)HtBandDispose(e); }
};
using EnginePtr = std::unique_ptr<BandScreenEngine, EngineDeleter>;

// Creates an engine and feeds it the chunks in order; every step must pass.
// Answers the engine, or null (with a test failure) when a step fails.
inline EnginePtr SetUpEngine(const EngineParams& params, const TableDescriptor& table,
                             const std::vector<std::vector<uint8_t>>& chunks)
{
    BandScreenEngine* raw = nullptr;
    int32_t request = 0;
    const int status =
        HtBandCreate(&params, HtConverterPair{const_cast<TableDescriptor*>(&table), nullptr}, 0, &request, &raw);
    EXPECT_EQ(status, 0);
    EnginePtr engine(raw);
    if (status != 0) return nullptr;
    std::vector<uint8_t> none(4, 0);
    for (size_t i = 0; i <= chunks.size(); ++i) {
        const std::vector<uint8_t>& chunk = i == 0 ? none : chunks[i - 1];
        const int step = HtBandInitStep(engine.get(), chunk, &request);
        EXPECT_EQ(step, 0) << "set-up step " << i;
        if (step != 0) return nullptr;
        if (request == -1) return engine;
    }
    ADD_FAILURE() << "set-up asked for more chunks than given";
    return nullptr;
}

}  // namespace scrtest
