#pragma once
// Toning and the total-ink limit of the monochrome colour engine. Toning
// tints the grey-to-ink table by a point in a disc of radius 75: three
// weights, each mapped through a piecewise-linear curve of the "ctcn"
// block, scale inks 1 and 4, inks 2 and 5, and ink 3. The limit then scales
// the same five inks down until no level carries more ink than allowed.
// Inks 0, 7 and 11 are never changed.
#include <cstdint>
#include <span>

#include "mono/mono_colour_records.h"

// The three weights of a toning point, each within -75..75.
void MonoToningWeights(std::int32_t toningX, std::int32_t toningY, double out[3]);

// 0; 512 for a weight outside its range; 768 for a weight type other than
// 1 or 2, a negative factor, a zero-width curve segment, or a missing ink
// column of inks 1 to 5. Products are truncated and saturate at 65535.
int MonoApplyToning(const double weights[3], MonoInkDescriptor& d);

// Scales inks 1 to 5 until the heaviest level's total is within limit (or a
// pass changes nothing): 0, or 768 when a column of inks 1 to 5 is missing.
int MonoLimitTotalInk(MonoInkDescriptor& d, std::int32_t limit);

// The limit the set-up uses: fullScale x inkd[12] / 255, truncated.
std::int32_t MonoTotalInkLimit(const MonoInkDescriptor& d);

// Column of an ink id: the first j < 8 with inkIds[j] == id, or -1.
int MonoFindInkSlot(std::span<const std::int32_t, kMonoInks> inkIds, std::int32_t id);
