// The band driver hands each diffused plane its own place in the generator's
// stream by skipping the draws of the planes before it: the skip must move
// the generator exactly as far as the kernel's own call does, for every
// kernel, whatever mix of empty, flat and detailed blocks a span holds and
// whatever words the generator gives (words with empty high nibbles serve
// fewer passes).
#include "kernel_rig.h"

#include <algorithm>
#include <random>

#include "screening/plane_draws.h"

namespace {

struct KernelCase {
    const char* name;
    HtDiffuse2BitKernel* twoBit;
    HtDiffuse1BitKernel* oneBit;
    const HtKernelDrawRule* rule;
};

bool SameState(const MtState& a, const MtState& b)
{
    return a.next == b.next && a.left == b.left && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

TEST(KernelDrawSkip, SkipEndsWhereTheKernelsDrawsEnd)
{
    const KernelCase kernels[] = {
        {"2Bit1x1Ink4", &HtDiffuse2Bit1x1Ink4, nullptr, &kHtDrawRule2Bit1x1Ink4},
        {"2Bit1x1Ink8", &HtDiffuse2Bit1x1Ink8, nullptr, &kHtDrawRule2Bit1x1Ink8},
        {"2Bit1x2Ink4", &HtDiffuse2Bit1x2Ink4, nullptr, &kHtDrawRule2Bit1x2Ink4},
        {"2Bit1x2Ink8", &HtDiffuse2Bit1x2Ink8, nullptr, &kHtDrawRule2Bit1x2Ink8},
        {"2Bit2x1Ink4", &HtDiffuse2Bit2x1Ink4, nullptr, &kHtDrawRule2Bit2x1Ink4},
        {"2Bit2x1Ink8", &HtDiffuse2Bit2x1Ink8, nullptr, &kHtDrawRule2Bit2x1Ink8},
        {"2Bit4x1Ink4", &HtDiffuse2Bit4x1Ink4, nullptr, &kHtDrawRule2Bit4x1Ink4},
        {"2Bit4x1Ink8", &HtDiffuse2Bit4x1Ink8, nullptr, &kHtDrawRule2Bit4x1Ink8},
        {"1Bit2x1Ink4", nullptr, &HtDiffuse1Bit2x1Ink4, &kHtDrawRule1Bit2x1Ink4},
        {"1Bit2x1Ink8", nullptr, &HtDiffuse1Bit2x1Ink8, &kHtDrawRule1Bit2x1Ink8},
    };
    // Spans of 0 to 150 blocks: all empty, all flat, all detailed, mixed.
    const int spans[] = {0, 1, 7, 33, 150};
    std::mt19937 pick(7);
    for (const KernelCase& k : kernels) {
        for (int blocks : spans) {
            for (int mix = 0; mix < 4; ++mix) {
                SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(blocks) + " blocks, mix " +
                             std::to_string(mix));
                kerntest::Rig rig(2 * blocks + 64);
                rig.Span(0, blocks);
                for (int b = 0; b < blocks; ++b) {
                    const unsigned kind = mix < 3 ? static_cast<unsigned>(mix) : static_cast<unsigned>(pick() % 3);
                    const auto v = static_cast<uint8_t>(pick() % 256);
                    if (kind == 0)
                        rig.Flat(b, pick() % 4 == 0 ? 0x80000000u : 0u);  // empty: only the top bit may be set
                    else if (kind == 1)
                        rig.Flat(b, v == 0 ? 1u : v);
                    else
                        rig.Detailed(b, v, static_cast<uint8_t>(pick()), 0, static_cast<uint8_t>(pick()));
                }
                // Error rows as the driver leaves them after its reset.
                for (auto& row : rig.rowStore) std::fill(row.begin(), row.end(), 0);
                for (int d = 0; d < 256; d += 5) rig.SetLevel(d, 4000 - 8 * d, 2000 - 4 * d, 1000 - 2 * d);
                // Words with empty high nibbles first, then the generator's own.
                kerntest::PlantDraws(rig.ctx->generator, {0u, 1u, 0x10u, 0xFFFFFFFFu, 0x0000FFFFu, 0x00F00000u, 7u});
                MtState skipped = rig.ctx->generator;
                HtSkipPlaneDraws(skipped, *k.rule, rig.zones, rig.words.data(), rig.detail.data());
                if (k.twoBit != nullptr)
                    (void)rig.Run(k.twoBit);
                else
                    (void)rig.Run1(k.oneBit);
                EXPECT_TRUE(SameState(skipped, rig.ctx->generator))
                    << "draws apart: " << kerntest::DrawsBetween(skipped, rig.ctx->generator, 2000);
            }
        }
    }
}

}  // namespace
