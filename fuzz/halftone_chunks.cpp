// Fuzz target of the chunk feed of a print job: the input is one byte that
// picks the job, then a set of chunks as records {uint16 id, uint32 size,
// bytes}. The LUT colour engine and then the screening engine of the job
// (the band-screening engine for colour jobs, the row error-diffusion engine
// for grey ones) are set up from it, each asking for its chunks by id (a
// missing id is answered with an empty chunk), packed chunks unpacked as the
// feed calls do; an engine whose set-up passes screens a small band.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "engine/engine_params.h"
#include "engine/lut_colour_engine.h"
#include "engine/packed_chunk.h"
#include "fuzz/driver/chunk_records.h"
#include "screening/band_engine.h"
#include "screening/row_engine.h"

namespace {

constexpr int kHalftoneChunkJobs = 8;

using fuzzinput::ChunkSet;

// Runs the set-up steps of one engine until it asks for nothing more or a step
// fails; answers whether the set-up completed.
template <typename Step>
bool Feed(const ChunkSet& chunks, int32_t request, Step&& step)
{
    static const std::vector<uint8_t> none;
    for (int steps = 0; request != -1; ++steps) {
        if (steps > 16) return false;
        const auto it = chunks.find(request);
        const std::vector<uint8_t>& file = it == chunks.end() ? none : it->second;
        const int status =
            EngWithUnpackedChunk(file, [&](std::span<const uint8_t> chunk) { return step(chunk, &request); });
        if (status != 0) return false;
    }
    return true;
}

struct Job {
    int32_t pixelLayout;
    int32_t inkSetType;
    int32_t dotBits;
    int32_t resolutionY;
    int32_t marginFlags;  // edges screened with the edge dot tables
};

constexpr int32_t kWidth = 48;
constexpr int32_t kPageHeight = 64;

void ScreenBand(BandScreenEngine* engine)
{
    constexpr int32_t kStride = 32;
    std::vector<uint8_t> rows[2];
    std::vector<uint8_t> planes[8];
    const uint8_t* inputs[4];
    uint8_t* outputs[8];
    for (int r = 0; r < 2; ++r) {
        rows[r].resize(kWidth * 4 + 16);
        for (size_t i = 0; i < rows[r].size(); ++i)
            rows[r][i] = static_cast<uint8_t>(i * 29 + static_cast<size_t>(r) * 101);
        inputs[r] = inputs[r + 2] = rows[r].data();
    }
    for (int k = 0; k < 8; ++k) {
        planes[k].assign(kStride * 4, 0);
        outputs[k] = planes[k].data();
    }
    // The first rows of the page and the last ones, where the edges lie.
    for (int32_t line : {0, kPageHeight - 2})
        HtBandProcess(engine, inputs, outputs, kStride, 0, kWidth, 0, 2, line, 0, 0);
}

void ScreenRows(RowDiffusionEngine* engine)
{
    std::vector<uint8_t> rows[2];
    std::vector<uint8_t> planes[2];
    for (int r = 0; r < 2; ++r) {
        rows[r].resize(kWidth + 16);
        for (size_t i = 0; i < rows[r].size(); ++i)
            rows[r][i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(r) * 59);
        planes[r].assign(64, 0);
    }
    const uint8_t* inputs[2] = {rows[0].data(), rows[1].data()};
    uint8_t* outputs[2] = {planes[0].data(), planes[1].data()};
    for (int32_t line : {0, kPageHeight - 2}) HtRowProcess(engine, inputs, outputs, 32, 0, kWidth, 0, 2, line, 0, 0);
}

void RunJob(const ChunkSet& chunks, const Job& job)
{
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = job.pixelLayout;
    ep.inkSetType = job.inkSetType;
    ep.resolutionX = 720;
    ep.resolutionY = job.resolutionY;
    ep.dotBits = job.dotBits;
    ep.lineWidth = kWidth;
    ep.pageHeight = kPageHeight;
    ep.marginFlags = job.marginFlags;
    ep.marginUnit = 16;
    ep.marginTop = ep.marginBottom = ep.marginLeft = ep.marginRight = 4;
    ep.mediaSelector = 1;
    ColorParams cp{};
    cp.colorMode = 4;
    cp.mediaSelector = 1;
    cp.mediaCode = 101;

    LutColorEngine* colour = nullptr;
    int32_t request = 0;
    if (CcLutCreate(&cp, &ep, 0, &request, &colour) != 0) return;
    const bool colourReady = Feed(chunks, request, [&](std::span<const uint8_t> chunk, int32_t* next) {
        return CcLutInitStep(colour, chunk, next);
    });
    if (colourReady && job.pixelLayout == 0) {
        RowDiffusionEngine* rows = nullptr;
        const HtConverterPair tables{CcLutGetDescriptor(colour), nullptr};
        if (HtRowCreate(&ep, tables, 0, &request, &rows) == 0) {
            const bool rowsReady = Feed(chunks, request, [&](std::span<const uint8_t> chunk, int32_t* next) {
                return HtRowInitStep(rows, chunk, next);
            });
            if (rowsReady) ScreenRows(rows);
            HtRowDispose(rows);
        }
    } else if (colourReady) {
        EngineParams screen = ep;
        screen.halftoneType = 3;
        BandScreenEngine* band = nullptr;
        const HtConverterPair tables{CcLutGetDescriptor(colour), nullptr};
        if (HtBandCreate(&screen, tables, 0, &request, &band) == 0) {
            const bool bandReady = Feed(chunks, request, [&](std::span<const uint8_t> chunk, int32_t* next) {
                return HtBandInitStep(band, chunk, next);
            });
            if (bandReady) ScreenBand(band);
            HtBandDispose(band);
        }
    }
    CcLutDispose(colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // RGB and CMYK jobs, without and with page edges. One job an input: the
    // CMYK screen LUTs take long to build.
    // Grey jobs (4 to 7) at one and two bits and at the resolution ratios
    // whose row matrices differ.
    static constexpr Job kJobs[kHalftoneChunkJobs] = {{3, 1, 2, 720, 0},  {3, 1, 2, 360, 15}, {4, 1, 2, 720, 0},
                                                      {4, 1, 2, 720, 15}, {0, 0, 1, 720, 0},  {0, 0, 2, 720, 0},
                                                      {0, 0, 2, 360, 0},  {0, 0, 1, 1440, 0}};
    if (data == nullptr || size == 0) return 0;
    RunJob(fuzzinput::ParseChunkRecords(data + 1, size - 1), kJobs[data[0] % kHalftoneChunkJobs]);
    return 0;
}
