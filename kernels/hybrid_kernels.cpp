/*
 * Binds the shared block walk of the skeleton to concrete rule sets and exposes the results under
 * fixed names. A call enters through a kernel reference, passes a thin adapter that drops unread
 * arguments, and runs the walk inside hk. The draw rules come from the same rule-set types, so
 * each must name the rule set its kernel is bound to.
 */
#include "kernels/hybrid_kernels.h"

#include "kernels/hybrid_skeleton.h"
#include "kernels/rules_1bit_2x1.h"
#include "kernels/rules_2bit_1x1.h"
#include "kernels/rules_2bit_1x2.h"
#include "kernels/rules_2bit_2x1.h"
#include "kernels/rules_2bit_4x1.h"

// The ten entry points: one skeleton, one rule set per kernel. The span's
// first column is not read by any kernel, nor the matrix position by the
// one-bit kernels.

namespace {

// The unread column stays as an unnamed parameter because a reference to HtDiffuse2BitKernel binds
// only to a function of exactly that type.
template <class Rules>
int TwoBitEntry(HalftoneContext* c, const ZoneLayout* z, const uint32_t lead[2], const InkDotSlot* slot, int region,
                int, int first, int position, const uint32_t* words, const uint32_t* detail, uint8_t* const rows[2],
                int32_t* medium, int32_t* small, const uint32_t* blockMasks, const uint32_t* m1, const uint32_t* m2,
                const uint32_t* m3)
{
    // The walk adds 4 to position before its first matrix read, so position 0 makes the first
    // block read entries 4 to 7.
    return hk::RunTwoBitKernel<Rules>(c, z, lead, slot, region, first, position, words, detail, rows, medium, small,
                                      blockMasks, m1, m2, m3);
}

template <class Rules>
int OneBitEntry(HalftoneContext* c, const ZoneLayout* z, const uint32_t lead[2], const InkDotSlot* slot, int region,
                int, int first, int, const uint32_t* words, const uint32_t* detail, uint8_t* const rows[2],
                int32_t* row, const uint32_t* blockMasks, const uint32_t* dotMasks)
{
    // The skeleton puts dotMasks in all three code slots and starts the matrix position at 0.
    return hk::RunOneBitKernel<Rules>(c, z, lead, slot, region, first, words, detail, rows, row, blockMasks, dotMasks);
}

}  // namespace

HtDiffuse2BitKernel& HtDiffuse2Bit1x1Ink4 = TwoBitEntry<hk::Rules2Bit1x1<hk::kVariant2Bit1x1Ink4>>;
HtDiffuse2BitKernel& HtDiffuse2Bit1x1Ink8 = TwoBitEntry<hk::Rules2Bit1x1<hk::kVariant2Bit1x1Ink8>>;
// Both names bind to one instantiation, so their addresses are equal and cannot tell the variants
// apart.
HtDiffuse2BitKernel& HtDiffuse2Bit1x2Ink4 = TwoBitEntry<hk::Rules2Bit1x2>;
HtDiffuse2BitKernel& HtDiffuse2Bit1x2Ink8 = TwoBitEntry<hk::Rules2Bit1x2>;
HtDiffuse2BitKernel& HtDiffuse2Bit2x1Ink4 = TwoBitEntry<hk::Rules2x1<hk::kVariant2Bit2x1Ink4>>;
HtDiffuse2BitKernel& HtDiffuse2Bit2x1Ink8 = TwoBitEntry<hk::Rules2x1<hk::kVariant2Bit2x1Ink8>>;
HtDiffuse2BitKernel& HtDiffuse2Bit4x1Ink4 = TwoBitEntry<hk::Rules2Bit4x1>;
HtDiffuse2BitKernel& HtDiffuse2Bit4x1Ink8 = TwoBitEntry<hk::Rules2Bit4x1>;
HtDiffuse1BitKernel& HtDiffuse1Bit2x1Ink4 = OneBitEntry<hk::Rules1Bit2x1>;
HtDiffuse1BitKernel& HtDiffuse1Bit2x1Ink8 = OneBitEntry<hk::Rules1Bit2x1>;

namespace {

template <class Rules>
constexpr HtKernelDrawRule DrawRuleOf()
{
    // The walk takes one word per pass, shifting the carried one first: after an initial 0x1F the
    // medium pass gets 0x1, and the small pass shifts that to 0 and draws anew.
    return HtKernelDrawRule{Rules::kInitialDraw, Rules::kBits == 2 ? 2 : 1};
}

}  // namespace

// The header's extern declarations give these constants external linkage; a namespace-scope const
// would otherwise be local to this source.
const HtKernelDrawRule kHtDrawRule2Bit1x1Ink4 = DrawRuleOf<hk::Rules2Bit1x1<hk::kVariant2Bit1x1Ink4>>();
const HtKernelDrawRule kHtDrawRule2Bit1x1Ink8 = DrawRuleOf<hk::Rules2Bit1x1<hk::kVariant2Bit1x1Ink8>>();
const HtKernelDrawRule kHtDrawRule2Bit1x2Ink4 = DrawRuleOf<hk::Rules2Bit1x2>();
const HtKernelDrawRule kHtDrawRule2Bit1x2Ink8 = DrawRuleOf<hk::Rules2Bit1x2>();
const HtKernelDrawRule kHtDrawRule2Bit2x1Ink4 = DrawRuleOf<hk::Rules2x1<hk::kVariant2Bit2x1Ink4>>();
const HtKernelDrawRule kHtDrawRule2Bit2x1Ink8 = DrawRuleOf<hk::Rules2x1<hk::kVariant2Bit2x1Ink8>>();
const HtKernelDrawRule kHtDrawRule2Bit4x1Ink4 = DrawRuleOf<hk::Rules2Bit4x1>();
const HtKernelDrawRule kHtDrawRule2Bit4x1Ink8 = DrawRuleOf<hk::Rules2Bit4x1>();
const HtKernelDrawRule kHtDrawRule1Bit2x1Ink4 = DrawRuleOf<hk::Rules1Bit2x1>();
const HtKernelDrawRule kHtDrawRule1Bit2x1Ink8 = DrawRuleOf<hk::Rules1Bit2x1>();
