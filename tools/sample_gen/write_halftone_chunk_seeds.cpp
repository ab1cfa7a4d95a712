// Seed corpus of the chunk-feed fuzz target: a byte that picks the job (0, 1
// RGB; 2, 3 CMYK) and the chunk sets of the sample data sets as records
// {uint16 id, uint32 size, bytes}, with small threshold
// matrices in place of the full-size ones so that a run stays fast, and a few
// sets with one chunk cut short or left out.
//
// The data sets are read back from the printer folder, so this writer's name
// sorts after those of the halftone data sets and the threshold matrices.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/eng_memory.h"
#include "screening/band_setup.h"
#include "screening/threshold_matrix.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

constexpr const char* kTarget = "halftone_chunks";

using Chunk = std::pair<int32_t, std::vector<uint8_t>>;

std::vector<uint8_t> ReadBack(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing sample chunk " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> SmallMatrix(int width, int height)
{
    MatrixChunkSpec layout;
    layout.width = width;
    layout.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) layout.values.push_back(static_cast<int16_t>((i * 2654435761u) % 4081u));
    return HtWriteMatrixChunk(layout);
}

std::vector<uint8_t> Records(uint8_t job, const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out{job};
    for (const auto& [id, bytes] : chunks) {
        out.push_back(static_cast<uint8_t>(id & 0xFF));
        out.push_back(static_cast<uint8_t>((id >> 8) & 0xFF));
        const auto size = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The chunks of one data set folder: every file but the matrices, which are
// replaced by small ones.
std::vector<Chunk> DataSet(const SampleFolders& folders, const char* folder, const std::string& dataSet)
{
    std::vector<Chunk> chunks;
    for (const auto& entry : std::filesystem::directory_iterator(folders.printer / folder)) {
        const std::string name = entry.path().filename().string();
        // The chunk id is the three digits before the extension.
        const size_t digits = dataSet.size() - 7;
        if (name.size() != dataSet.size() || name.compare(0, digits, dataSet, 0, digits) != 0) continue;
        const int32_t id = std::stoi(name.substr(digits, 3));
        bool matrix = false;
        for (int32_t m : kMatrixChunkIds) matrix = matrix || id == m;
        if (!matrix) chunks.emplace_back(id, ReadBack(entry.path()));
    }
    if (chunks.empty()) throw std::runtime_error(std::string("no sample chunks in ") + folder);
    chunks.emplace_back(kMatrixChunkIds[0], SmallMatrix(16, 16));
    chunks.emplace_back(kMatrixChunkIds[2], SmallMatrix(32, 16));
    return chunks;
}

void WriteHalftoneChunkSeeds(const SamplePrinter& printer, const SampleFolders& folders)
{
    const std::string dataSet(printer.halftoneDataSet);
    struct Set {
        const char* folder;  // CMYK LUTs in VpTh, RGB ones in VpTh2
        uint8_t jobs[2];     // without and with page edges
    };
    for (const Set& set : {Set{"VpTh", {2, 3}}, Set{"VpTh2", {0, 1}}}) {
        const std::vector<Chunk> chunks = DataSet(folders, set.folder, dataSet);
        const std::string name(set.folder);
        for (uint8_t job : set.jobs)
            WriteFuzzSeed(folders, kTarget, name + "-job" + std::to_string(job), Records(job, chunks));
        for (size_t k = 0; k < chunks.size(); ++k) {
            std::vector<Chunk> cut = chunks;
            cut[k].second.resize(cut[k].second.size() / 2);
            WriteFuzzSeed(folders, kTarget, name + "-cut" + std::to_string(cut[k].first), Records(set.jobs[1], cut));
        }
        std::vector<Chunk> noMatrix(chunks.begin(), chunks.end() - 2);
        WriteFuzzSeed(folders, kTarget, name + "-no-matrix", Records(set.jobs[0], noMatrix));
    }
    // The grey jobs of the row engine (4 to 7) read the grey table, the id
    // list, the row matrices and the row dot tables of the CMYK folder.
    const std::vector<Chunk> grey = DataSet(folders, "VpTh", dataSet);
    for (uint8_t job = 4; job < 8; ++job)
        WriteFuzzSeed(folders, kTarget, "grey-job" + std::to_string(job), Records(job, grey));
    const auto& h = printer.halftone;
    for (const int32_t id : {h.rowIdList, h.rowMatrix1x1, h.dotTable1Bit}) {
        std::vector<Chunk> cut = grey;
        for (auto& [chunkId, bytes] : cut)
            if (chunkId == id) bytes.resize(bytes.size() / 2);
        WriteFuzzSeed(folders, kTarget, "grey-cut" + std::to_string(id), Records(4, cut));
    }
}

}  // namespace

const SampleWriter registration{"whole chunk sets for the chunk-feed fuzz target", &WriteHalftoneChunkSeeds};

}  // namespace vbsample
