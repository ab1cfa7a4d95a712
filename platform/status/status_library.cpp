// Stand-in of the bidirectional status library. A printer's status endpoint
// is a TCP address; each status request is one short connection on which
// the library sends "ST2\r\n" and reads the printer's reply until the
// printer closes, the caller's buffer is full or the wait runs out.
#include "platform/status/status_api.h"
#include "platform/transport/sink_address.h"
#include "platform/transport/tcp_connect.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Used when VB_STATUS_TIMEOUT_MS is missing or out of range.
constexpr int kDefaultTimeoutMs = 2000;
constexpr int32_t kStatusChannelId = 1;
constexpr uint16_t kChannelFlags = 0x7;  // readable, writable, status
constexpr std::string_view kRequest = "ST2\r\n";
constexpr std::string_view kDeviceId = "MFG:VORNE;CMD:ST2;CLS:PRINTER;";

struct Endpoint {
    std::string host;
    uint16_t port = 0;
};

// State shared by the entry points and guarded by `lock`. A channel is only a stored endpoint,
// with no open socket behind it, because each status request makes its own connection.
struct Library {
    std::mutex lock;
    bool initialised = false;
    // Handles count up from 1, so a handle can't be mistaken for 0 or for one of the negative KT_
    // codes that KTOpenChannel also returns.
    int32_t nextHandle = 1;
    std::map<int32_t, Endpoint> channels;
};

Library& State()
{
    static Library library;
    return library;
}

// Reads the environment on every call, so a change applies to the next status request. Text
// without a leading number parses as 0 and gives the default, as do negative values and anything
// from 600000 up.
int TimeoutMs()
{
    const char* text = std::getenv("VB_STATUS_TIMEOUT_MS");
    if (text == nullptr) return kDefaultTimeoutMs;
    const long ms = std::strtol(text, nullptr, 10);
    return ms > 0 && ms < 600000 ? static_cast<int>(ms) : kDefaultTimeoutMs;
}

// A configured endpoint overrides the printer name completely: if it isn't a TCP address the
// answer is "no device", with no fall back to the name. Otherwise the port is derived from the
// printer's own, so a printer at port 9100 is asked at 9101.
std::optional<Endpoint> EndpointOf(const char* printerName)
{
    if (const char* configured = std::getenv("VB_STATUS_ENDPOINT"); configured != nullptr && *configured != 0) {
        const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(configured);
        if (a.kind != vbxprt::SinkKind::Tcp) return std::nullopt;
        return Endpoint{a.host, a.port};
    }
    const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(printerName != nullptr ? printerName : "");
    // Port 65535 has no next port; adding 1 and narrowing to 16 bits would give port 0.
    if (a.kind != vbxprt::SinkKind::Tcp || a.port == 65535) return std::nullopt;
    return Endpoint{a.host, static_cast<uint16_t>(a.port + 1)};
}

// The two-step buffer protocol: with no buffer (or *size 0) the size the
// data needs is told and 0 answered; else the data is copied when it fits.
int32_t FillBuffer(const void* data, uint32_t bytes, uint8_t* buffer, uint32_t* size, int32_t answer)
{
    if (size == nullptr) return KT_ERROR;
    // For the 30-byte device id, a first call with a null buffer sets *size to 30 and answers 0; a
    // second call with 30 bytes of room copies the id without a terminating NUL and answers 30.
    // When the room is too small, *size stays as the caller set it.
    if (buffer == nullptr || *size == 0) {
        *size = bytes;
        return 0;
    }
    if (*size < bytes) return KT_ERROR;
    std::memcpy(buffer, data, bytes);
    *size = bytes;
    return answer;
}

bool SendAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        // Without MSG_NOSIGNAL, a printer that has already closed the connection would raise
        // SIGPIPE, which by default ends the whole host process.
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may accept only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer closes, the buffer is full or the time is up.
std::size_t ReadReply(int fd, char* buffer, std::size_t capacity, int timeoutMs)
{
    // One fixed deadline covers the whole reply, so a printer that sends a byte now and then can't
    // keep extending the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    while (got < capacity) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // This check also keeps a negative number away from poll, which would take it as "wait
        // without limit".
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = recv(fd, buffer + got, capacity - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the printer closed the connection, the normal end of a reply. An error ends
        // the loop too, and the bytes received before it still count.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t KTInitialize(void)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    // A flag and not a counter: after several KTInitialize calls a single KTRelease ends the use
    // of the library.
    lib.initialised = true;
    return 0;
}

__attribute__((visibility("default"))) int32_t KTRelease(void)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    lib.initialised = false;
    // Dropping the channels makes outstanding handles answer KT_BAD_HANDLE. nextHandle isn't
    // reset, so a handle from before the release doesn't match the first channel opened after a
    // new KTInitialize.
    lib.channels.clear();
    return 0;
}

__attribute__((visibility("default"))) int32_t KTGetDeviceID(int32_t, const char* printerName, uint8_t* buffer,
                                                             uint32_t* size)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (!lib.initialised) return KT_ERROR;
    if (!EndpointOf(printerName)) return KT_NO_DEVICE;
    return FillBuffer(kDeviceId.data(), static_cast<uint32_t>(kDeviceId.size()), buffer, size,
                      static_cast<int32_t>(kDeviceId.size()));
}

__attribute__((visibility("default"))) int32_t KTGetAvailableChannel(int32_t, const char* printerName, uint8_t* buffer,
                                                                     uint32_t* size)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (!lib.initialised) return KT_ERROR;
    if (!EndpointOf(printerName)) return KT_NO_DEVICE;
    // The id and the flags both fit in their lowest byte, so the little-endian entry is 1,0,0,0
    // then 7,0 and the two spare bytes.
    const uint8_t entry[KT_CHANNEL_ENTRY_BYTES] = {static_cast<uint8_t>(kStatusChannelId), 0, 0, 0,
                                                   static_cast<uint8_t>(kChannelFlags),    0, 0, 0};
    return FillBuffer(entry, sizeof entry, buffer, size, 1);
}

__attribute__((visibility("default"))) int32_t KTOpenChannel(int32_t, const char* printerName, int32_t channelId)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    if (!lib.initialised || channelId != kStatusChannelId) return KT_ERROR;
    const std::optional<Endpoint> endpoint = EndpointOf(printerName);
    if (!endpoint) return KT_NO_DEVICE;
    if (lib.nextHandle <= 0) lib.nextHandle = 1;
    const int32_t handle = lib.nextHandle++;
    // The endpoint is settled here; later changes to VB_STATUS_ENDPOINT don't affect a channel
    // that is already open.
    lib.channels[handle] = *endpoint;
    return handle;
}

__attribute__((visibility("default"))) int32_t KTCloseChannel(int32_t handle)
{
    Library& lib = State();
    std::lock_guard guard(lib.lock);
    // Needs no check of `initialised`, since KTRelease empties the map. Closing the same handle
    // twice answers KT_BAD_HANDLE the second time.
    return lib.channels.erase(handle) == 1 ? 0 : KT_BAD_HANDLE;
}

__attribute__((visibility("default"))) int32_t KTGetStatus(int32_t handle, char* buffer, uint32_t* size)
{
    // The endpoint is copied under the lock and the network work is done after it is released, so
    // a slow printer doesn't hold up other calls, and closing the channel meanwhile can't
    // invalidate the address in use.
    Endpoint endpoint;
    {
        Library& lib = State();
        std::lock_guard guard(lib.lock);
        const auto found = lib.channels.find(handle);
        if (!lib.initialised || found == lib.channels.end()) return KT_BAD_HANDLE;
        endpoint = found->second;
    }
    if (buffer == nullptr || size == nullptr || *size == 0) return KT_ERROR;
    const int timeout = TimeoutMs();
    const int fd = vbxprt::ConnectWithTimeout(endpoint.host, endpoint.port, timeout);
    if (fd < 0) return KT_NO_REPLY;
    std::size_t got = 0;
    // Connecting and reading are each given the full timeout, so with the default 2000 ms the two
    // together can take about 4 seconds. A failed send leaves `got` at 0 and ends as KT_NO_REPLY.
    if (SendAll(fd, kRequest)) got = ReadReply(fd, buffer, *size, timeout);
    close(fd);
    if (got == 0) return KT_NO_REPLY;
    // Must run before *size is overwritten, as it needs the capacity: a 12-byte reply in a
    // 100-byte buffer clears the other 88 bytes and then sets *size to 12. A reply that fills the
    // buffer has no NUL after it.
    std::memset(buffer + got, 0, *size - got);
    *size = static_cast<uint32_t>(got);
    return static_cast<int32_t>(got);
}

}  // extern "C"
