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

void BandCall(benchmark::State& state, bool cmyk, bool detailed)
{
    benchdata::BandStand f({.cmyk = cmyk, .detailed = detailed, .width = kA4Width});
    int32_t line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HtBandProcess(f.engine, f.inputs, f.outputs, f.stride, 0, kA4Width, 0, 2, line, 0, 0));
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
        benchdata::BandStand f({.cmyk = false, .width = kA4Width});
        benchmark::DoNotOptimize(f.engine);
    }
}

}  // namespace

BENCHMARK(BM_BandCmykFlat);
BENCHMARK(BM_BandCmykDetailed);
BENCHMARK(BM_BandRgbFlat);
BENCHMARK(BM_BandRgbDetailed);
BENCHMARK(BM_SetUpRgb)->Unit(benchmark::kMillisecond);
