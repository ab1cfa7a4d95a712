// The colour engine's set-up for one job on the sample printer's RGB data
// set, with each compensating step: ready linearisation curves (option
// 560), drop-weight linearisation from the printer's ranks (option 514),
// head-ID rank compensation (option 512), and the RGB image adjustment with
// every setting away from neutral. Each runs once per printer job.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/eng_memory.h"
#include "engine/head_id_compensation.h"
#include "engine/lut_colour_engine.h"
#include "engine/packed_chunk.h"

namespace {

using DataSet = std::map<int32_t, std::vector<uint8_t>>;

// Returns the unpacked chunk, or an empty vector when the file is missing or empty or does not
// unpack; ColourSetUp tests for that.
std::vector<uint8_t> LoadChunk(int32_t id)
{
    std::string name = "Vozo000.bin";
    const std::string digits = std::to_string(id);
    // The digits overwrite the characters just before ".bin", however many there are: 801 gives
    // Vozo801.bin, 1120 gives Voz1120.bin, and 0 keeps Vozo000.bin.
    if (id != 0) name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    std::ifstream in(std::filesystem::path(VB_SAMPLE_DIR) / "printer" / "VpTh2" / name, std::ios::binary);
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ChunkUnpacker* unpacker = nullptr;
    if (stored.empty() || EngCreateUnpacker(&unpacker) != 0) return {};
    std::span<const uint8_t> out;
    std::vector<uint8_t> chunk;
    // Copied while the unpacker still exists, because the span only views bytes that this function
    // does not own.
    if (EngUnpackChunk(unpacker, stored, &out) == 0) chunk.assign(out.begin(), out.end());
    EngDestroyUnpacker(unpacker);
    return chunk;
}

// Every chunk a set-up of the data set may ask for, unpacked once.
const DataSet& Chunks()
{
    // Built on the first call and kept, so file reading and unpacking stay out of the timed loop.
    // A chunk that failed to load stays in the map as an empty entry.
    static const DataSet set = [] {
        DataSet s;
        for (int32_t id : {0, 801, 950, 980, 990, 991, 1120, 1950}) s[id] = LoadChunk(id);
        return s;
    }();
    return set;
}

std::vector<uint8_t> ReadyCurves()
{
    constexpr uint32_t kCurves = 4;
    // A 128-byte header and four curves of 256 two-byte entries, 2176 bytes in all; header bytes
    // not written below stay zero.
    std::vector<uint8_t> r(128 + 512 * kCurves, 0);
    EngWriteLE32(r.data(), static_cast<uint32_t>(r.size()));
    EngWriteLE32(r.data() + 8, 400);
    EngWriteLE32(r.data() + 16, 256);
    EngWriteLE32(r.data() + 20, 12);
    EngWriteLE32(r.data() + 24, kCurves);
    const uint32_t keys[kCurves] = {1, 2, 3, 0};
    for (uint32_t k = 0; k < kCurves; ++k) {
        const uint32_t at = 128 + 512 * k;
        // Each curve has an offset and key pair in the header: for k = 2, offset 1152 goes to byte
        // 48 and key 3 to byte 52.
        EngWriteLE32(r.data() + 32 + 8 * k, at);
        EngWriteLE32(r.data() + 36 + 8 * k, keys[k]);
        // A straight line from 0 to 4080 in steps of 16.
        for (uint32_t i = 0; i < 256; ++i) EngWriteLE16(r.data() + at + 2 * i, static_cast<uint16_t>(i << 4));
    }
    return r;
}

// The values are the benchmark arguments, read back through state.range(0), so reordering them
// changes the road numbers in the results.
enum Road { kReady, kRanks, kHeadIds, kImageAdjust };

void ColourSetUp(benchmark::State& state)
{
    const auto road = static_cast<Road>(state.range(0));
    const DataSet& data = Chunks();
    // Checked for the whole set before timing, even for chunks this road will not request, so a
    // missing file is not mistaken for an engine failure.
    for (const auto& [id, bytes] : data)
        if (bytes.empty()) {
            state.SkipWithError("sample chunk missing");
            return;
        }
    static const int32_t sourceGamma = 180;
    const std::vector<uint8_t> readyBytes = ReadyCurves();
    const ReadyLinearisationOption ready{readyBytes.data(), static_cast<uint32_t>(readyBytes.size())};
    std::vector<uint8_t> ranks = {32, 13, 0};
    for (int k = 0; k < 12; ++k) ranks.push_back(static_cast<uint8_t>(44 + k));
    ranks.push_back(0);
    const std::vector<uint8_t> ids = CcWritePrinterIds({{1, {47, 52, 55, 50}}});
    // The pairs hold addresses only, so the option data above must outlive the loop. kImageAdjust
    // adds no pair of its own and differs through cp instead.
    std::vector<OptionPair> options = {{1, &sourceGamma}};
    if (road == kReady) options.push_back({560, &ready});
    if (road == kRanks) options.push_back({514, ranks.data()});
    if (road == kHeadIds) options.push_back({512, ids.data()});
    // Taken after the last push_back, which could have moved the array.
    OptionList list{static_cast<int32_t>(options.size()), options.data()};
    ColorParams cp{};
    cp.colorMode = road == kImageAdjust ? 2 : 4;
    cp.mediaSelector = 1;
    cp.mediaCode = 101;
    if (road == kImageAdjust) {
        cp.brightness = 30;
        cp.contrast = -20;
        cp.saturation = 40;
        cp.offsetR = 5;
        cp.offsetG = -5;
        cp.offsetB = 10;
    }
    cp.optionList = &list;
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.mediaSelector = 1;
    ep.pixelLayout = 3;
    ep.inkSetType = 1;
    ep.resolutionX = ep.resolutionY = 720;
    ep.dotBits = 2;
    for (auto _ : state) {
        LutColorEngine* e = nullptr;
        int32_t request = 0;
        if (CcLutCreate(&cp, &ep, 0, &request, &e) != 0) {
            state.SkipWithError("create failed");
            return;
        }
        int steps = 0;
        // The engine names the next chunk in request, and -1 ends the set-up. Should -1 not come,
        // the loop stops after 12 steps and the step check below rejects the run.
        for (; request != -1 && steps < 12; ++steps) {
            const auto it = data.find(request);
            if (it == data.end() || CcLutInitStep(e, it->second, &request) != 0) {
                state.SkipWithError("set-up failed");
                CcLutDispose(e);
                return;
            }
        }
        const bool curves = road == kReady || road == kRanks;
        // Curve flag and step count together tell the four roads apart: kReady 1 and 2, kRanks 1
        // and 5, kHeadIds 0 and 5, kImageAdjust 0 and 2. An option that had no effect is thus not
        // timed under its name.
        if (e->descriptor->curveSetValid != (curves ? 1 : 0) || steps != (road == kRanks || road == kHeadIds ? 5 : 2)) {
            state.SkipWithError("the set-up took another road");
            CcLutDispose(e);
            return;
        }
        // Read before the dispose call, while the descriptor is still there.
        benchmark::DoNotOptimize(e->descriptor->lut[0]);
        CcLutDispose(e);
    }
}

}  // namespace

BENCHMARK(ColourSetUp)
    ->ArgName("road")
    ->Arg(kReady)
    ->Arg(kRanks)
    ->Arg(kHeadIds)
    ->Arg(kImageAdjust)
    ->Unit(benchmark::kMillisecond);
