#pragma once
// The pass assignment (weave_pass_assignment.cpp): which stored line each
// nozzle of the current pass prints and with which column mask.
#include <cstdint>

#include "weave/weave_context.h"

namespace weave {

// The column-mask tables of mask kinds 2 (also 1) and 4: finds `mask` in any
// column of a row and answers the row's member in `column` (0 low half,
// 1 full, 2 high half); false, with the mask unchanged, when no row holds it.
bool ColumnMaskLookup(int maskKind, uint16_t mask, int column, uint16_t* out);
// Fills the pass list for the pass at the current start.
bool NextPass(WeaveContext& ctx);

}  // namespace weave
