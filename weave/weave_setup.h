#pragma once
// The weave set-up from the parameter files (weave_setup.cpp): print
// parameters, printer-mode flags, the pattern, the head-row offsets and the
// dot-split tables.
#include "weave/weave_context.h"

namespace weave {

bool LoadPrintParams(WeaveContext& ctx);
bool LoadModeFlags(WeaveContext& ctx);
bool SelectPattern(WeaveContext& ctx);
bool LoadHeadRowOffsets(WeaveContext& ctx);
bool LoadDotTables(WeaveContext& ctx);
bool BuildDotTables(const ParamValues& file, PhaseParams& phase, int bitsPerPixel);
bool RemapPatternId(WeaveContext& ctx, int file, int id, int* out);

}  // namespace weave
