// Stand-in of the printer transport library. One transport per process, as
// the back end uses it: initialised with the printer's name, opened per
// printer job, written, closed. Bytes are gathered in a buffer and sent in
// large pieces, and at the latest when the transport closes.
#include "platform/transport/printer_timeout.h"
#include "platform/transport/sink_address.h"
#include "platform/transport/tcp_connect.h"
#include "platform/transport/transport_api.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
constexpr int kDefaultConnectMs = 5000;

struct Transport {
    std::mutex lock;
    bool initialised = false;
    vbxprt::SinkAddress address;
    int fd = -1;
    bool socket = false;
    std::vector<uint8_t> pending;
    int32_t lastError = 0;
    int timeoutMs = vbxprt::kDefaultPrinterTimeoutMs;
    // A file sink is emptied by the first job after Init_Xprt only: later
    // jobs of the same lifetime follow it, as they would on paper.
    bool fileStarted = false;
};

Transport& State()
{
    static Transport transport;
    return transport;
}

int ConnectTimeoutMs()
{
    const char* text = std::getenv("VB_XPRT_CONNECT_MS");
    if (text == nullptr) return kDefaultConnectMs;
    const long ms = std::strtol(text, nullptr, 10);
    return ms > 0 && ms < 600000 ? static_cast<int>(ms) : kDefaultConnectMs;
}

// A refusal that may pass soon. A connect that timed out has already waited
// its whole time and is a failure, not a reason to wait again.
bool IsBusyError(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EBUSY ||
           error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until the sink takes bytes again; false when it has taken none for
// the printer time-out (a printer that stopped reading).
bool WaitWritable(const Transport& t)
{
    pollfd p{t.fd, POLLOUT, 0};
    for (;;) {
        const int rc = poll(&p, 1, t.timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) errno = ETIMEDOUT;
        return rc > 0;
    }
}

// Sends everything pending; false (with lastError) when the sink refused or
// stopped taking bytes.
bool FlushPending(Transport& t)
{
    std::size_t done = 0;
    while (done < t.pending.size()) {
        const uint8_t* from = t.pending.data() + done;
        const std::size_t left = t.pending.size() - done;
        if (!WaitWritable(t)) {
            t.lastError = -errno;
            t.pending.clear();
            return false;
        }
        const ssize_t n = t.socket ? send(t.fd, from, left, MSG_NOSIGNAL | MSG_DONTWAIT) : write(t.fd, from, left);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            t.lastError = -(n < 0 ? errno : EIO);
            t.pending.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    t.pending.clear();
    return true;
}

// Takes the sink for this job alone: another job holding it means busy.
int LockSink(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? XPRT_BUSY : XPRT_ERROR;
}

int OpenPath(Transport& t, bool device)
{
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_CREAT);
    const int fd = open(t.address.path.c_str(), flags, 0644);
    if (fd < 0) {
        t.lastError = -errno;
        return IsBusyError(errno) ? XPRT_BUSY : XPRT_ERROR;
    }
    const int locked = LockSink(fd);
    // A file is emptied only once the job holds it, so that a busy sink keeps
    // the other job's bytes; later jobs append.
    const bool empty = !device && !t.fileStarted;
    if (locked != 0 || (empty && ftruncate(fd, 0) != 0) || (!device && lseek(fd, 0, SEEK_END) < 0)) {
        close(fd);
        return locked != 0 ? locked : XPRT_ERROR;
    }
    if (!device) t.fileStarted = true;
    t.fd = fd;
    t.socket = false;
    return 0;
}

int OpenTcp(Transport& t)
{
    const int fd = vbxprt::ConnectWithTimeout(t.address.host, t.address.port, ConnectTimeoutMs());
    if (fd < 0) {
        t.lastError = -errno;
        return IsBusyError(errno) ? XPRT_BUSY : XPRT_ERROR;
    }
    t.fd = fd;
    t.socket = true;
    return 0;
}

int CloseSink(Transport& t)
{
    if (t.fd < 0) return 0;
    const bool flushed = FlushPending(t);
    if (t.socket) shutdown(t.fd, SHUT_WR);
    const bool closed = close(t.fd) == 0;
    t.fd = -1;
    return flushed && closed ? 0 : XPRT_ERROR;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t Init_Xprt(XprtInitRecord, int32_t, int32_t, const char* printerName)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    CloseSink(t);
    t.address = vbxprt::ParseSinkAddress(printerName != nullptr ? printerName : "");
    t.initialised = true;
    t.lastError = 0;
    t.fileStarted = false;
    t.timeoutMs = vbxprt::PrinterTimeoutMs();
    return t.address.kind == vbxprt::SinkKind::None ? XPRT_ERROR : 0;
}

__attribute__((visibility("default"))) int32_t Open_Xprt(const XprtOpenRecord*)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    if (!t.initialised) return XPRT_ERROR;
    if (t.fd >= 0) return 0;
    t.lastError = 0;
    t.pending.clear();
    switch (t.address.kind) {
    case vbxprt::SinkKind::Tcp: return OpenTcp(t);
    case vbxprt::SinkKind::Device: return OpenPath(t, true);
    case vbxprt::SinkKind::File: return OpenPath(t, false);
    case vbxprt::SinkKind::None: break;
    }
    return XPRT_ERROR;
}

__attribute__((visibility("default"))) int32_t Write_Xprt(const uint8_t* data, uint32_t length)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    if (t.fd < 0 || (data == nullptr && length > 0)) return XPRT_ERROR;
    if (t.lastError != 0) return XPRT_ERROR;  // the sink already failed this job
    // A write of no bytes sends what is gathered: the end of a page.
    if (length == 0) return FlushPending(t) ? 0 : XPRT_ERROR;
    t.pending.insert(t.pending.end(), data, data + length);
    if (t.pending.size() >= kFlushBytes && !FlushPending(t)) return XPRT_ERROR;
    return 0;
}

__attribute__((visibility("default"))) int32_t Close_Xprt(int32_t)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    return CloseSink(t);
}

__attribute__((visibility("default"))) int32_t Dispose_Xprt(int32_t)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    const int32_t answer = CloseSink(t);
    t.initialised = false;
    t.address = {};
    return answer;
}

__attribute__((visibility("default"))) int32_t Status_Xprt(int32_t)
{
    Transport& t = State();
    std::lock_guard guard(t.lock);
    return t.lastError;
}

}  // extern "C"
