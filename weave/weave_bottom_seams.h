#pragma once
// The seams at the bottom of a page (weave_bottom_seams.cpp): the hand-over
// from the body to the bottom phase by the pattern tables or by simulation,
// with the mask rotation across it, and the placement of the late phases
// (the tail and the last phase) that take over below.
#include "weave/weave_context.h"

namespace weave {

// The body's next pass starts at `next` and the one after it `following`
// lines further, at or past the bottom's start: hands the page over to the
// bottom phase when its placement reaches every line left (`*handedOver`),
// else leaves the body one more pass. False on a run error.
bool EnterBottom(WeaveContext& ctx, int next, int following, bool* handedOver);
// The first bottom line, from the bottom start on, at which the bottom's
// passes reach the lines the body's next passes would have printed from
// `line` (bottom step s); past the range answers its end + 1.
int FindBottomTransition(WeaveContext& ctx, int line, int s);
// The first advance of the tail from the body's current pass, by the tail's
// end code (or, for -200, its pattern id), with `remaining` lines still
// below the head; -1 for an id the table lacks.
int TailAdvance(WeaveContext& ctx, int remaining);
// Places a late phase at the largest start from `candidate` down to the
// previous pass's line at which it gives every line left its passes; false
// when no start does (the phase before must go on first).
bool PlaceLatePhase(WeaveContext& ctx, int phase, int previousStart, int candidate);

}  // namespace weave
