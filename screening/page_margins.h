#pragma once
// The edge margins, transition widths and row bounds of an engine, set up by
// the last set-up step from the engine parameters and the first table
// descriptor (or cleared when the set-up ends earlier), and the page zone
// layout every band call rebuilds from them.
#include "screening/band_context.h"

int HtCheckMarginFlags(BandScreenEngine& engine);
void HtSetPageHeight(BandScreenEngine& engine);
int HtComputeMargins(BandScreenEngine& engine);
void HtClearMargins(HalftoneContext& context);
int HtSetRowBounds(HalftoneContext& context);
void HtLayoutZones(HalftoneContext& context);
