#include "screening/band_zones.h"

#include <algorithm>
#include <limits>

#include "engine/engine_status.h"

namespace {

int32_t ClampToInt32(int64_t v)
{
    // Margins and bounds stay even; the largest even int32 is the cap.
    constexpr int64_t hi = std::numeric_limits<int32_t>::max() - 1;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

int32_t HtRoundUpEven(int64_t value)
{
    // Rounds toward +infinity to the next even value (also for negatives).
    return ClampToInt32((value + 1) & ~int64_t{1});
}

int32_t HtMarginToPixels(int32_t value, int32_t resolution)
{
    if (value < 0) return 0;
    // The words count in 1/25 inch.
    return HtRoundUpEven(int64_t{value} * resolution / 25);
}

void HtMarginsFromUnits(MarginSet& margins, const int32_t words[4], int32_t resolutionX, int32_t resolutionY)
{
    margins.top = HtMarginToPixels(words[0], resolutionY);
    margins.bottom = HtMarginToPixels(words[1], resolutionY);
    margins.left = HtMarginToPixels(words[2], resolutionX);
    margins.right = HtMarginToPixels(words[3], resolutionX);
}

void HtMarginsFromPixels(MarginSet& margins, int32_t flags, int32_t right, int32_t left, int32_t top, int32_t bottom)
{
    auto side = [flags](int32_t flag, int32_t v) { return (flags & flag) && v > 0 ? HtRoundUpEven(v) : 0; };
    margins.right = side(kMarginFlagRight, right);
    margins.left = side(kMarginFlagLeft, left);
    margins.top = side(kMarginFlagTop, top);
    margins.bottom = side(kMarginFlagBottom, bottom);
}

int HtCheckMarginsFit(int32_t pageWidth, int32_t pageHeight, const MarginSet& margins)
{
    if (int64_t{margins.left} + margins.right > pageWidth) return eng_status::kBadParam;
    if (int64_t{margins.top} + margins.bottom > pageHeight) return eng_status::kBadParam;
    return 0;
}

void HtClearMarginSet(MarginSet& margins) { margins = MarginSet{}; }

void HtResetRowBounds(RowBounds& bounds) { bounds = RowBounds{{0, 0, 0, kNoPageEnd, kNoPageEnd, kNoPageEnd}}; }

void HtComputeRowBounds(int32_t pageHeight, const MarginSet& margins, const MarginSet& transitions, RowBounds& bounds,
                        RowBounds& work)
{
    const int64_t h = HtRoundUpEven(pageHeight);
    bounds.b[0] = 0;
    bounds.b[1] = margins.top;
    bounds.b[2] = ClampToInt32(int64_t{margins.top} + transitions.top);
    bounds.b[3] = ClampToInt32(h - margins.bottom - transitions.bottom);
    bounds.b[4] = ClampToInt32(h - margins.bottom);
    bounds.b[5] = static_cast<int32_t>(h);
    work = bounds;
    if (work.b[3] < work.b[2]) {
        const int32_t m = HtRoundUpEven((int64_t{work.b[2]} + work.b[3]) / 2);
        work.b[2] = m;
        work.b[3] = m;
    }
}

int32_t HtLineZone(int32_t line, const RowBounds& work)
{
    if (line < work.b[1]) return kRegionEdge;
    if (line < work.b[2]) return kRegionTransition;
    if (line < work.b[3]) return kRegionInterior;
    if (line < work.b[4]) return kRegionTransition;
    if (line < work.b[5]) return kRegionEdge;
    return kRegionPastEnd;
}

void HtBuildZoneLayout(int32_t pageWidth, const MarginSet& margins, const MarginSet& transitions, ZoneLayout& layout)
{
    const int64_t w = HtRoundUpEven(pageWidth);
    const int64_t l = margins.left;
    const int64_t r = margins.right;
    const int64_t lt = transitions.left;
    const int64_t rt = transitions.right;
    auto zone = [](int64_t start, int64_t end, int64_t width, int32_t single) {
        return Zone{ClampToInt32(start), ClampToInt32(end), ClampToInt32(width), single};
    };
    layout.zone[kZoneLeftEdge] = zone(0, l, l, 1);
    layout.zone[kZoneLeftTransition] = zone(l, l + lt, lt, 0);
    layout.zone[kZoneRightTransition] = zone(w - r - rt, w - r, rt, 0);
    layout.zone[kZoneRightEdge] = zone(w - r, w, r, 1);
    const int64_t midStart = l + lt;
    const int64_t midEnd = w - r - rt;
    layout.zone[kZoneMiddle] = midEnd < midStart ? Zone{0, 0, 0, 1} : zone(midStart, midEnd, midEnd - midStart, 1);
}

void HtEvenZoneWidths(ZoneLayout& zones)
{
    for (int z = 0; z < 5; ++z) {
        if (((zones.zone[z].end - zones.zone[z].start) & 1) == 0) continue;
        zones.zone[z].end += 1;
        for (int later = z + 1; later < 5; ++later) {
            Zone& next = zones.zone[later];
            if (next.start != next.end) {
                next.start += 1;
                next.end += 1;
            }
        }
    }
}

namespace {

// Step 3 of the clip: the zone that holds the first column starts there, the
// zones before it are emptied.
bool ClipStart(ZoneLayout& out, int32_t first, int32_t end, int32_t evenWidth)
{
    for (int z = 0; z < 5; ++z) {
        if (out.zone[z].start <= first && first < out.zone[z].end) {
            for (int before = 0; before < z; ++before) out.zone[before].start = out.zone[before].end = 0;
            out.zone[z].start = first;
            return true;
        }
    }
    if (first != evenWidth) return false;
    for (auto& zone : out.zone) zone.start = end;
    return true;
}

// Step 4: the first zone of the unclipped copy that holds the end column ends
// there, the zones after it are emptied.
bool ClipEnd(ZoneLayout& out, const ZoneLayout& copy, int32_t end)
{
    for (int z = 0; z < 5; ++z) {
        if (copy.zone[z].start < end && end <= copy.zone[z].end) {
            out.zone[z].end = end;
            for (int after = z + 1; after < 5; ++after) out.zone[after].start = out.zone[after].end = 0;
            return true;
        }
    }
    if (end != 0) return false;
    for (auto& zone : out.zone) zone.start = zone.end = 0;
    return true;
}

// The screeners walk the clipped zones block by block and expect exactly the
// blocks of the span: the walked zones must follow one another from the first
// column and end at most one column past the end column. Layouts built from
// sane margins always do; this catches transition widths that overlap the
// page so badly that a zone would run outside the span.
bool WalkFitsSpan(ZoneLayout& zones, int32_t first, int32_t end)
{
    const int64_t limit = first + int64_t{HtRoundUpEven(int64_t{end} - first)};
    int64_t at = first;
    Zone* last = nullptr;
    for (auto& zone : zones.zone) {
        if (zone.start >= zone.end) continue;
        if (zone.start != at || (zone.singleTable == 0 && zone.width <= 0)) return false;
        at = zone.end;
        last = &zone;
    }
    if (last == nullptr) return true;
    // The even-width step moves later zones right by one column per odd zone
    // before them; a span that starts and ends on odd columns would then walk
    // one block more than the separator made. Its last block ends at limit.
    if (at > limit) last->end = static_cast<int32_t>(limit);
    return last->end > last->start;
}

}  // namespace

int HtClipZoneLayout(const ZoneLayout& page, int32_t pageWidth, int32_t first, int32_t end, ZoneLayout& out)
{
    ZoneLayout copy = page;
    Zone& left = copy.zone[kZoneLeftTransition];
    Zone& right = copy.zone[kZoneRightTransition];
    if (right.start < left.end) {
        const int32_t m = HtRoundUpEven((int64_t{right.start} + left.end) / 2);
        left.end = m;
        right.start = m;
    }
    out = copy;
    if (!ClipStart(out, first, end, HtRoundUpEven(pageWidth))) return eng_status::kBadData;
    if (!ClipEnd(out, copy, end)) return eng_status::kBadData;
    HtEvenZoneWidths(out);
    if (!WalkFitsSpan(out, first, end)) return eng_status::kBadData;
    return 0;
}
