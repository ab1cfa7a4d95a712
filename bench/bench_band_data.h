#pragma once
// Data the band-screening benchmarks share: a threshold matrix chunk of the
// generated sample printer and a dot table whose three columns rise linearly.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/dot_tables.h"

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

}  // namespace benchdata
