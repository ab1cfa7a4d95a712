// Gamma by integer logarithms: the prime logarithm table, L(n) and the
// level search of a power curve.
#include "engine/gamma_log.h"

#include <array>
#include <cstddef>

namespace {

// 5000 ln p rounded, for the 97 primes from 2 to 509 in ascending order.
constexpr std::array<int32_t, 97> kPrimeLog = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568, 18806,
    19251, 19851, 20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076, 23174, 23364,
    23457, 23637, 24221, 24376, 24600, 24672, 25020, 25086, 25281, 25469, 25590, 25766, 25937, 25992,
    26261, 26313, 26416, 26467, 26759, 27036, 27125, 27169, 27255, 27382, 27424, 27627, 27745, 27861,
    27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699, 28731, 28795, 29011, 29100, 29247, 29275,
    29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920, 29970, 30069, 30189, 30213, 30331, 30354,
    30422, 30468, 30535, 30623, 30667, 30689, 30732, 30859, 30941, 30982, 31063, 31103, 31162};

constexpr int32_t kSmallPrimes[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};

constexpr int32_t Log5000(int32_t n)
{
    if (n < 1) return 0;
    int32_t sum = 0;
    for (int i = 0; i < 9; ++i) {
        const int32_t p = kSmallPrimes[i];
        while (n % p == 0) {
            n /= p;
            sum += kPrimeLog[static_cast<std::size_t>(i)];
        }
        if (n == 1) return sum;
    }
    // What is left is 1 or one prime of 29 and above: every odd number from
    // 29 to 509 that no prime from 3 to 23 divides is a prime.
    std::size_t position = 9;
    for (int32_t j = 29; j <= 509; j += 2) {
        bool prime = true;
        for (int i = 1; i < 9 && prime; ++i) prime = j % kSmallPrimes[i] != 0;
        if (!prime) continue;
        if (n == j) return sum + kPrimeLog[position];
        ++position;
    }
    return sum;
}

// L(n) for n = 0..511, worked out at compile time so that a curve costs
// table look-ups only.
constexpr std::array<int32_t, 512> kLogTable = [] {
    std::array<int32_t, 512> t{};
    for (int32_t n = 1; n < 512; ++n) t[static_cast<std::size_t>(n)] = Log5000(n);
    return t;
}();

static_assert(kLogTable[2] == 3466);
static_assert(kLogTable[510] == 3466 + 5493 + 8047 + 14166);

}  // namespace

int32_t CcLog5000(int32_t n) { return Log5000(n); }

int32_t CcGammaLevel(int32_t x, int32_t g)
{
    if (x <= 0) return 0;
    if (x >= 255) return 255;
    const int64_t d = int64_t{g} * 2048 / 100;
    // 27706 is 5000 ln 255 rounded.
    const int64_t e = 27706 * d - 63855256;
    const int64_t v = d * kLogTable[static_cast<std::size_t>(x)];
    if (v < 2048 * int64_t{kLogTable[1]} + e) return 0;
    for (int32_t f = 3; f <= 511; f += 2)
        if (2048 * int64_t{kLogTable[static_cast<std::size_t>(f)]} + e > v) return (f - 1) / 2;
    return 255;
}
