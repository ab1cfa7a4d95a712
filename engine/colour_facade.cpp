/*
 * Puts two colour engines behind one handle: CcCreate picks the engine by colour mode, and the
 * later calls reach it through the operation table kept in the handle's interface. After CcCreate,
 * chunks go in through CcFeedChunk or CcInitStep, each answering the next request; CcGetInterface
 * then fetches the converter that CcSetGains needs. CcDispose ends the handle.
 */
#include "engine/colour_facade.h"

#include "engine/engine_status.h"
#include "engine/facade_handle.h"
#include "engine/packed_chunk.h"

namespace {

inline constexpr std::int32_t kMonoColorMode = 7;

// Null for a null handle as well as for one without a table, so callers need a single test.
const CcEngineOps* OpsOf(const CcHandle* handle) { return handle != nullptr ? handle->iface.ops : nullptr; }

}  // namespace

int CcCreate(const CcEngineSet& engines, const ColorParams* colorParams, const EngineParams* engineParams,
             std::int32_t reserved, std::int32_t* firstRequest, CcHandle** out)
{
    if (out == nullptr) return eng_status::kBadParam;
    *out = nullptr;
    if (colorParams == nullptr || engineParams == nullptr || firstRequest == nullptr) {
        return eng_status::kBadParam;
    }
    const std::int32_t kind = colorParams->colorMode == kMonoColorMode ? kColorKindMono : kColorKindLut;
    const CcEngineOps* ops = kind == kColorKindMono ? engines.mono : engines.lut;
    // Only create is tested here. initStep and dispose are later called unchecked, so a table must
    // supply them; getConverter and setGains may be null.
    if (ops == nullptr || ops->create == nullptr) return eng_status::kBadParam;

    CcHandle* handle = nullptr;
    if (const int status = facade_detail::AllocHandle(&handle); status != 0) return status;
    handle->iface.kind = kind;
    // The table is kept by pointer and must outlive the handle.
    handle->iface.ops = ops;

    const int status = ops->create(colorParams, engineParams, reserved, firstRequest, &handle->engine);
    if (status != 0) {
        // The engine's dispose is not called here, so a create that fails has to clean up after
        // itself.
        facade_detail::ReleaseHandle(handle);
        return status;
    }
    *out = handle;
    return eng_status::kOk;
}

int CcInitStep(CcHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest)
{
    const CcEngineOps* ops = OpsOf(handle);
    if (ops == nullptr || nextRequest == nullptr) return eng_status::kBadParam;
    return ops->initStep(handle->engine, chunk, nextRequest);
}

int CcFeedChunk(CcHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest)
{
    return EngWithUnpackedChunk(
        chunk, [&](std::span<const std::uint8_t> usable) { return CcInitStep(handle, usable, nextRequest); });
}

ColorInterface* CcGetInterface(CcHandle* handle)
{
    const CcEngineOps* ops = OpsOf(handle);
    if (ops == nullptr) return nullptr;
    // Fetched anew on each call. The interface returned lies inside the handle and must not be
    // used after CcDispose.
    handle->iface.converter = ops->getConverter != nullptr ? ops->getConverter(handle->engine) : nullptr;
    return &handle->iface;
}

int CcSetGains(ColorInterface* iface, float g0, float g1, float g2, float g3)
{
    if (iface == nullptr || iface->kind == kColorKindMono) return eng_status::kOk;
    // The converter is null until CcGetInterface has fetched it; gains set before that are
    // dropped, still with 0.
    if (iface->ops == nullptr || iface->ops->setGains == nullptr || iface->converter == nullptr) {
        return eng_status::kOk;
    }
    iface->ops->setGains(iface->converter, g0, g1, g2, g3);
    return eng_status::kOk;
}

int CcDispose(CcHandle* handle)
{
    if (handle == nullptr) return eng_status::kBadParam;
    EngFirstError first;
    const CcEngineOps* ops = OpsOf(handle);
    // The engine goes first, as its pointer is in the handle. The handle is released even when the
    // engine's dispose fails.
    if (ops != nullptr) first.Note(ops->dispose(handle->engine));
    first.Note(facade_detail::ReleaseHandle(handle));
    return first.Status();
}
