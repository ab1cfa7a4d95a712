#pragma once
// Colour facade: opens the LUT colour engine (colour kind 0) or the
// monochrome colour engine (colour kind 1) behind a CcHandle, feeds it its
// data chunks and hands its converter to the halftone facade. The engines
// are reached through the operation tables of a CcEngineSet that the host
// side assembles; a kind whose table is missing answers 512.
#include <cstdint>
#include <span>

#include "engine/engine_params.h"

struct CcEngineOps {
    int (*create)(const ColorParams* colorParams, const EngineParams* engineParams, std::int32_t reserved,
                  std::int32_t* firstRequest, void** engine);
    int (*initStep)(void* engine, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
    // The engine's converter (TableDescriptor or monochrome ink descriptor).
    void* (*getConverter)(void* engine);
    // Stores four gains in the converter; null when the engine takes none.
    int (*setGains)(void* converter, float g0, float g1, float g2, float g3);
    int (*dispose)(void* engine);
};

struct CcEngineSet {
    const CcEngineOps* lut;   // kind 0
    const CcEngineOps* mono;  // kind 1
};

// Opens a colour engine; *out is null unless the answer is 0.
int CcCreate(const CcEngineSet& engines, const ColorParams* colorParams, const EngineParams* engineParams,
             std::int32_t reserved, std::int32_t* firstRequest, CcHandle** out);
int CcInitStep(CcHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
// Unpacks the chunk when packed, then runs CcInitStep on the result.
int CcFeedChunk(CcHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest);
// Refreshes and answers the handle's interface; null for a null handle.
ColorInterface* CcGetInterface(CcHandle* handle);
// Always 0; kind 0 stores the gains in its converter, kind 1 and a null
// interface change nothing.
int CcSetGains(ColorInterface* iface, float g0, float g1, float g2, float g3);
int CcDispose(CcHandle* handle);
