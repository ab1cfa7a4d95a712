// The remaining raster entry points of the host: the tray description, the
// feature walk, the page-matrix adjustment, the raster line initialisation
// and the empty hooks.
#include <vorne_backend.h>

#include "host/module_state.h"

#include <cstring>

namespace {

constexpr int kMaxFeatureItems = 4096;

// The media matrix [a b c d x y] of a page whose paper is larger than its
// printed size by the MarginMode allowance.
void ScaleToPaper(float* matrix, const HostPageSize& size)
{
    matrix[0] = matrix[0] * size.paperWidth / size.width;
    matrix[3] = matrix[3] * size.paperLength / size.length;
    matrix[4] = 0.0f;
    matrix[5] = 0.0f;
}

}  // namespace

extern "C" {

// One body for every hook the host may call and the module has nothing to
// do in; it is also where the module's trace texts would go.
VB_EXPORT void RIP_BeginPage(void) {}
VB_EXPORT void RIP_ErrorCallBack(void) {}
VB_EXPORT void RIP_OutputCallBack(void) {}
VB_EXPORT void RIP_ParameterMonitor(void) {}
VB_EXPORT void RIP_Progress(void) {}

VB_EXPORT int32_t RIP_GetTrayDetails(Engine* engine, int32_t tray, TrayDetails* out)
{
    if (engine == nullptr || out == nullptr) return 0;
    if (tray > static_cast<int16_t>(engine->inputTrays & 0xFFFF)) return 0;
    vbhost::EngineTable table;
    const auto& store = vbhost::Module().store;
    if (store == nullptr || !store->GetEngineTable(table)) return 0;
    // The size of the largest sheet, as the engine table gives it.
    out->mediaWidth = static_cast<float>(table.mediaWidth);
    out->mediaHeight = static_cast<float>(table.mediaHeight);
    out->mediaName = const_cast<char*>("NormalPaper");
    out->mediaColour = const_cast<char*>("White");
    out->weight = 1.0f;
    return 1;
}

VB_EXPORT int32_t RIP_GetFeatures(void*, PageDeviceRequest* list)
{
    int n = 0;
    for (const PageDeviceRequest* q = list; q != nullptr && n < kMaxFeatureItems; q = q->next) ++n;
    return 0;
}

VB_EXPORT int32_t RIP_GetConfirmation(void* unused, PageDeviceRequest* list) { return RIP_GetFeatures(unused, list); }

VB_EXPORT void RIP_AdjustMatrix(void*, float* matrix, ParamExchange* exchange)
{
    if (matrix == nullptr || exchange == nullptr || exchange->pageSize == nullptr) return;
    const HostPageSize& size = *exchange->pageSize;
    if (static_cast<uint32_t>(size.marginMode) <= 1) return;
    // A page size the geometry never wrote cannot scale the matrix.
    if (!(size.width > 0.0f) || !(size.length > 0.0f)) return;
    ScaleToPaper(matrix, size);
}

VB_EXPORT uint8_t* RIP_InitRaster(Engine* engine, uint8_t** line)
{
    if (line == nullptr) return nullptr;
    uint8_t* p = *line;
    if (engine == nullptr || p == nullptr) return p;
    for (int32_t i = 0; i < engine->pixelWidth; ++i, p += 4) *p = 0xFF;
    return p;
}

}  // extern "C"
