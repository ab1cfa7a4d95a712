#pragma once
// The pass advance (weave_pass_advance.cpp): the first pass of a page, the
// step to the next pass within a phase and from one phase to the next, and
// the band window moving down the page.
#include <cstdint>

#include "weave/weave_context.h"

namespace weave {

bool FirstPass(WeaveContext& ctx);
// Moves the band window down until it reaches `end`; false when the line
// numbers would leave their range.
bool AdvanceBandWindow(WeaveContext& ctx, int64_t end);
bool AdvancePass(WeaveContext& ctx);

}  // namespace weave
