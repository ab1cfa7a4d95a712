#pragma once
// Halftone facade: opens a screening engine behind an HtHandle, feeds it its
// data chunks and runs its band call. The engines live in other libraries
// (screening/, mono/); the facade reaches them through the operation tables
// of an HtEngineSet that the host side assembles, so the engine library does
// not link against them. A kind whose table is missing is an unsupported
// combination (512).
#include <cstdint>
#include <span>

#include "engine/engine_params.h"

// The operations of one screening engine. The chunk is valid only during the
// call; the engine copies what it keeps.
struct HtEngineOps {
    int (*create)(const EngineParams* params, HtConverterPair converters, std::int32_t reserved,
                  std::int32_t* firstRequest, void** engine);
    int (*initStep)(void* engine, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
    int (*processBand)(void* engine, const std::uint8_t* const* inputRows, std::uint8_t* const* outputPlanes,
                       std::int32_t outputStride, std::int32_t pixelPhase, std::int32_t width, std::int32_t startColumn,
                       std::int32_t rowsPerCall, std::int32_t line, std::int32_t reserved1, std::int32_t reserved2);
    int (*dispose)(void* engine);
};

// One table per halftone kind; null where the engine is not available.
struct HtEngineSet {
    const HtEngineOps* row;   // kind 0: row error diffusion
    const HtEngineOps* band;  // kind 1: band screening
    const HtEngineOps* mono;  // kind 2: monochrome halftone
};

// Opens a screening engine. *out is null unless the answer is 0; on success
// *firstRequest is the id of the first chunk the engine wants.
int HtCreate(const HtEngineSet& engines, const EngineParams* params, const ColorInterfaceList* colorInterfaces,
             std::int32_t reserved, std::int32_t* firstRequest, HtHandle** out);
// One set-up step on an unpacked chunk; *nextRequest is the next id or -1.
int HtInitStep(HtHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
// Unpacks the chunk when packed, then runs HtInitStep on the result.
int HtFeedChunk(HtHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
// The band call; the ten values go to the engine unchanged.
int HtProcessBand(HtHandle* handle, const std::uint8_t* const* inputRows, std::uint8_t* const* outputPlanes,
                  std::int32_t outputStride, std::int32_t pixelPhase, std::int32_t width, std::int32_t startColumn,
                  std::int32_t rowsPerCall, std::int32_t line, std::int32_t reserved1, std::int32_t reserved2);
// Disposes the engine and releases the handle; answers the first failure.
int HtDispose(HtHandle* handle);
