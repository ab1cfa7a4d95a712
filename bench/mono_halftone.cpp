// The monochrome halftone engine's band call: a grey-ramp line pair of an
// A4 page width through all eight planes, at 720 x 720 dpi (two-bit 1:1
// kernel) and 2880 x 1440 dpi (two-bit 2:1 kernel), with the diffusion
// kernels (method 1) and ordered dither alone (method 3). The grey-to-ink
// table is the monochrome colour engine's on the sample data set; pixels
// are counted per input pixel of each line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "tests/mono/mono_sample_road.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::path(VB_SAMPLE_DIR) / "printer" / "VpThM";

struct MonoBand {
    void* engine = nullptr;
    int width;
    int stride;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;

    MonoBand(const MonoInkDescriptor& descriptor, int32_t resX, int32_t resY, int32_t method, int w)
        : width(w), stride((w + 3) / 4 + 8), in(4 * size_t(w) + 64), out(2 * 8 * size_t(stride))
    {
        EngineParams ep{};
        ep.halftoneType = method;
        ep.pixelLayout = 1;
        ep.inkSetType = 9;
        ep.resolutionX = resX;
        ep.resolutionY = resY;
        ep.dotBits = 2;
        ep.lineWidth = w;
        ep.pageHeight = 100000;
        int32_t request = 0;
        if (MonoHalftoneCreate(&ep, {const_cast<MonoInkDescriptor*>(&descriptor), nullptr}, 0, &request, &engine))
            return;
        while (request != -1)
            if (MonoHalftoneInitStep(engine, monoroad::ReadChunk(kFolder, request), &request) != 0) {
                MonoHalftoneDispose(engine);
                engine = nullptr;
                return;
            }
        for (int x = 0; x < w; ++x) std::memset(&in[4 * size_t(x) + 1], 255 - x * 255 / (w - 1), 3);
    }
    ~MonoBand()
    {
        if (engine != nullptr) MonoHalftoneDispose(engine);
    }
    int Run(int line)
    {
        const uint8_t* rows[2] = {in.data(), in.data()};
        uint8_t* outs[2] = {out.data(), out.data() + 8 * size_t(stride)};
        return MonoHalftoneProcessBand(engine, rows, outs, stride, 0, width, 0, 2, line);
    }
};

// The sample colour engine's descriptor, copied once.
const MonoInkDescriptor* SampleDescriptor()
{
    static std::unique_ptr<MonoInkDescriptor> copy = [] {
        monoroad::MonoJob job(720, 720, 2, 1, 64, false);
        if (job.Open(kFolder) != 0) return std::unique_ptr<MonoInkDescriptor>();
        auto d = std::make_unique<MonoInkDescriptor>();
        std::memcpy(d.get(), CcGetInterface(job.colour)->converter, sizeof *d);
        return d;
    }();
    return copy.get();
}

void BandCall(benchmark::State& state, int32_t resX, int32_t resY, int32_t method, int width)
{
    const MonoInkDescriptor* descriptor = SampleDescriptor();
    if (descriptor == nullptr) {
        state.SkipWithError("the sample monochrome data set did not set up");
        return;
    }
    MonoBand band(*descriptor, resX, resY, method, width);
    if (band.engine == nullptr) {
        state.SkipWithError("the halftone engine did not set up");
        return;
    }
    int line = 0;
    for (auto _ : state) {
        if (band.Run(line) != 0) {
            state.SkipWithError("band call failed");
            return;
        }
        line += 2;
        benchmark::DoNotOptimize(band.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * width);
}

// A4 width: 8.27 inch.
BENCHMARK_CAPTURE(BandCall, diffusion_720x720, 720, 720, 1, 5952)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BandCall, dither_720x720, 720, 720, 3, 5952)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BandCall, diffusion_2880x1440, 2880, 1440, 1, 23808)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BandCall, dither_2880x1440, 2880, 1440, 3, 23808)->Unit(benchmark::kMicrosecond);

}  // namespace
