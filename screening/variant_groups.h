#pragma once
// The twelve variant groups of the band-screening engine: dot bits (1 or 2),
// resolution ratio code (0 1:1, 1 1:2, 2 2:1, 3 4:1) and ink count (4 or 8).
// Every group member is one template instantiated with its group; the named
// members (HtDriveRgb2Bit1x1Ink4 and so on) are references to those
// instantiations.
template <int Bits, int Ratio, int Inks>
struct VariantGroup {
    static constexpr int kBits = Bits;
    static constexpr int kRatio = Ratio;
    static constexpr int kInks = Inks;
    static constexpr int kInkIndex = Inks == 8 ? 1 : 0;
};

using Group1Bit1x1Ink4 = VariantGroup<1, 0, 4>;
using Group1Bit1x1Ink8 = VariantGroup<1, 0, 8>;
using Group1Bit2x1Ink4 = VariantGroup<1, 2, 4>;
using Group1Bit2x1Ink8 = VariantGroup<1, 2, 8>;
using Group2Bit1x1Ink4 = VariantGroup<2, 0, 4>;
using Group2Bit1x1Ink8 = VariantGroup<2, 0, 8>;
using Group2Bit1x2Ink4 = VariantGroup<2, 1, 4>;
using Group2Bit1x2Ink8 = VariantGroup<2, 1, 8>;
using Group2Bit2x1Ink4 = VariantGroup<2, 2, 4>;
using Group2Bit2x1Ink8 = VariantGroup<2, 2, 8>;
using Group2Bit4x1Ink4 = VariantGroup<2, 3, 4>;
using Group2Bit4x1Ink8 = VariantGroup<2, 3, 8>;

// Calls f.template operator()<G>() for every group, in table order.
template <class F>
constexpr void ForEachVariantGroup(F&& f)
{
    f.template operator()<Group1Bit1x1Ink4>();
    f.template operator()<Group1Bit1x1Ink8>();
    f.template operator()<Group1Bit2x1Ink4>();
    f.template operator()<Group1Bit2x1Ink8>();
    f.template operator()<Group2Bit1x1Ink4>();
    f.template operator()<Group2Bit1x1Ink8>();
    f.template operator()<Group2Bit1x2Ink4>();
    f.template operator()<Group2Bit1x2Ink8>();
    f.template operator()<Group2Bit2x1Ink4>();
    f.template operator()<Group2Bit2x1Ink8>();
    f.template operator()<Group2Bit4x1Ink4>();
    f.template operator()<Group2Bit4x1Ink8>();
}
