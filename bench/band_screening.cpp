// The band-screening engine on an A4 line pair at 720 x 720 dpi (5952
// pixels, two-bit dots, four inks): CMYK and RGB input, flat and detailed
// content, ordered dither of every plane.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_band_data.h"
#include "engine/dot_tables.h"
#include "screening/band_engine.h"
#include "screening/screen_lut.h"

namespace {

constexpr int32_t kA4Width = 5952;

using benchdata::SampleMatrix;

struct Fixture {
    std::vector<uint8_t> lut;
    TableDescriptor table{};
    BandScreenEngine* engine = nullptr;
    std::vector<uint8_t> rows[2];
    std::vector<uint8_t> out[2];
    const uint8_t* inputs[4] = {};
    uint8_t* outputs[2] = {};
    int32_t stride = kA4Width / 4 + 16;

    Fixture(bool cmyk, bool detailed)
    {
        const int axes = cmyk ? 4 : 3;
        const int n = 9;
        size_t nodes = 1;
        for (int a = 0; a < axes; ++a)
            nodes *= n;
        lut.resize(nodes * 4);
        for (size_t i = 0; i < lut.size(); ++i)
            lut[i] = static_cast<uint8_t>((i * 37) & 0xFF);
        table.outputChannels = 4;
        table.densityPercentAt0 = 110;
        table.densityPercentAt255 = 100;
        for (int a = 0; a < 4; ++a) {
            table.gridSize[a] = a < axes ? n : 1;
            for (int i = 0; i < n; ++i)
                table.nodePositions[a][i] = static_cast<uint8_t>(i * 255 / (n - 1));
        }
        table.lut = lut.data();
        table.interiorDotTableId = 800;
        for (float& g : table.gains)
            g = 1.0f;
        EngineParams p{};
        p.halftoneType = 3;
        p.pixelLayout = cmyk ? 4 : 3;
        p.inkSetType = 1;
        p.resolutionX = p.resolutionY = 720;
        p.dotBits = 2;
        p.lineWidth = kA4Width;
        int32_t request = 0;
        (void)HtBandCreate(&p, HtConverterPair{&table, nullptr}, 0, &request, &engine);
        (void)HtBandInitStep(engine, std::vector<uint8_t>(4, 0), &request);
        (void)HtBandInitStep(engine, SampleMatrix(701), &request);
        (void)HtBandInitStep(engine, benchdata::LinearDotTable(), &request);
        for (int r = 0; r < 2; ++r) {
            rows[r].resize(size_t(kA4Width) * 4 + 16);
            for (size_t i = 0; i < rows[r].size(); ++i)
                rows[r][i] = detailed ? static_cast<uint8_t>((i * 97 + r * 31) & 0xFF) : static_cast<uint8_t>(i / 4 * 255 / kA4Width);
            out[r].assign(size_t(stride) * 4, 0);
            inputs[r] = rows[r].data();
            outputs[r] = out[r].data();
        }
        inputs[2] = inputs[0];
        inputs[3] = inputs[1];
    }
    ~Fixture() { (void)HtBandDispose(engine); }
};

void BandCall(benchmark::State& state, bool cmyk, bool detailed)
{
    Fixture f(cmyk, detailed);
    int32_t line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            HtBandProcess(f.engine, f.inputs, f.outputs, f.stride, 0, kA4Width, 0, 2, line, 0, 0));
        line = (line + 2) % 8000;
    }
    state.SetItemsProcessed(state.iterations() * 2 * kA4Width);
}

void BM_BandCmykFlat(benchmark::State& s) { BandCall(s, true, false); }
void BM_BandCmykDetailed(benchmark::State& s) { BandCall(s, true, true); }
void BM_BandRgbFlat(benchmark::State& s) { BandCall(s, false, false); }
void BM_BandRgbDetailed(benchmark::State& s) { BandCall(s, false, true); }

void BM_SetUpRgb(benchmark::State& state)
{
    for (auto _ : state) {
        Fixture f(false, false);
        benchmark::DoNotOptimize(f.engine);
    }
}

}  // namespace

BENCHMARK(BM_BandCmykFlat);
BENCHMARK(BM_BandCmykDetailed);
BENCHMARK(BM_BandRgbFlat);
BENCHMARK(BM_BandRgbDetailed);
BENCHMARK(BM_SetUpRgb)->Unit(benchmark::kMillisecond);
