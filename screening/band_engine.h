#pragma once
// The band-screening engine's front: create, set-up step, band call and
// dispose as the halftone facade calls them, the parameter check of every
// band call and the dispatch to the variant groups.
#include <cstdint>
#include <span>

#include "engine/halftone_facade.h"
#include "screening/band_context.h"

int HtBandCreate(const EngineParams* params, HtConverterPair tables, int32_t reserved, int32_t* firstRequest,
                 BandScreenEngine** out);
int HtBandInitStep(BandScreenEngine* engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
int HtBandProcess(BandScreenEngine* engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes,
                  int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t reserved1, int32_t reserved2);
int HtBandDispose(BandScreenEngine* engine);

// Internal operations, exposed for the tests.
int HtBandCheckOpen(const EngineParams& params);
int32_t HtBandVariant(int32_t dotBits);
int HtBandCheckParams(const BandScreenEngine& engine);
int HtBandDispatch(BandScreenEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes,
                   int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                   int32_t line);

// The entry the host side installs in the halftone facade's engine set for
// halftone kind 1.
const HtEngineOps* HtBandEngineOps();
