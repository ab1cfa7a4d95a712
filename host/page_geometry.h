#pragma once
// The page geometry of a page-device set with a PageSize: the media's
// orientation, the margins, the raster size in pixels and bytes, and the
// HostPageSize of the exchange.
#include <vorne_backend.h>

#include "host/engine_table.h"
#include "host/job_trailer.h"

#include <cstdint>

namespace vbhost {

// Chooses how the media {w, h} lies for the raster (limit: the printable
// width in 1/720 inch; rx, ry: the table's resolutions): writes the media
// size into the Engine and back into size, with longEdgeScan and
// originLeadingEdge.
void ChooseOrientation(Engine& engine, float size[2], int32_t tableResX, int32_t tableResY, float limit,
                       int32_t orientation);

// Raster bytes a row: with 8 bits per colour the pixel width rounded up to a
// multiple of 8 and at least 32, otherwise whole 32-bit words of at least 32
// bits; four bytes a pixel for RGB and CMYK. -1 when it does not fit.
int32_t PageByteWidth(int32_t bitsPerColor, int32_t pixelWidth, int32_t colorModel);

// Works out the geometry of a page of width x height points in the
// orientation asked for, from the engine table (a copy, with this call's
// mirror and negative toggles) and the job parameters. Answers false, with
// the Engine and the HostPageSize untouched, when the result is no usable
// raster: a resolution that is not positive, a size that is not finite, or
// margins that leave no pixel of the page.
bool ComputePageGeometry(const PageSetupContext& context, Engine& engine, float width, float height,
                         int32_t orientation, const EngineTable& table, ParamExchange* exchange);

}  // namespace vbhost
