#pragma once
// The phase set-up (weave_phase_setup.cpp): the start, pass count, limits
// and reference phase of every phase of a page, from the pattern and the
// page length, with the seam from the top phase to the body.
#include "weave/weave_context.h"

namespace weave {

bool SetupPhases(WeaveContext& ctx);

}  // namespace weave
