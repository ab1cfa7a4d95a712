// The compensation context of the LUT colour engine: opening the kind the
// options ask for, feeding it chunks and releasing it.
#include "engine/compensation.h"

#include "engine/colour_lut_files.h"
#include "engine/drop_weight.h"
#include "engine/engine_status.h"
#include "engine/head_id_compensation.h"
#include "engine/lut_colour_engine.h"

namespace {

using namespace eng_status;

}  // namespace

// Opens one of two compensation kinds, feeds it chunks and releases it, with ctx->type deciding
// where each chunk goes. The open reports the first request, and an init step hands back the
// following one in *next, with -1 once nothing more is wanted. Failed opens and failed steps both
// go through CcCompensationClose, so the caller is left with a null pointer and has nothing to
// release.
int CcCompensationOpen(LutColorEngine& engine, const ColorParams& cp, const EngineParams&, int32_t* firstRequest,
                       CompensationContext** out)
{
    *out = nullptr;
    *firstRequest = -1;
    EngBlock block = nullptr;
    CompensationContext* ctx = nullptr;
    if (EngAllocRecord(block, ctx) != kOk) return kBadParam;
    // The container keeps its own block handle, which lets CcCompensationClose free it from the
    // pointer alone.
    ctx->ownBlock = block;
    int status = kOk;
    if (EngFindOption(cp.optionList, eng_option::kLinearisationParams)) {
        ctx->type = kCompensationDropWeight;
        status = CcDropWeightOpen(engine, firstRequest, &ctx->dropWeight);
    } else {
        ctx->type = kCompensationHeadId;
        status = CcHeadIdOpen(engine, firstRequest, &ctx->headId);
    }
    if (status != kOk) {
        (void)CcCompensationClose(ctx);
        *firstRequest = -1;
        return kBadParam;
    }
    *out = ctx;
    return kOk;
}

int CcCompensationInitStep(CompensationContext*& ctx, std::span<const uint8_t> chunk, int32_t* next)
{
    *next = -1;
    if (!ctx || chunk.empty()) {
        (void)CcCompensationClose(ctx);
        ctx = nullptr;
        return kBadParam;
    }
    int status = kOk;
    switch (ctx->type) {
    case kCompensationNone: return kOk;
    case kCompensationHeadId: status = ctx->headId ? CcHeadIdInitStep(*ctx->headId, chunk, next) : kBadParam; break;
    case kCompensationDropWeight:
        status = ctx->dropWeight ? CcDropWeightInitStep(*ctx->dropWeight, next, chunk) : kBadParam;
        if (status != kOk) status = kBadData;
        break;
    default: status = kBadParam; break;
    }
    if (status != kOk) {
        *next = -1;
        (void)CcCompensationClose(ctx);
        // ctx refers to the caller's pointer, so clearing it keeps a later call off the freed
        // record.
        ctx = nullptr;
    }
    return status;
}

int CcCompensationClose(CompensationContext* ctx)
{
    if (!ctx) return kOk;
    EngFirstError first;
    first.Note(CcHeadIdClose(ctx->headId));
    first.Note(CcDropWeightClose(ctx->dropWeight));
    // The handle is copied out because it lives in the record that the next line frees.
    EngBlock own = ctx->ownBlock;
    first.Note(CcReleaseBlock(own));
    return first.Status();
}
