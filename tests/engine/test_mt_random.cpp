/*
 * Checks the random generator's output against fixed sequences, std::mt19937 and its own mono
 * variants. Each test owns its MtState, normally seeds it first and then draws, so no generator
 * state passes between tests. Draw counts are chosen around kMtN, the 624 words produced per
 * regeneration, so that several tests cross a refill.
 */
#include "engine/mt_random.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Published reference output of MT19937 seeded by init_by_array with this key.
TEST(MtRandom, ArraySeedGivesReferenceSequence)
{
    const std::uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    const std::uint32_t expected[] = {1067595299u, 955945823u,  477289528u, 4107218783u, 4228976476u,
                                      3344332714u, 3355579695u, 227628506u, 810200273u,  2591290167u};
    MtState s{};
    MtInitByArray(key, 4, s);
    for (std::uint32_t want : expected) EXPECT_EQ(MtNextRandom(s), want);
}

// The standard library's mt19937 is an independent implementation of the
// single-word seeding; compare across several regenerations of the vector.
TEST(MtRandom, SingleSeedMatchesStandardEngineAcrossRegenerations)
{
    struct Case {
        const char* name;
        bool resetOnly;
        std::uint32_t seed;
    } cases[] = {{"reset alone seeds 5489", true, 5489u},
                 {"seed 5489", false, 5489u},
                 {"seed 0", false, 0u},
                 {"seed 0xFFFFFFFF", false, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MtState s{};
        // MtReset takes no seed, so in this case the seed field only feeds the reference engine.
        if (c.resetOnly) {
            MtReset(s);
        } else {
            MtInitGenrand(c.seed, s);
        }
        std::mt19937 reference(c.seed);
        // 3 * 624 + 5 = 1877 draws, so refills fall on draws 625, 1249 and 1873.
        for (int i = 0; i < 3 * kMtN + 5; ++i) ASSERT_EQ(MtNextRandom(s), reference()) << "draw " << i;
    }
}

TEST(MtRandom, FirstDrawsOfDefaultSeedArePublishedValues)
{
    MtState s{};
    MtInitGenrand(5489u, &s);
    EXPECT_EQ(MtNextRandom(&s), 3499211612u);
    EXPECT_EQ(MtNextRandom(&s), 581869302u);
    EXPECT_EQ(MtNextRandom(&s), 3890346734u);
}

TEST(MtRandom, VectorIsRegeneratedOnThe625thDraw)
{
    MtState s{};
    MtInitGenrand(1u, s);
    for (int i = 0; i < kMtN; ++i) MtNextRandom(s);
    // Regeneration rewrites the vector in place, so a changed first word reveals it.
    const std::uint32_t before = s.mt[0];
    EXPECT_EQ(s.left, 1);
    MtNextRandom(s);
    EXPECT_NE(s.mt[0], before);
    EXPECT_EQ(s.left, kMtN);  // set to 624 by the regeneration inside this draw
}

TEST(MtRandom, MonochromeCopiesDrawTheSameSequence)
{
    const std::uint32_t key[] = {7, 11, 13};
    MtState a{};
    MtState b{};
    MtInitByArray(key, 3, a);
    MtInitByArrayMono(key, 3, b);
    for (int i = 0; i < 2 * kMtN; ++i) ASSERT_EQ(MtNextRandom(a), MtNextRandomMono(b));
}

TEST(MtRandom, CopiedStateContinuesTheSameSequence)
{
    MtState a{};
    MtInitGenrand(42u, a);
    for (int i = 0; i < 10; ++i) MtNextRandom(a);
    MtState b = a;
    // Ten draws are used, so 614 remain; draw 615 makes each copy regenerate from its own vector.
    for (int i = 0; i < kMtN; ++i) ASSERT_EQ(MtNextRandom(a), MtNextRandom(b));
}

TEST(MtRandom, ZeroFilledStateDrawsLikeADefaultSeed)
{
    // No seeding call is made, so the first draw must seed the state itself; an all-zero vector
    // would otherwise yield only zeros.
    MtState s{};
    std::mt19937 reference(5489u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MtNextRandom(s), reference());
}

}  // namespace
