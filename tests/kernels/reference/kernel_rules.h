#pragma once
// The building blocks of the plain block-by-block walk in namespace hkref,
// the reference that test_kernel_reference.cpp runs the optimised kernels
// against. The records, shares and pending-cell moves are the kernels' own;
// the three per-pixel decisions are kept in their first, plain form (masks
// instead of selects, a filled pixel tested apart from its threshold), since
// the optimised kernels rewrote exactly those.
#include <cstdint>

#include "kernels/kernel_rules.h"

namespace hkref {

using hk::BlockValue;
using hk::Decision;
using hk::ForgetErrors;
using hk::JitterJ;
using hk::kBL;
using hk::kBR;
using hk::kFullBlock;
using hk::kFullDot;
using hk::kTL;
using hk::kTR;
using hk::Pass;
using hk::PassBlock;
using hk::PassState;
using hk::PickC;
using hk::RaiseQ;
using hk::SettlePending;
using hk::Shr;
using hk::ShrTerm;

// All-ones when c holds, else zero: selects written as masks.
constexpr int32_t MaskIf(bool c) { return -static_cast<int32_t>(c); }
constexpr uint32_t MaskIfU(bool c) { return 0u - static_cast<uint32_t>(c); }

// The pixel gets a dot when its threshold is below its value; its error is
// then value - 4080.
constexpr Decision DecideOnThreshold(int32_t value, int32_t threshold)
{
    const bool dot = threshold < value;
    return {value - (kFullDot & MaskIf(dot)), dot};
}

// A pixel holding a code of 2 or more takes no new dot but counts as set.
struct PixelResult {
    int32_t error;
    uint32_t flag;  // history flag: a dot or a filled pixel
    uint32_t dot;   // flag of a new dot
};
constexpr PixelResult DecideOrFilled(uint32_t filled, uint32_t pixel, int32_t value, int32_t threshold)
{
    const uint32_t isFilled = filled & pixel;
    const uint32_t dot = pixel & ~filled & MaskIfU(threshold < value);
    const uint32_t flag = isFilled | dot;
    return {value - (kFullDot & MaskIf(flag != 0)), flag, dot};
}

constexpr int32_t HistoryRaise(uint32_t h, uint32_t mask, bool gateOpen, int32_t q)
{
    const bool raise = ((h & mask) != 0) & gateOpen;
    return q & -static_cast<int32_t>(raise);
}

// The raise of the monochrome kernels' per-pixel bands: kind O raises when
// the history mask meets H or (r AND 14) is 0, kind A when the mask meets H
// and (r AND 6) is not 0.
struct MonoRaise {
    uint32_t mask;
    bool kindA;
};
constexpr bool MonoRaised(MonoRaise raise, uint32_t h, uint32_t r)
{
    const bool hit = (h & raise.mask) != 0;
    return raise.kindA ? hit && (r & 6u) != 0 : hit || (r & 14u) == 0;
}
// Three-block bands: band 3 (TR of kind A) and band 4 (BL of kind A);
// every other per-pixel band two blocks back, kind O.
constexpr MonoRaise MonoRaiseThree(bool band4, int n)
{
    constexpr uint32_t masks[4] = {0x111, 0x222, 0x444, 0x888};
    return {masks[n], band4 ? n == 2 : n == 1};
}
constexpr MonoRaise MonoRaiseTwo(int n) { return {0x11u << n, false}; }

}  // namespace hkref
