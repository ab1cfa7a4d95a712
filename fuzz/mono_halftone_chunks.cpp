// Fuzz target of the monochrome halftone engine's set-up: the input is one
// selector byte (bits 0-1 the variant, bit 2 dot bits, bit 4 head ranks),
// then chunks as records {uint16 id, uint32 size, bytes}. The engine is
// created on a fixed ink descriptor and asks for its chunks by id (a missing
// id is answered with an empty chunk); a set-up that completes screens a
// small band.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/engine_params.h"
#include "fuzz/driver/chunk_records.h"
#include "mono/mono_halftone_engine.h"

namespace {

using fuzzinput::ChunkSet;

std::unique_ptr<MonoInkDescriptor> Descriptor(bool ranks)
{
    auto d = std::make_unique<MonoInkDescriptor>();
    std::memset(d.get(), 0, sizeof *d);
    d->firstHalftoneChunk = 620;
    for (int g = 0; g < 256; ++g)
        for (int w = 0; w < 4; ++w) d->greyTable.packed[g][w] = uint32_t(255 - g) * 0x00FF00FFu;
    MonoRankSettings& r = d->ranks;
    for (int32_t& v : r.inkOrder) v = -1;
    for (auto& a : r.rankTable)
        for (auto& b : a)
            for (int32_t& v : b) v = -1;
    r.inkSetType = 9;
    r.curveChunkId = 640;
    std::strcpy(r.inkSetName, "K8SET");
    std::strcpy(r.lacetName, "W1x1");
    if (ranks) {
        r.rankFlag = 1;
        r.rankCount = 24;
        for (int k = 0; k < 24; ++k) r.rankValues[k] = 100 + k;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const ChunkSet chunks = fuzzinput::ParseChunkRecords(data + 1, size - 1);
    constexpr int32_t kResX[4] = {720, 1440, 2880, 720};
    EngineParams p{};
    p.halftoneType = 1;
    p.pixelLayout = 1;
    p.inkSetType = 9;
    p.resolutionX = kResX[selector & 3];
    p.resolutionY = 720;
    p.dotBits = (selector & 4) != 0 ? 1 : 2;
    p.lineWidth = 96;
    const auto descriptor = Descriptor((selector & 0x10) != 0);
    int32_t request = 0;
    void* engine = nullptr;
    if (MonoHalftoneCreate(&p, {descriptor.get(), nullptr}, 0, &request, &engine) != 0) return 0;
    static const std::vector<uint8_t> none;
    bool complete = false;
    for (int steps = 0; steps < 8 && !complete; ++steps) {
        const auto it = chunks.find(request);
        if (MonoHalftoneInitStep(engine, it == chunks.end() ? none : it->second, &request) != 0) break;
        complete = request == -1;
    }
    if (complete) {
        std::vector<uint8_t> in(4 * 96, 0x40);
        std::vector<uint8_t> out(2 * 8 * 32, 0);
        const uint8_t* rows[2] = {in.data(), in.data()};
        uint8_t* outs[2] = {out.data(), out.data() + 8 * 32};
        MonoHalftoneProcessBand(engine, rows, outs, 32, 0, 96, 0, 2, 0);
    }
    MonoHalftoneDispose(engine);
    return 0;
}
