// The stand-in transport library, loaded as the back end loads it: a file
// sink, a device node, a loopback TCP listener, a refused connection, a busy
// sink and a peer that drops the connection.
#include "platform/dynamic_library.h"
#include "platform/transport/sink_address.h"
#include "platform/transport/transport_api.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the loaded library and its entry points for one test. The expected order is Init, Open,
// any number of Write calls, then close; Open may follow again without a new Init.
struct Transport {
    Transport()
    {
        library = vbp::DynamicLibrary::Load("VnIO_Lib.DLL");
        // A failed load leaves every pointer null, so each test asserts library before its first
        // call.
        if (!library) return;
        init = library->Function<InitXprtFn>("Init_Xprt");
        open = library->Function<OpenXprtFn>("Open_Xprt");
        write = library->Function<WriteXprtFn>("Write_Xprt");
        close = library->Function<CloseXprtFn>("Close_Xprt");
        dispose = library->Function<DisposeXprtFn>("Dispose_Xprt");
        status = library->Function<StatusXprtFn>("Status_Xprt");
    }
    ~Transport()
    {
        // Runs while the library member still exists. A test may have called dispose already, so
        // the entry point has to accept a second call.
        if (dispose != nullptr) dispose(0);
    }
    // Takes the name without trying the sink: a missing device or an unknown host still gives 0
    // here and fails in Open. An empty name is refused at once.
    int Init(const std::string& name) { return init(XprtInitRecord{}, 0, 0, name.c_str()); }
    int Open()
    {
        const XprtOpenRecord record{0, 0, 3};
        return open(&record);
    }
    int Write(const Bytes& b) { return write(b.data(), static_cast<uint32_t>(b.size())); }

    std::optional<vbp::DynamicLibrary> library;
    InitXprtFn init = nullptr;
    OpenXprtFn open = nullptr;
    WriteXprtFn write = nullptr;
    CloseXprtFn close = nullptr;
    DisposeXprtFn dispose = nullptr;
    StatusXprtFn status = nullptr;
};

Bytes Pattern(std::size_t size)
{
    Bytes b(size);
    // As 7 is odd, each run of 256 bytes holds every value once: index 36 gives 252 and index 37
    // wraps to 3. Lost or swapped bytes therefore show up in a comparison.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7) % 256);
    return b;
}

Bytes ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // A file that can't be opened yields an empty vector rather than a failure.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A loopback listener on a port of the system's choice.
struct Listener {
    // Binds but doesn't listen. Tests that want a connection call listen themselves, and the
    // refused-connection test depends on its absence.
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, which makes the system choose a free one; getsockname reads
        // the choice back in network byte order.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0) ::close(fd);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    int fd = -1;
    uint16_t port = 0;
};

TEST(SinkAddress, NamesSelectTheSink)
{
    using vbxprt::SinkKind;
    struct Case {
        const char* name;
        SinkKind kind;
        const char* hostOrPath;
        uint16_t port;
    };
    // A TCP name needs a host, no slash, and a port of digits from 1 to 65535; near misses such as
    // "host:65536" or ":9100" become file names. Brackets around an IPv6 host are dropped.
    const Case cases[] = {
        {"", SinkKind::None, "", 0},
        {"192.168.1.20:9100", SinkKind::Tcp, "192.168.1.20", 9100},
        {"printer.local:9100", SinkKind::Tcp, "printer.local", 9100},
        {"[::1]:9100", SinkKind::Tcp, "::1", 9100},
        {"/dev/usb/lp0", SinkKind::Device, "/dev/usb/lp0", 0},
        {"/tmp/job.prn", SinkKind::File, "/tmp/job.prn", 0},
        {"job.prn", SinkKind::File, "job.prn", 0},
        {"host:0", SinkKind::File, "host:0", 0},
        {"host:65536", SinkKind::File, "host:65536", 0},
        {"host:91a", SinkKind::File, "host:91a", 0},
        {":9100", SinkKind::File, ":9100", 0},
        {"./dir/host:9100", SinkKind::File, "./dir/host:9100", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(c.name);
        EXPECT_EQ(a.kind, c.kind);
        // Only a TCP sink is checked by host; the other kinds, None included, are checked by path.
        EXPECT_EQ(c.kind == SinkKind::Tcp ? a.host : a.path, c.hostOrPath);
        EXPECT_EQ(a.port, c.port);
    }
}

TEST(Transport, FileSinkGetsEveryByteAtClose)
{
    vbtest::TempDir dir;
    Transport t;
    ASSERT_TRUE(t.library) << vbp::DynamicLibrary::LastError();
    const auto path = dir / "job.prn";
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older job that is longer than the new one, to be replaced";
    }
    ASSERT_EQ(t.Init(path.string()), 0);
    ASSERT_EQ(t.Open(), 0);
    const Bytes data = Pattern(3 << 20);  // more than one buffer's worth
    // The 3145728 bytes go out as 31 pieces of 100000 and a last one of 45728, which std::min cuts
    // to fit.
    for (std::size_t at = 0; at < data.size(); at += 100000) {
        const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + 100000)));
        ASSERT_EQ(t.Write(piece), 0);
    }
    EXPECT_EQ(t.close(0), 0);
    // Compared only after close, since the transport may still hold gathered bytes before that.
    EXPECT_EQ(ReadFile(path), data);
    EXPECT_EQ(t.status(0), 0);
}

// The back end starts a new printer job when a page's raster changes: a file
// sink keeps every job of one lifetime, and a new lifetime starts afresh.
TEST(Transport, LaterJobsOfALifetimeAppendToAFileSink)
{
    vbtest::TempDir dir;
    const auto path = dir / "out.prn";
    std::ofstream(path, std::ios::binary) << "an earlier run";
    Transport t;
    ASSERT_TRUE(t.library);
    ASSERT_EQ(t.Init(path.string()), 0);
    ASSERT_EQ(t.Open(), 0);
    ASSERT_EQ(t.Write({1, 2}), 0);
    ASSERT_EQ(t.close(0), 0);
    // No Init in between, so this job belongs to the same lifetime and adds to the file.
    ASSERT_EQ(t.Open(), 0);
    ASSERT_EQ(t.Write({3}), 0);
    ASSERT_EQ(t.close(0), 0);
    EXPECT_EQ(ReadFile(path), Bytes({1, 2, 3}));
    // A second Init begins a new lifetime, and the next job replaces what the file held.
    ASSERT_EQ(t.Init(path.string()), 0);
    ASSERT_EQ(t.Open(), 0);
    ASSERT_EQ(t.Write({4}), 0);
    ASSERT_EQ(t.close(0), 0);
    EXPECT_EQ(ReadFile(path), Bytes({4}));
}

TEST(Transport, DeviceNodeIsWrittenNotCreated)
{
    Transport t;
    ASSERT_TRUE(t.library);
    ASSERT_EQ(t.Init("/dev/null"), 0);
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.Write(Pattern(1000)), 0);
    EXPECT_EQ(t.close(0), 0);

    ASSERT_EQ(t.Init("/dev/vb-no-such-device"), 0);
    EXPECT_EQ(t.Open(), XPRT_ERROR);
    // Opening a missing device must not leave an ordinary file under its name.
    EXPECT_FALSE(std::filesystem::exists("/dev/vb-no-such-device"));
}

// Opens the transport on the listener and answers the printer's side of the
// connection (-1 when it did not open).
int OpenToPeer(Transport& t, Listener& listener)
{
    if (listen(listener.fd, 1) != 0) return -1;
    // Written by the thread and read only after join, so it needs no lock.
    int peerSocket = -1;
    std::thread peer([&] { peerSocket = accept(listener.fd, nullptr, nullptr); });
    const bool opened = t.Init(listener.Address()) == 0 && t.Open() == 0;
    if (!opened) ::shutdown(listener.fd, SHUT_RDWR);  // the accept gives up
    peer.join();
    // The connection may have been accepted even though Open reported failure; that socket would
    // leak otherwise.
    if (!opened && peerSocket >= 0) ::close(peerSocket);
    // The caller owns the returned socket and closes it.
    return opened ? peerSocket : -1;
}

TEST(Transport, LoopbackListenerReceivesTheStream)
{
    Transport t;
    ASSERT_TRUE(t.library);
    Listener listener;
    // Done before the thread starts and before Open, because a connection to a socket that isn't
    // listening is refused.
    ASSERT_EQ(listen(listener.fd, 1), 0);
    Bytes received;
    std::thread peer([&] {
        const int c = accept(listener.fd, nullptr, nullptr);
        uint8_t buf[65536];
        // The loop ends when read returns 0, which happens once the transport has closed its side.
        for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) received.insert(received.end(), buf, buf + n);
        ::close(c);
    });
    ASSERT_EQ(t.Init(listener.Address()), 0);
    ASSERT_EQ(t.Open(), 0);
    const Bytes data = Pattern(2500000);
    EXPECT_EQ(t.Write(data), 0);
    EXPECT_EQ(t.Write({0x0C}), 0);
    EXPECT_EQ(t.close(0), 0);
    // Has to follow close: the reader waits for the end of the stream, so joining earlier would
    // hang. After it, received can be read without a lock.
    peer.join();
    Bytes expected = data;
    expected.push_back(0x0C);
    EXPECT_EQ(received, expected);
}

// The end of a page sends what the transport gathered, so that the printer
// prints it and a dead printer shows on that page.
TEST(Transport, WriteOfNoBytesSendsWhatIsGathered)
{
    Transport t;
    ASSERT_TRUE(t.library);
    Listener listener;
    const int peerSocket = OpenToPeer(t, listener);
    ASSERT_GE(peerSocket, 0);
    ASSERT_EQ(t.Write({1, 2, 3}), 0);
    // Calls the entry point directly to pass a null pointer with length 0. The read below would
    // block if this call left the three bytes in the buffer.
    ASSERT_EQ(t.write(nullptr, 0), 0);
    uint8_t got[3] = {};
    std::size_t have = 0;
    // TCP may hand over the three bytes in several parts, so reading goes on until all have come.
    while (have < 3) {
        const ssize_t n = read(peerSocket, got + have, 3 - have);
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(t.close(0), 0);
    ::close(peerSocket);
}

TEST(Transport, RefusedConnectionIsBusy)
{
    Transport t;
    ASSERT_TRUE(t.library);
    std::string address;
    {
        // Keeping the socket bound holds the port, so no other program can start listening there
        // during the check.
        Listener bound;  // bound, never listening: connections are refused
        address = bound.Address();
        ASSERT_EQ(t.Init(address), 0);
        EXPECT_EQ(t.Open(), XPRT_BUSY);
    }
    EXPECT_EQ(t.Write({1}), XPRT_ERROR);  // nothing is open
    // Names under .invalid never resolve. That counts as an error, whereas a refused connection
    // counts as busy and may be tried again.
    ASSERT_EQ(t.Init("no-such-host.invalid:9100"), 0);
    EXPECT_EQ(t.Open(), XPRT_ERROR);
}

TEST(Transport, SinkHeldByAnotherJobIsBusy)
{
    vbtest::TempDir dir;
    Transport t;
    ASSERT_TRUE(t.library);
    const auto path = dir / "shared.prn";
    {
        std::ofstream other(path, std::ios::binary);
        other << "other job";
    }
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock belongs to the open file description, so this lock conflicts with the transport's own
    // open even within one process.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    ASSERT_EQ(t.Init(path.string()), 0);
    EXPECT_EQ(t.Open(), XPRT_BUSY);
    // The sink must be locked before it is emptied; truncating on open would destroy the other
    // job's data.
    EXPECT_EQ(ReadFile(path), Bytes({'o', 't', 'h', 'e', 'r', ' ', 'j', 'o', 'b'}));  // untouched
    ::close(holder);
    // Closing the holder released its lock, so the same Open now succeeds without another Init.
    EXPECT_EQ(t.Open(), 0);
    EXPECT_EQ(t.close(0), 0);
}

TEST(Transport, UnusableNames)
{
    vbtest::TempDir dir;
    Transport t;
    ASSERT_TRUE(t.library);
    EXPECT_EQ(t.Init(""), XPRT_ERROR);
    EXPECT_EQ(t.Open(), XPRT_ERROR);
    ASSERT_EQ(t.Init(dir.path().string()), 0);  // a folder is no sink
    EXPECT_EQ(t.Open(), XPRT_ERROR);
    t.dispose(0);
    EXPECT_EQ(t.Open(), XPRT_ERROR);  // not initialised
}

// A printer that accepts the connection and then stops reading: the writes
// fail after the printer time-out instead of holding the host for ever.
TEST(Transport, PrinterThatStopsReadingFailsAfterTheTimeout)
{
    // Cuts the printer time-out to 300 ms so that the test ends quickly.
    setenv("VB_XPRT_TIMEOUT_MS", "300", 1);
    Transport t;
    ASSERT_TRUE(t.library);
    Listener listener;
    const int peerSocket = OpenToPeer(t, listener);
    ASSERT_GE(peerSocket, 0);
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    const Bytes block = Pattern(1 << 20);
    // Up to 256 MiB is offered, far more than socket buffers normally take, so a write must block
    // at some point. The loop stops at the first failure.
    for (int i = 0; i < 256 && failed == 0; ++i) failed = t.Write(block);
    const int closed = t.close(0);
    const auto waited = std::chrono::steady_clock::now() - start;
    unsetenv("VB_XPRT_TIMEOUT_MS");
    ::close(peerSocket);
    // Gathered bytes may be sent only at close, so the failure can come from either call.
    EXPECT_TRUE(failed == XPRT_ERROR || closed == XPRT_ERROR);
    // The status outlives close and holds the negated error number.
    EXPECT_EQ(t.status(0), -ETIMEDOUT);
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(Transport, DroppedConnectionFailsTheWrites)
{
    Transport t;
    ASSERT_TRUE(t.library);
    Listener listener;
    ASSERT_EQ(listen(listener.fd, 1), 0);
    std::thread peer([&] {
        const int c = accept(listener.fd, nullptr, nullptr);
        ::close(c);
    });
    ASSERT_EQ(t.Init(listener.Address()), 0);
    ASSERT_EQ(t.Open(), 0);
    // Waiting here makes sure the peer has closed its end before the first write.
    peer.join();
    int failed = 0;
    const Bytes block = Pattern(1 << 20);
    // The first blocks may still succeed, because the system accepts data before it learns that
    // the peer is gone.
    for (int i = 0; i < 16 && failed == 0; ++i) failed = t.Write(block);
    const int closed = t.close(0);
    EXPECT_TRUE(failed == XPRT_ERROR || closed == XPRT_ERROR);
    // Only the sign is checked, as a dropped connection can surface as different error numbers,
    // such as a broken pipe or a reset.
    EXPECT_LT(t.status(0), 0);
}

}  // namespace
