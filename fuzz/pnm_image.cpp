// The reference host's image reader (P5, P6 and P7 files): a read that
// succeeds holds exactly the samples its header promises.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/refhost/pnm_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const refhost::PnmResult r = refhost::ReadPnm(std::span<const uint8_t>(data, data == nullptr ? 0 : size));
    if (r.ok) {
        const refhost::RasterImage& image = r.image;
        if (image.width <= 0 || image.height <= 0 || image.width > refhost::kMaxImageSide ||
            image.height > refhost::kMaxImageSide)
            __builtin_trap();
        if (image.samples.size() != image.RowBytes() * static_cast<std::size_t>(image.height)) __builtin_trap();
    }
    return 0;
}
