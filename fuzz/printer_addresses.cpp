// The printer names that select a sink (and the status endpoint the status
// library takes from $VB_STATUS_ENDPOINT), and the status library's channel
// list that the I/O handler searches: the input's first byte splits it into
// a name and a channel list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/io_handler.h"
#include "platform/transport/sink_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0) return 0;
    const size_t cut = data[0] < size ? data[0] : size;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), cut > 0 ? cut - 1 : 0);
    const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(name);
    switch (a.kind) {
    case vbxprt::SinkKind::Tcp:
        // A TCP address has a port and a host without a path in it.
        if (a.port == 0 || a.host.find('/') != std::string::npos || !a.path.empty()) __builtin_trap();
        break;
    case vbxprt::SinkKind::Device:
        if (a.path.rfind("/dev/", 0) != 0) __builtin_trap();
        break;
    case vbxprt::SinkKind::File:
        if (a.path.empty() || a.path != name) __builtin_trap();
        break;
    case vbxprt::SinkKind::None:
        if (!name.empty()) __builtin_trap();
        break;
    }
    const std::span<const uint8_t> channels(data + cut, size - cut);
    for (const int32_t count : {-1, 0, 1, 7, 1 << 30}) (void)vbhost::FindUsableChannel(channels, count);
    return 0;
}
