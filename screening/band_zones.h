#pragma once
// Page zones of the band-screening engine: edge margins and transition widths,
// the row bounds that classify a line as edge, transition or interior, and the
// five spans a line is divided into (left edge, left transition, middle, right
// transition, right edge).
#include <cstdint>

struct MarginSet {
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t left = 0;
};

// {0, top edge end, top transition end, bottom transition start,
//  bottom edge start, page end}
struct RowBounds {
    int32_t b[6] = {0, 0, 0, 0, 0, 0};
};

struct Zone {
    int32_t start = 0;
    int32_t end = 0;  // exclusive
    int32_t width = 0;
    int32_t singleTable = 0;
};

enum ZoneIndex : int { kZoneLeftEdge = 0, kZoneLeftTransition, kZoneMiddle, kZoneRightTransition, kZoneRightEdge };

struct ZoneLayout {
    Zone zone[5];
};

// Line regions; also the index of the dot-level table a line uses.
enum LineRegion : int32_t { kRegionPastEnd = -1, kRegionEdge = 0, kRegionInterior = 1, kRegionTransition = 2 };

inline constexpr int32_t kNoPageEnd = 0x7FFFFFFE;

// Margin flags of EngineParams word 19.
inline constexpr int32_t kMarginFlagRight = 1;
inline constexpr int32_t kMarginFlagLeft = 2;
inline constexpr int32_t kMarginFlagBottom = 4;
inline constexpr int32_t kMarginFlagTop = 8;

int32_t HtRoundUpEven(int64_t value);
int32_t HtMarginToPixels(int32_t value, int32_t resolution);

// words: {top, bottom, left, right} as in EngineParams words 15-18.
void HtMarginsFromUnits(MarginSet& margins, const int32_t words[4], int32_t resolutionX, int32_t resolutionY);
void HtMarginsFromPixels(MarginSet& margins, int32_t flags, int32_t right, int32_t left, int32_t top, int32_t bottom);
int HtCheckMarginsFit(int32_t pageWidth, int32_t pageHeight, const MarginSet& margins);

void HtClearMarginSet(MarginSet& margins);
void HtResetRowBounds(RowBounds& bounds);
// Fills bounds and their working copy, in which overlapping transitions meet
// at their even midpoint.
void HtComputeRowBounds(int32_t pageHeight, const MarginSet& margins, const MarginSet& transitions, RowBounds& bounds,
                        RowBounds& work);
int32_t HtLineZone(int32_t line, const RowBounds& work);

void HtBuildZoneLayout(int32_t pageWidth, const MarginSet& margins, const MarginSet& transitions, ZoneLayout& layout);
void HtEvenZoneWidths(ZoneLayout& zones);
// Clips the page layout to the span [first, end): 0, or 768 when a column of
// the span lies in no zone or the layout cannot be walked within the span.
int HtClipZoneLayout(const ZoneLayout& page, int32_t pageWidth, int32_t first, int32_t end, ZoneLayout& out);
