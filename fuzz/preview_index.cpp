// The preview index "PrevInfo.DAT" as the preview viewer reads it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/preview_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, data == nullptr ? 0 : size);
    const auto pages = vbhost::ReadPreviewIndex(bytes);
    if (pages) {
        // What was read is written and read back the same.
        const auto again = vbhost::ReadPreviewIndex(vbhost::WritePreviewIndex(*pages));
        if (!again || *again != *pages) __builtin_trap();
    }
    return 0;
}
