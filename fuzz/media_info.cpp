// The binary model tables of the printer folder: media table, option files,
// paper-size table and engine table, each read from the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/engine_table.h"
#include "host/media_info.h"
#include "host/option_info.h"
#include "host/paper_size_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, data == nullptr ? 0 : size);
    std::vector<vbhost::MediaRecord> media;
    if (vbhost::ReadMediaInfo(bytes, media)) {
        const int count = vbhost::MediaInfoRecordCount(bytes);
        if (count != static_cast<int>(media.size())) __builtin_trap();
    }
    (void)vbhost::ReadOptionInfo(bytes);
    (void)vbhost::ReadPaperSizeTable(bytes);
    for (int k = -1; k < 8; ++k) {
        int32_t width = 0;
        int32_t height = 0;
        vbhost::LookupPaperSizeEntry(bytes, k, &width, &height);
    }
    (void)vbhost::ReadEngineTable(bytes);
    return 0;
}
