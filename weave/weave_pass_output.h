#pragma once
// Pass output (weave_pass_output.cpp): when a pass is due and ready, the
// commands of one pass, the release of the slots it completes, margin
// trimming and the dot-column split.
#include <cstdint>

#include "weave/weave_context.h"

namespace weave {

LineSlot* GetFreeSlot(WeaveContext& ctx, int line, bool mayOutput);
// With a spill file: whether one more pass can go out before `line` takes a
// slot (its lines are all stored); false with error 10 when a step does not
// resolve.
bool PassFits(WeaveContext& ctx, int line, bool* fits);
bool OutputNextPass(WeaveContext& ctx);
bool AllSlotsComplete(WeaveContext& ctx);
bool EntryPrintsPlane(const WeaveContext& ctx, const PassEntry& entry, int plane);
int TrimMargins(WeaveContext& ctx, int plane, int* startDots);
bool ChooseCompression(WeaveContext& ctx, int plane, int* startDots);
bool SplitColumns(const uint8_t* source, uint8_t* dest, uint16_t mask, unsigned* count, const PhaseParams& phase,
                  int bitsPerPixel);
int PhaseColumnOffset(int maskKind, int columnPhases, uint16_t mask);

}  // namespace weave
