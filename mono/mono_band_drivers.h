#pragma once
// The five band drivers of the monochrome halftone engine, one per dot depth
// and resolution ratio. Each screens one band call into the eight planes:
// per-call geometry, the line's region and error-row reset, the leading
// partial byte, the grey separation and then the planes in the order 4, 5,
// 6, 0, 1, 2, 7, 3 (planes 4 to 6 by the variant's diffusion slot with
// method 1). Answers 0, 512 or 768.
#include "mono/mono_halftone_records.h"

int MonoDrive1Bit1x1(MonoHalftoneEngine& engine);
int MonoDrive1Bit2x1(MonoHalftoneEngine& engine);
int MonoDrive2Bit1x1(MonoHalftoneEngine& engine);
int MonoDrive2Bit2x1(MonoHalftoneEngine& engine);
int MonoDrive2Bit4x1(MonoHalftoneEngine& engine);
