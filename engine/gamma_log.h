#pragma once
// Power curves of 8-bit levels without floating point: levels are compared
// in a logarithmic domain built from a fixed table of natural logarithms of
// the primes up to 509, scaled by 5000 and rounded.
#include <cstdint>

// The scaled logarithm L(n) = 5000 ln n, summed over the prime factors of n
// from the rounded prime table; exact in that sense for 1 <= n <= 511,
// L(1) = 0. A factor above 509 adds nothing; n below 1 answers 0.
int32_t CcLog5000(int32_t n);

// The level 0..255 of input level x (0..255) under the exponent g in
// hundredths (100 = identity): within one level of the rounded power
// 255 (x / 255)^(g / 100) and never below it. Levels outside 0..255 are
// clamped first; exponents of 0 and below, for which no level of the search
// fits, give 255 for every x above 0.
int32_t CcGammaLevel(int32_t x, int32_t g);
