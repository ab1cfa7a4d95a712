#pragma once
// How a printer name selects the sink of the byte stream and the address of
// a printer's endpoints. Shared by the transport and the status stand-ins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vbxprt {

enum class SinkKind { None, Tcp, Device, File };

struct SinkAddress {
    SinkKind kind = SinkKind::None;
    std::string path;  // Device and File
    std::string host;  // Tcp
    uint16_t port = 0;
};

// "host:port" with a port of 1 to 65535 and a host without '/' is a TCP
// address ("[v6]:port" for IPv6); a path under "/dev/" a device node; any
// other non-empty name a file path. An empty name selects nothing.
inline SinkAddress ParseSinkAddress(std::string_view name)
{
    SinkAddress a;
    if (name.empty()) return a;
    const std::size_t colon = name.rfind(':');
    if (colon != std::string_view::npos && colon > 0 && name.find('/') == std::string_view::npos) {
        const std::string_view portText = name.substr(colon + 1);
        uint32_t port = 0;
        bool digits = !portText.empty() && portText.size() <= 5;
        for (char c : portText) {
            if (c < '0' || c > '9')
                digits = false;
            else
                port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (digits && port >= 1 && port <= 65535) {
            std::string_view host = name.substr(0, colon);
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            a.kind = SinkKind::Tcp;
            a.host = std::string(host);
            a.port = static_cast<uint16_t>(port);
            return a;
        }
    }
    a.kind = name.substr(0, 5) == "/dev/" ? SinkKind::Device : SinkKind::File;
    a.path = std::string(name);
    return a;
}

}  // namespace vbxprt
