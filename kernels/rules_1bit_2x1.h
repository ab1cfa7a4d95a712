#pragma once
// Band rules of the one-bit kernel whose horizontal resolution is twice the
// vertical one. It runs the bands of the two-bit 2:1 kernel in one pass on
// the large-dot amounts t3, with no matrix dots and no draw before the first
// block: band 1 ends at 575, band 2 compares with T + J and looks back with
// the masks 0x333, 0x222, 0x444, 0x888, and no raise is gated.
#include "kernels/rules_2bit_2x1.h"

namespace hk {

inline constexpr Variant2x1 kVariant1Bit2x1 = [] {
    Variant2x1 v = kVariant2Bit2x1Ink8;
    v.bits = 1;
    v.band1End = 575;
    return v;
}();

using Rules1Bit2x1 = Rules2x1<kVariant1Bit2x1>;

}  // namespace hk
