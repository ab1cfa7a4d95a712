#pragma once
// Monochrome halftone engine: halftone kind 2 of the halftone facade. It
// screens pairs of raster lines of 32-bit pixels into eight planes of one-
// or two-bit dots through the monochrome colour engine's packed grey-to-ink
// table. Created on that engine's MonoInkDescriptor, set up from its chunks,
// and disposed before the colour engine whose table it reads.
#include <cstdint>
#include <span>

#include "engine/engine_params.h"
#include "mono/mono_halftone_records.h"

struct HtEngineOps;

int MonoHalftoneCreate(const EngineParams* params, HtConverterPair converters, int32_t reserved, int32_t* firstRequest,
                       void** engine);
int MonoHalftoneInitStep(void* engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
int MonoHalftoneProcessBand(void* engine, const uint8_t* const* inputRows, uint8_t* const* outputLines,
                            int32_t planeStride, int32_t bitOffset, int32_t pixelCount, int32_t startX,
                            int32_t lineCount, int32_t line);
int MonoHalftoneDispose(void* engine);

int32_t MonoResolutionRatio(int32_t horizontal, int32_t vertical);
// 0, or 512 for a call the engine cannot run.
int MonoHalftoneCheckParams(const MonoHalftoneEngine& engine);

// The operation table the host hands to the halftone facade for kind 2.
const HtEngineOps* HtMonoEngineOps();
