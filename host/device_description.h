#pragma once
// The device description the module fills for the host at start: device kind,
// names, the supported page-device keys, the raster description Engine (from
// the engine table) and the callback table of entry points.
#include <vorne_backend.h>

#include "host/param_exchange.h"
#include "host/print_stages.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vbhost {

// Module buffers the description points into; they live from start to end.
struct DeviceDescriptionState {
    std::array<char, 260> modelName{};
    std::array<char, 256> secondName{};
    std::array<char, 256> table5001Text{};  // checked for presence only
    std::unique_ptr<OcaConfiguration> oca;
};

// Bytes of one raster row the host writes: 8-bit colour rounds the pixel
// width up to a multiple of 8, other depths round the row to whole 32-bit
// words (at least one); four bytes a pixel for RGB and CMYK. -1 when the row
// would not fit a 32-bit count or the width is negative.
int32_t ComputeByteWidth(int32_t bitsPerColor, int32_t pixelWidth, int32_t colorModel);

// The null-terminated list of the 21 page-device keys the module handles.
char** BuildSupportedKeyList();

// Fills *d; 0, -1 (model or second name missing from string table 5000),
// -11002 (string 4 of table 5001 missing) or -11003 (engine table missing or
// unusable).
int InitDeviceDescription(DeviceDescription* d, int32_t copiesSwitch, const JobStore& store, DataLocator& locator,
                          ExchangeRecords& records, DeviceDescriptionState& state);

}  // namespace vbhost
