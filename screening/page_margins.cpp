/*
 * Turns the engine's edge margin settings into the margins, transitions, row bounds and zones held
 * in the halftone context. The flag check edits the parameters and the first table's widths in
 * place, and the margin computation then reads both. Row bounds need the page height, margins and
 * transitions already stored; the zone layout needs the page width instead of the height.
 */
#include "screening/page_margins.h"

#include "engine/engine_status.h"

namespace {

struct Side {
    int32_t flag;
    // Member pointer, so one loop can test or clear whichever margin belongs to the side.
    int32_t EngineParams::*margin;
    int transition;  // index into transitionWidths: upper, lower, left, right
};

constexpr Side kSides[] = {
    {kMarginFlagRight, &EngineParams::marginRight, 3},
    {kMarginFlagLeft, &EngineParams::marginLeft, 2},
    {kMarginFlagBottom, &EngineParams::marginBottom, 1},
    {kMarginFlagTop, &EngineParams::marginTop, 0},
};

}  // namespace

int HtCheckMarginFlags(BandScreenEngine& engine)
{
    EngineParams& p = engine.engineParams;
    // Zero is refused too, so at least one side must be flagged.
    if (p.marginFlags < 1 || p.marginFlags > 15) return eng_status::kBadParam;
    int32_t* widths = engine.tables[0].transitionWidths;
    for (const Side& side : kSides) {
        if (p.marginFlags & side.flag) {
            if (p.*side.margin < 0 || widths[side.transition] < 0) return eng_status::kBadData;
        } else {
            // Clearing an unflagged side matters because the unit 0 conversion receives all four
            // margins without the flags. A later side's failure leaves these zeros in place.
            p.*side.margin = 0;
            widths[side.transition] = 0;
        }
    }
    return 0;
}

void HtSetPageHeight(BandScreenEngine& engine)
{
    const EngineParams& p = engine.engineParams;
    engine.context->band.pageHeight = (p.marginFlags & kMarginFlagBottom) ? p.pageHeight : kNoPageEnd;
}

int HtComputeMargins(BandScreenEngine& engine)
{
    const EngineParams& p = engine.engineParams;
    HalftoneContext& c = *engine.context;
    if (p.marginUnit == 0) {
        const int32_t words[4] = {p.marginTop, p.marginBottom, p.marginLeft, p.marginRight};
        HtMarginsFromUnits(c.margins, words, p.resolutionX, p.resolutionY);
    } else if (p.marginUnit == 16) {
        HtMarginsFromPixels(c.margins, p.marginFlags, p.marginRight, p.marginLeft, p.marginTop, p.marginBottom);
    } else {
        // Returns before the transitions are written, so they keep their earlier values.
        return eng_status::kBadData;
    }
    const int32_t* widths = engine.tables[0].transitionWidths;
    auto transition = [&](int32_t flag, int index) {
        // An unflagged side gets 0 whatever its table width holds.
        return (p.marginFlags & flag) ? HtRoundUpEven(widths[index]) : 0;
    };
    c.transitions.top = transition(kMarginFlagTop, 0);
    c.transitions.bottom = transition(kMarginFlagBottom, 1);
    c.transitions.left = transition(kMarginFlagLeft, 2);
    c.transitions.right = transition(kMarginFlagRight, 3);
    return 0;
}

void HtClearMargins(HalftoneContext& context)
{
    HtClearMarginSet(context.margins);
    HtClearMarginSet(context.transitions);
}

int HtSetRowBounds(HalftoneContext& context)
{
    HtComputeRowBounds(context.band.pageHeight, context.margins, context.transitions, context.rowBounds,
                       context.rowBoundsWork);
    return 0;
}

void HtLayoutZones(HalftoneContext& context)
{
    HtBuildZoneLayout(context.band.pageWidth, context.margins, context.transitions, context.zones);
}
