#pragma once
// The compensation step of the LUT colour engine, after the colour LUT: a
// CompensationContext of one of two kinds, chosen by option 514.
//  - Head-ID rank compensation (type 1): the printer's head IDs (option
//    512) against reference IDs of the data set, each difference a rank, each
//    rank a 256-entry correction curve applied to the grid and to the
//    descriptor's 1-D curve record.
//  - Drop-weight linearisation (type 2): the printer's ranks per head,
//    nozzle row and dot size (option 514) give drop weights, from which one
//    linearisation curve per channel goes into the descriptor's CurveSet.
// The context asks for its chunks one by one like the engine it belongs to.
#include <cstdint>
#include <span>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"

struct LutColorEngine;
struct HeadIdContext;      // engine/head_id_compensation.h
struct DropWeightContext;  // engine/drop_weight.h

enum CompensationType : int32_t {
    kCompensationNone = 0,
    kCompensationHeadId = 1,
    kCompensationDropWeight = 2,
};

struct CompensationContext {
    EngBlock ownBlock;
    int32_t type;
    HeadIdContext* headId;
    DropWeightContext* dropWeight;
};

// Opens the context for the engine: type 2 when option 514 is present, else
// type 1. firstRequest -1 means there is nothing to compensate. Answers 0,
// or 512 when the type cannot be opened (nothing stays allocated).
int CcCompensationOpen(LutColorEngine& engine, const ColorParams& colorParams, const EngineParams& engineParams,
                       int32_t* firstRequest, CompensationContext** context);
// Feeds one chunk. An empty chunk answers 512; an error of a type answers
// its status (every drop-weight failure as 768). On any failure the context
// is released and *context becomes null. next -1: the step is finished.
int CcCompensationInitStep(CompensationContext*& context, std::span<const uint8_t> chunk, int32_t* next);
// Releases the type's context and the container: 0, 259 or 260. Null answers 0.
int CcCompensationClose(CompensationContext* context);
