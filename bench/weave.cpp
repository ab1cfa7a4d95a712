// The weave engine over a screened A4 page: dot planes in, raster commands
// out, at 720 x 720 and 2880 x 1440 dpi. Bytes processed are the dot-plane
// bytes handed to the engine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "platform/system_info.h"
#include "weave/weave_engine.h"
#include "weave/weave_file_set.h"

namespace {

struct Sink {
    std::map<int, std::vector<uint8_t>> files;
    uint64_t written = 0;
};

const uint8_t* Load(void* c, int number, size_t* size)
{
    auto& files = static_cast<Sink*>(c)->files;
    const auto it = files.find(number);
    if (it == files.end()) return nullptr;
    *size = it->second.size();
    return it->second.data();
}
void Free(void*, const uint8_t*) {}
int Write(void* c, const uint8_t*, size_t n)
{
    static_cast<Sink*>(c)->written += n;
    return 0;
}

// Screened-looking two-bit planes: sparse dots of the three sizes with
// stretches of blank paper, 64 distinct lines reused down the page.
std::vector<uint8_t> ScreenedLines(int bytesPerLine, int lines, uint32_t seed)
{
    std::vector<uint8_t> data(static_cast<size_t>(bytesPerLine) * lines * 4, 0);
    std::mt19937 rng(seed);
    for (auto& b : data) {
        unsigned v = 0;
        for (int p = 0; p < 4; ++p)
            if (rng() % 100 < 18) v |= static_cast<unsigned>(1 + rng() % 3) << (6 - 2 * p);
        b = static_cast<uint8_t>(v);
    }
    return data;
}

void WeaveA4(benchmark::State& state)
{
    const int resX = static_cast<int>(state.range(0));
    const int resY = static_cast<int>(state.range(1));
    const int pixels = resX * 827 / 100;  // 8.27 inch
    const int lines = resY * 1169 / 100;  // 11.69 inch
    const int bytesPerLine = (pixels + 3) / 4;
    const bool interleave = state.range(2) != 0;
    // Slots in memory or in the spill file give different streams: the
    // figure is fixed so that the run does not depend on the machine.
    const vbp::ScopedPhysicalMemoryOverride memory(uint64_t{8} << 30);
    const weave::PatternTarget target{0, resX, resY, 2, interleave};
    Sink sink;
    sink.files = weave::WriteWeaveFileSet(weave::StandardFileSet(weave::HeadLayout{}, {&target, 1}));
    WeaveHostServices services{&sink, &Load, &Free, &Write};
    const WeaveOutputInit init{0, 0, &services};
    constexpr int kDistinct = 64;
    const auto data = ScreenedLines(bytesPerLine, kDistinct, 3);
    WeaveContext* ctx = nullptr;
    if (!WvCreate(&ctx, 1, resX, resY, 0, 0x20E0, 0, bytesPerLine, lines, &init, nullptr)) {
        state.SkipWithError("WvCreate failed");
        return;
    }
    RasterLineDesc desc{};
    desc.bytesPerLine = bytesPerLine;
    desc.lineCount = 1;
    for (auto _ : state) {
        for (int line = 0; line < lines; ++line) {
            const size_t base = static_cast<size_t>(line % kDistinct) * 4 * static_cast<size_t>(bytesPerLine);
            for (int p = 0; p < 4; ++p) desc.planes[p] = data.data() + base + static_cast<size_t>(p) * bytesPerLine;
            desc.firstLine = line;
            const RasterLineRef ref{1, &desc};
            if (!WvPutRaster(ctx, &ref, 0, 1, 0)) {
                state.SkipWithError("WvPutRaster failed");
                break;
            }
        }
        WvPutRaster(ctx, nullptr, 1, 1, 1);
    }
    WvClose(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * lines * bytesPerLine * 4);
    state.counters["out_MB"] = static_cast<double>(sink.written) / 1e6 / static_cast<double>(state.iterations());
}

// Resolution and whether every line prints in two passes of complementary
// dot columns (the pattern of the glossy media).
BENCHMARK(WeaveA4)
    ->Args({720, 720, 0})
    ->Args({2880, 1440, 0})
    ->Args({2880, 1440, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
