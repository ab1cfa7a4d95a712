// The hybrid error-diffusion kernels: each kernel alone over one A4 line pair
// at 2880 dpi (ns per 2x2 block and plane), and the whole band call with
// halftone type 1 (two diffused planes, two dithered) at the resolution
// pairs the print pipeline uses.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_band_data.h"
#include "engine/dot_tables.h"
#include "kernels/hybrid_kernels.h"
#include "screening/band_engine.h"
#include "screening/band_setup.h"
#include "screening/ordered_dither.h"

namespace {

// The other widths are scaled from this one: 11904 at 1440 dpi and 23808 at 2880 dpi.
constexpr int32_t kA4At720 = 5952;

// Cumulative levels of a plausible dot table: small dots first, then
// medium, then large.
void FillSlot(InkDotSlot& slot)
{
    for (DotLevelTable& t : slot.tables)
        for (int l = 0; l < kDotLevels; ++l) {
            // Each column includes the larger sizes, so the values fall from left to right: level
            // 256 gives 2043, 1532 and 681, level 511 gives 4080, 3060 and 1360.
            const int32_t v = l * 4080 / 511;
            t.level[l][0] = v;
            t.level[l][1] = v * 3 / 4;
            t.level[l][2] = v / 3;
        }
}

// One plane's kernel call over a line of the given width.
struct KernelStand {
    // Holds pointers into this stand's own matrix, so the stand must outlive each kernel call.
    std::unique_ptr<HalftoneContext> ctx = std::make_unique<HalftoneContext>();
    std::vector<int16_t> matrix;
    std::vector<uint32_t> words, detail;
    std::vector<int32_t> rows[2];
    std::vector<uint8_t> out[2];
    uint32_t blockMasks[33] = {};
    uint32_t m1[19] = {}, m2[19] = {}, m3[19] = {};
    uint32_t dots1[40] = {};
    ZoneLayout zones{};
    int32_t width;

    KernelStand(int32_t w, int ratioCode, int bits, bool detailed) : width(w)
    {
        // Entry k selects block k of a 32-block detail word; the 33rd entry stays zero.
        for (int k = 0; k < 32; ++k) blockMasks[k] = 1u << k;
        HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, dots1);
        // Ratio code and bit depth must be those of the kernel to be run, since the thresholds are
        // built for that pair.
        HtBuildDiffusionThresholds(ratioCode, bits, ctx->diffusionThresholds);
        // Both Run overloads pass slot 1, so this is the slot to fill.
        FillSlot(ctx->inkDotSlots[1]);
        matrix.resize(256 * 256 + 2);
        // Scatters the thresholds over 0 to 4079, starting 0, 3783, 3486, all below the 4080 that
        // the top dot level reaches.
        for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<int16_t>((i * 40503u) % 4080u);
        ctx->matrix.width = 256;
        ctx->matrix.height = 256;
        ctx->matrix.entries = matrix.data();
        MtInitGenrand(5489u, ctx->generator);
        const int blocks = w / 2;
        words.resize(size_t(blocks));
        // One bit per 2x2 block: 23808 pixels make 11904 blocks and 372 words, plus two spare.
        detail.assign(size_t(blocks / 32 + 2), 0);
        uint32_t seed = 1;
        for (int b = 0; b < blocks; ++b) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t level = (uint32_t(b) * 256u / uint32_t(blocks)) & 0xFFu;
            if (!detailed) {
                // A flat block carries its single level in the low byte and leaves its detail bit
                // clear.
                words[size_t(b)] = 128;
            } else if (seed >> 30) {
                words[size_t(b)] = level;
            } else {
                // Four copies of the level, one per byte, with noise in the low four bits: level
                // 128 gives bytes from 128 to 143. The detail bit marks the word as four separate
                // values.
                words[size_t(b)] = level * 0x01010101u ^ (seed & 0x0F0F0F0Fu);
                detail[size_t(b / 32)] |= 1u << (b % 32);
            }
        }
        // Thirty spare entries on either side of the line; Run passes pointers to entry 30, which
        // leaves room for access left of pixel 0.
        for (auto& r : rows) r.assign(size_t(w + 60), 0);
        for (auto& o : out) o.assign(size_t(w / 4 + 8), 0);
        for (int z = 0; z < 5; ++z) zones.zone[z] = Zone{0, 0, 0, 1};
        // The five zones join without gaps and their widths add up to w, which must exceed 640 for
        // the middle one to exist. At 23808 pixels each edge is a multiple of 64, that is, of one
        // 32-block detail word.
        zones.zone[0] = Zone{0, 64, 64, 1};
        zones.zone[1] = Zone{64, 320, 256, 0};
        zones.zone[2] = Zone{320, w - 320, w - 640, 1};
        zones.zone[3] = Zone{w - 320, w - 64, 256, 0};
        zones.zone[4] = Zone{w - 64, w, 64, 1};
        // The kernel gets the zones both here and as an argument, so the two copies must agree.
        ctx->zones = zones;
        ctx->band.width = w;
    }

    // The kernel's type picks the overload. Buffers are not reset between calls, so whatever a
    // kernel leaves in the rows or the generator is there for the next iteration.
    int Run(HtDiffuse2BitKernel* k)
    {
        const uint32_t lead[2] = {0, 0};
        uint8_t* const o[2] = {out[0].data(), out[1].data()};
        return k(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], kRegionInterior, 0, 0, -4, words.data(), detail.data(),
                 o, rows[0].data() + 30, rows[1].data() + 30, blockMasks, m1, m2, m3);
    }
    // One-bit kernels take a single row, the second, and one dot mask table in place of three.
    int Run(HtDiffuse1BitKernel* k)
    {
        const uint32_t lead[2] = {0, 0};
        uint8_t* const o[2] = {out[0].data(), out[1].data()};
        return k(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], kRegionInterior, 0, 0, 0, words.data(), detail.data(),
                 o, rows[1].data() + 30, blockMasks, dots1);
    }
};

// A4 at 2880 dpi across.
constexpr int32_t kA4At2880 = 4 * kA4At720;

// detailed: a ramp of levels with three flat blocks in four and noisy
// detailed ones between them; otherwise one flat mid-tone.
template <class K>
void KernelAlone(benchmark::State& state, K* kernel, int ratioCode, int bits, bool detailed)
{
    KernelStand stand(kA4At2880, ratioCode, bits, detailed);
    for (auto _ : state) benchmark::DoNotOptimize(stand.Run(kernel));
    state.SetItemsProcessed(state.iterations() * (kA4At2880 / 2));
    // Blocks times iterations over time, inverted, is seconds per block, which the library prints
    // with a unit prefix: 11904 blocks in 119.04 microseconds show as 10n.
    state.counters["ns_per_block"] = benchmark::Counter(
        double(kA4At2880 / 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// The whole band call.

void BandCall(benchmark::State& state, int32_t resX, int32_t resY, int bits, int matrixId)
{
    // The fields not named keep their defaults, CMYK input and a smooth ramp. The width follows
    // the horizontal resolution, so each case covers the same paper width.
    benchdata::BandStand f({.halftoneType = 1,
                            .resolutionX = resX,
                            .resolutionY = resY,
                            .dotBits = bits,
                            .matrixId = matrixId,
                            .width = kA4At720 * resX / 720});
    // A constructor cannot return an error, so a create that left the pointer null is caught here,
    // before HtBandProcess uses it.
    if (f.engine == nullptr) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    int32_t line = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HtBandProcess(f.engine, f.inputs, f.outputs, f.stride, 0, f.width, 0, 2, line, 0, 0));
        // Steps by the two lines of a call and returns to 0 after 7998, so the line number stays
        // even.
        line = (line + 2) % 8000;
    }
    state.SetItemsProcessed(state.iterations() * 2 * f.width);
}

}  // namespace

// The ratio code follows the kernel's name: 0 for 1x1, 1 for 1x2, 2 for 2x1, 3 for 4x1. The next
// argument is the bit depth.
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x1Ink4_mixed, &HtDiffuse2Bit1x1Ink4, 0, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x1Ink4_flat, &HtDiffuse2Bit1x1Ink4, 0, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x1Ink8_mixed, &HtDiffuse2Bit1x1Ink8, 0, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x1Ink8_flat, &HtDiffuse2Bit1x1Ink8, 0, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x2Ink4_mixed, &HtDiffuse2Bit1x2Ink4, 1, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x2Ink4_flat, &HtDiffuse2Bit1x2Ink4, 1, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x2Ink8_mixed, &HtDiffuse2Bit1x2Ink8, 1, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit1x2Ink8_flat, &HtDiffuse2Bit1x2Ink8, 1, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit2x1Ink4_mixed, &HtDiffuse2Bit2x1Ink4, 2, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit2x1Ink4_flat, &HtDiffuse2Bit2x1Ink4, 2, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit2x1Ink8_mixed, &HtDiffuse2Bit2x1Ink8, 2, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit2x1Ink8_flat, &HtDiffuse2Bit2x1Ink8, 2, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit4x1Ink4_mixed, &HtDiffuse2Bit4x1Ink4, 3, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit4x1Ink4_flat, &HtDiffuse2Bit4x1Ink4, 3, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 2Bit4x1Ink8_mixed, &HtDiffuse2Bit4x1Ink8, 3, 2, true);
BENCHMARK_CAPTURE(KernelAlone, 2Bit4x1Ink8_flat, &HtDiffuse2Bit4x1Ink8, 3, 2, false);
BENCHMARK_CAPTURE(KernelAlone, 1Bit2x1Ink4_mixed, &HtDiffuse1Bit2x1Ink4, 2, 1, true);
BENCHMARK_CAPTURE(KernelAlone, 1Bit2x1Ink4_flat, &HtDiffuse1Bit2x1Ink4, 2, 1, false);
BENCHMARK_CAPTURE(KernelAlone, 1Bit2x1Ink8_mixed, &HtDiffuse1Bit2x1Ink8, 2, 1, true);
BENCHMARK_CAPTURE(KernelAlone, 1Bit2x1Ink8_flat, &HtDiffuse1Bit2x1Ink8, 2, 1, false);

// The matrix goes with the ratio of the resolutions, not their size: 1440 x 720 and 2880 x 1440
// are both 2:1 and share 702.
BENCHMARK_CAPTURE(BandCall, Cmyk2Bit1x1_720x720, 720, 720, 2, 701);
BENCHMARK_CAPTURE(BandCall, Cmyk2Bit1x2_720x1440, 720, 1440, 2, 704);
BENCHMARK_CAPTURE(BandCall, Cmyk2Bit2x1_1440x720, 1440, 720, 2, 702);
BENCHMARK_CAPTURE(BandCall, Cmyk2Bit2x1_2880x1440, 2880, 1440, 2, 702);
BENCHMARK_CAPTURE(BandCall, Cmyk2Bit4x1_2880x720, 2880, 720, 2, 703);
BENCHMARK_CAPTURE(BandCall, Cmyk1Bit2x1_1440x720, 1440, 720, 1, 702);
