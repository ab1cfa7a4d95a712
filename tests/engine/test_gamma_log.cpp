#include <gtest/gtest.h>

#include <cmath>

#include "engine/gamma_log.h"

namespace {

// Every input level under every exponent the callers use: never below the
// rounded exact power and at most one level above it; exponent 100 is the
// identity.
TEST(GammaLog, EveryLevelAndExponentWithinOneLevelOfThePower)
{
    for (int g = 33; g <= 300; ++g) {
        for (int x = 0; x <= 255; ++x) {
            const long exact = std::lround(255.0 * std::pow(x / 255.0, g / 100.0));
            const int level = CcGammaLevel(x, g);
            ASSERT_GE(level, exact) << "x " << x << " g " << g;
            ASSERT_LE(level, exact + 1) << "x " << x << " g " << g;
            if (g == 100) {
                ASSERT_EQ(level, x);
            }
        }
    }
}

TEST(GammaLog, StatedLevels)
{
    const struct {
        int x, g, level;
    } cases[] = {
        {128, 200, 64}, {64, 150, 32}, {1, 50, 16}, {49, 150, 22}, {0, 250, 0}, {255, 40, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(CcGammaLevel(c.x, c.g), c.level) << c.x << " " << c.g;
}

TEST(GammaLog, ScaledLogarithms)
{
    EXPECT_EQ(CcLog5000(1), 0);
    EXPECT_EQ(CcLog5000(2), 3466);
    EXPECT_EQ(CcLog5000(3), 5493);
    // 510 = 2 x 3 x 5 x 17, 509 the last prime of the table, 511 = 7 x 73.
    EXPECT_EQ(CcLog5000(510), CcLog5000(2) + CcLog5000(3) + CcLog5000(5) + CcLog5000(17));
    EXPECT_EQ(CcLog5000(509), std::lround(5000 * std::log(509.0)));
    EXPECT_EQ(CcLog5000(511), CcLog5000(7) + CcLog5000(73));
    for (int n = 1; n <= 511; ++n) ASSERT_NEAR(CcLog5000(n), 5000 * std::log(double(n)), 5) << n;
}

}  // namespace
