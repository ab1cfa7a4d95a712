/*
 * Opens a screening engine behind a handle and passes set-up chunks, band calls and the final
 * disposal on to it through a table of function pointers. HtCreate picks the table from the first
 * colour interface and the ink set, then keeps it in the handle beside the engine pointer that the
 * table's create call fills in. Later calls go through that stored table, so the choice is made
 * once per handle. Callers create first, feed the chunks the engine asks for, run bands and
 * dispose last.
 */
#include "engine/halftone_facade.h"

#include "engine/engine_status.h"
#include "engine/facade_handle.h"
#include "engine/packed_chunk.h"

namespace {

// The first interface of kind 1 selects the monochrome engine; otherwise the
// ink set: 0 and 5 the row error-diffusion engine, any other the band engine.
std::int32_t ChooseHalftoneKind(const EngineParams& params, const ColorInterface& first)
{
    if (first.kind == kColorKindMono) return kHalftoneKindMono;
    if (params.inkSetType != 0 && params.inkSetType != 5) return kHalftoneKindBand;
    return kHalftoneKindRow;
}

const HtEngineOps* OpsForKind(const HtEngineSet& engines, std::int32_t kind)
{
    switch (kind) {
    case kHalftoneKindBand: return engines.band;
    case kHalftoneKindMono: return engines.mono;
    default: return engines.row;
    }
}

bool Usable(const HtHandle* handle) { return handle != nullptr && handle->ops != nullptr; }

}  // namespace

int HtCreate(const HtEngineSet& engines, const EngineParams* params, const ColorInterfaceList* colorInterfaces,
             std::int32_t reserved, std::int32_t* firstRequest, HtHandle** out)
{
    if (out == nullptr) return eng_status::kBadParam;
    *out = nullptr;
    if (colorInterfaces == nullptr || colorInterfaces->first == nullptr) return eng_status::kBadParam;
    if (params == nullptr || firstRequest == nullptr) return eng_status::kBadParam;

    const std::int32_t kind = ChooseHalftoneKind(*params, *colorInterfaces->first);
    const HtEngineOps* ops = OpsForKind(engines, kind);
    // A null table means the host did not supply this engine, so the call ends before a handle is
    // allocated.
    if (ops == nullptr || ops->create == nullptr) return eng_status::kBadParam;

    HtHandle* handle = nullptr;
    if (const int status = facade_detail::AllocHandle(&handle); status != 0) return status;
    handle->kind = kind;
    handle->ops = ops;

    const ColorInterface* second = colorInterfaces->second;
    const HtConverterPair converters{colorInterfaces->first->converter,
                                     second != nullptr ? second->converter : nullptr};
    const int status = ops->create(params, converters, reserved, firstRequest, &handle->engine);
    if (status != 0) {
        // The engine's dispose is not called after a failed create, so create has to clean up
        // after itself. The status of the release is dropped in favour of the engine's.
        facade_detail::ReleaseHandle(handle);
        return status;
    }
    *out = handle;
    return eng_status::kOk;
}

int HtInitStep(HtHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest)
{
    if (!Usable(handle) || nextRequest == nullptr) return eng_status::kBadParam;
    return handle->ops->initStep(handle->engine, chunk, nextRequest);
}

int HtFeedChunk(HtHandle* handle, std::span<const std::uint8_t> chunk, std::int32_t* nextRequest)
{
    // The handle is checked inside HtInitStep, hence after the unpacking. The unpacked bytes are
    // handed on for the length of that call.
    return EngWithUnpackedChunk(
        chunk, [&](std::span<const std::uint8_t> usable) { return HtInitStep(handle, usable, nextRequest); });
}

int HtProcessBand(HtHandle* handle, const std::uint8_t* const* inputRows, std::uint8_t* const* outputPlanes,
                  std::int32_t outputStride, std::int32_t pixelPhase, std::int32_t width, std::int32_t startColumn,
                  std::int32_t rowsPerCall, std::int32_t line, std::int32_t reserved1, std::int32_t reserved2)
{
    if (!Usable(handle)) return eng_status::kBadParam;
    return handle->ops->processBand(handle->engine, inputRows, outputPlanes, outputStride, pixelPhase, width,
                                    startColumn, rowsPerCall, line, reserved1, reserved2);
}

int HtDispose(HtHandle* handle)
{
    if (handle == nullptr) return eng_status::kBadParam;
    EngFirstError first;
    // The engine goes before the handle that holds its pointer, and a failed dispose does not stop
    // the release of the handle.
    if (handle->ops != nullptr) first.Note(handle->ops->dispose(handle->engine));
    first.Note(facade_detail::ReleaseHandle(handle));
    return first.Status();
}
