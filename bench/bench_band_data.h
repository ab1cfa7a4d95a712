#pragma once
// What the band-screening benchmarks share: a threshold matrix chunk of the
// generated sample printer, a dot table whose three columns rise linearly,
// and a band-screening engine set up on them for one band of a page.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/dot_tables.h"
#include "engine/table_descriptor.h"
#include "screening/band_engine.h"

namespace benchdata {

// The sample data set's matrix chunk `id` (its file name ends in the id).
inline std::vector<uint8_t> SampleMatrix(int id)
{
    const std::filesystem::path folder = std::filesystem::path(VB_SAMPLE_DIR) / "printer" / "VpTh";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 7 && name.ends_with(std::to_string(id) + ".bin")) {
            std::ifstream in(entry.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    return {};
}

// 512 levels; small and medium dots a quarter, large dots half of each level.
inline std::vector<uint8_t> LinearDotTable()
{
    DotTableSingleSpec layout;
    layout.values.levels = 512;
    for (int l = 0; l < 512; ++l) {
        const auto v = static_cast<uint16_t>(l * 8);
        layout.values.rows.push_back(
            {static_cast<uint16_t>(v / 4), static_cast<uint16_t>(v / 4), static_cast<uint16_t>(v / 2)});
    }
    return EngWriteDotTableSingle(layout);
}

// The engine's set-up of one benchmark.
struct BandConfig {
    bool cmyk = true;          // CMYK input through a four-axis table, else RGB
    bool detailed = false;     // busy pixels, else a smooth ramp across the line
    int32_t halftoneType = 3;  // 3 ordered dither only, 1 with the kernels
    int32_t resolutionX = 720;
    int32_t resolutionY = 720;
    int32_t dotBits = 2;
    int matrixId = 701;
    int32_t width = 5952;  // pixels of the line
};

// A band-screening engine on a synthetic 9-node colour table, with the two
// input rows and output planes of one band call.
struct BandStand {
    std::vector<uint8_t> lut;
    TableDescriptor table{};
    BandScreenEngine* engine = nullptr;
    std::vector<uint8_t> rows[2];
    std::vector<uint8_t> out[2];
    const uint8_t* inputs[4] = {};
    uint8_t* outputs[2] = {};
    int32_t width;
    int32_t stride;

    explicit BandStand(const BandConfig& c) : width(c.width), stride(c.width / 4 + 16)
    {
        const int axes = c.cmyk ? 4 : 3;
        const int n = 9;
        size_t nodes = 1;
        for (int a = 0; a < axes; ++a) nodes *= n;
        lut.resize(nodes * 4);
        for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>((i * 37) & 0xFF);
        table.outputChannels = 4;
        table.densityPercentAt0 = 110;
        table.densityPercentAt255 = 100;
        for (int a = 0; a < 4; ++a) {
            table.gridSize[a] = a < axes ? n : 1;
            for (int i = 0; i < n; ++i) table.nodePositions[a][i] = static_cast<uint8_t>(i * 255 / (n - 1));
        }
        table.lut = lut.data();
        table.interiorDotTableId = 800;
        for (float& g : table.gains) g = 1.0f;
        EngineParams p{};
        p.halftoneType = c.halftoneType;
        p.pixelLayout = c.cmyk ? 4 : 3;
        p.inkSetType = 1;
        p.resolutionX = c.resolutionX;
        p.resolutionY = c.resolutionY;
        p.dotBits = c.dotBits;
        p.lineWidth = width;
        int32_t request = 0;
        (void)HtBandCreate(&p, HtConverterPair{&table, nullptr}, 0, &request, &engine);
        (void)HtBandInitStep(engine, std::vector<uint8_t>(4, 0), &request);
        (void)HtBandInitStep(engine, SampleMatrix(c.matrixId), &request);
        (void)HtBandInitStep(engine, LinearDotTable(), &request);
        for (int r = 0; r < 2; ++r) {
            rows[r].resize(size_t(width) * 4 + 16);
            for (size_t i = 0; i < rows[r].size(); ++i)
                rows[r][i] = c.detailed ? static_cast<uint8_t>((i * 97 + size_t(r) * 31) & 0xFF)
                                        : static_cast<uint8_t>(i / 4 * 255 / size_t(width));
            out[r].assign(size_t(stride) * 4, 0);
            inputs[r] = rows[r].data();
            outputs[r] = out[r].data();
        }
        inputs[2] = inputs[0];
        inputs[3] = inputs[1];
    }
    ~BandStand() { (void)HtBandDispose(engine); }
    BandStand(const BandStand&) = delete;
    BandStand& operator=(const BandStand&) = delete;
};

}  // namespace benchdata
