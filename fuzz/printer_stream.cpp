// The virtual printer's side of the byte stream: the job frame, remote mode,
// page set-up, raster commands and form feeds, fed in pieces whose sizes the
// input's first byte chooses, as bytes arrive from a socket.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/vprinter/stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0) return 0;
    const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    int pages = 0;
    vprinter::StreamParser parser([&](const vprinter::PageSummary&, const vprinter::PagePlanes&) { ++pages; });
    bool fed = true;
    for (size_t at = 1; fed && at < size; at += piece)
        fed = parser.Feed(std::span<const uint8_t>(data + at, std::min(piece, size - at)));
    if (fed) (void)parser.Finish();
    if (pages != parser.pages()) __builtin_trap();
    return 0;
}
