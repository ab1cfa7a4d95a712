#pragma once
// MT19937 pseudo-random generator (the 2002 reference algorithm with seeding
// by one word and by an array of words). A state record is embedded by value
// in every engine that draws; with a fixed seed a job screens identically
// each time. Inline: the screening engines draw once per 2x2 block.
#include <cstddef>
#include <cstdint>

inline constexpr int kMtN = 624;
inline constexpr int kMtM = 397;
inline constexpr std::uint32_t kMtDefaultSeed = 5489u;

struct MtState {
    std::uint32_t mt[kMtN];  // state vector
    std::int32_t left;       // draws left before the next regeneration, plus one
    std::int32_t seeded;     // 1 once the vector has been seeded
    // Index of the next word of mt to be tempered. An index rather than an
    // address, so that an engine record holding the state can be copied.
    std::int32_t next;
};

inline void MtReset(MtState& s) noexcept
{
    s.left = 1;
    s.seeded = 0;
    s.next = 0;
}

inline void MtInitGenrand(std::uint32_t seed, MtState& s) noexcept
{
    s.mt[0] = seed;
    for (int i = 1; i < kMtN; ++i) {
        const std::uint32_t prev = s.mt[i - 1];
        s.mt[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
    }
    s.left = 1;
    s.seeded = 1;
}

// Seeds from key[0..length-1]; answers the final vector index (unused by callers).
inline int MtInitByArray(const std::uint32_t* key, std::size_t length, MtState& s) noexcept
{
    MtReset(s);
    MtInitGenrand(19650218u, s);
    int i = 1;
    std::size_t j = 0;
    std::size_t k = length > static_cast<std::size_t>(kMtN) ? length : static_cast<std::size_t>(kMtN);
    for (; k > 0; --k) {
        const std::uint32_t prev = s.mt[i - 1];
        const std::uint32_t word = length > 0 ? key[j] : 0u;
        s.mt[i] = (s.mt[i] ^ ((prev ^ (prev >> 30)) * 1664525u)) + word + static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= kMtN) {
            s.mt[0] = s.mt[kMtN - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    for (k = kMtN - 1; k > 0; --k) {
        const std::uint32_t prev = s.mt[i - 1];
        s.mt[i] = (s.mt[i] ^ ((prev ^ (prev >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
        ++i;
        if (i >= kMtN) {
            s.mt[0] = s.mt[kMtN - 1];
            i = 1;
        }
    }
    s.mt[0] = 0x80000000u;
    s.left = 1;
    s.seeded = 1;
    return i;
}

namespace mt_detail {
inline std::uint32_t MixBits(std::uint32_t upper, std::uint32_t lower) noexcept
{
    return (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
}
inline std::uint32_t Twist(std::uint32_t partner, std::uint32_t upper, std::uint32_t lower) noexcept
{
    const std::uint32_t y = MixBits(upper, lower);
    return partner ^ (y >> 1) ^ ((lower & 1u) ? 0x9908B0DFu : 0u);
}
}  // namespace mt_detail

// Regenerates all 624 words (seeding with 5489 when never seeded).
inline void MtNextState(MtState& s) noexcept
{
    if (s.seeded == 0) MtInitGenrand(kMtDefaultSeed, s);
    s.left = kMtN;
    s.next = 0;
    std::uint32_t* mt = s.mt;
    int p = 0;
    for (; p < kMtN - kMtM; ++p) mt[p] = mt_detail::Twist(mt[p + kMtM], mt[p], mt[p + 1]);
    for (; p < kMtN - 1; ++p) mt[p] = mt_detail::Twist(mt[p + kMtM - kMtN], mt[p], mt[p + 1]);
    mt[kMtN - 1] = mt_detail::Twist(mt[kMtM - 1], mt[kMtN - 1], mt[0]);
}

// Next 32-bit output. A zero-filled state (left 0) is treated like a reset
// one rather than reading past the vector.
inline std::uint32_t MtGenrand(MtState& s) noexcept
{
    if (--s.left <= 0) MtNextState(s);
    std::uint32_t y = s.mt[s.next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// The entry point of the band-screening engine and the hybrid kernels.
inline std::uint32_t MtNextRandom(MtState& s) noexcept { return MtGenrand(s); }

// The monochrome halftone engine's own copies; identical behaviour.
inline std::uint32_t MtGenrandMono(MtState& s) noexcept { return MtGenrand(s); }
inline std::uint32_t MtNextRandomMono(MtState& s) noexcept { return MtGenrand(s); }
inline void MtNextStateMono(MtState& s) noexcept { MtNextState(s); }
inline int MtInitByArrayMono(const std::uint32_t* key, std::size_t length, MtState& s) noexcept
{
    return MtInitByArray(key, length, s);
}

// Pointer forms, for engine code that holds its state through a context pointer.
inline void MtReset(MtState* s) noexcept { MtReset(*s); }
inline void MtInitGenrand(std::uint32_t seed, MtState* s) noexcept { MtInitGenrand(seed, *s); }
inline int MtInitByArray(const std::uint32_t* key, std::size_t length, MtState* s) noexcept
{
    return MtInitByArray(key, length, *s);
}
inline void MtNextState(MtState* s) noexcept { MtNextState(*s); }
inline std::uint32_t MtGenrand(MtState* s) noexcept { return MtGenrand(*s); }
inline std::uint32_t MtNextRandom(MtState* s) noexcept { return MtGenrand(*s); }
inline std::uint32_t MtGenrandMono(MtState* s) noexcept { return MtGenrand(*s); }
inline std::uint32_t MtNextRandomMono(MtState* s) noexcept { return MtGenrand(*s); }
inline void MtNextStateMono(MtState* s) noexcept { MtNextState(*s); }
inline int MtInitByArrayMono(const std::uint32_t* key, std::size_t length, MtState* s) noexcept
{
    return MtInitByArray(key, length, *s);
}
