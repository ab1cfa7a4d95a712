// A calibration file as the back end checks it before the colour engine
// reads its curves.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/byte_fields.h"
#include "host/calibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, data == nullptr ? 0 : size);
    if (vbhost::CheckCalibrationData(bytes) != vbhost::CalibrationCheck::kOk) return 0;
    // A file that passes holds every curve of its directory: read them all.
    const uint32_t count = vbhost::LoadLe32(bytes.data() + 24);
    unsigned sum = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t offset = vbhost::LoadLe32(bytes.data() + 32 + 8 * k);
        for (uint32_t i = 0; i < 256; ++i) sum += vbhost::LoadLe16(bytes.data() + offset + 2 * i);
    }
    return static_cast<int>(sum & 0);
}
