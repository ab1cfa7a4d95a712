// The I/O handler over the stand-in libraries: the data transport to a file,
// the status channel against a loopback status endpoint, and the answers
// when a library is missing.
#include "host/io_handler.h"
#include "host/registry_utilities.h"
#include "host/status_query.h"

#include "module_fakes.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Keeps the name as a pointer, so it must outlive the object; the tests pass literals. The old
    // value is copied before setenv can invalidate it, and had_ tells an empty value from an unset
    // one.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    // Objects for the same variable may be nested. They are destroyed in reverse order, so the
    // inner one restores the outer one's value and the outer one the original.
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after another object had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

void SetPrinterName(const std::string& name)
{
    RegKey key;
    ASSERT_EQ(CreateRegKey(kPrinterKey, &key), 0);
    ASSERT_EQ(SetRegString(key, kPrinterNameValue, name), 0);
    CloseRegKey(key);
}

// A status endpoint on loopback that answers every request with one reply.
class StatusEndpoint {
public:
    // The port is left at 0 so that the system picks a free one, and getsockname reads it back for
    // Address. The thread starts last, in the body, when all members exist and the socket already
    // listens; a client connecting before the first accept just waits in the queue.
    explicit StatusEndpoint(Bytes reply) : reply_(std::move(reply))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StatusEndpoint()
    {
        // The order matters: the flag is set first, shutdown then wakes the thread from accept,
        // and the descriptor is closed only after the join, when the thread can no longer use it.
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }
    std::string lastRequest() const { return lastRequest_; }

private:
    void Serve()
    {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[64];
            const ssize_t n = read(c, buf, sizeof buf);
            if (n > 0) lastRequest_.assign(buf, static_cast<std::size_t>(n));
            // Counted before the reply goes out, so a client that has its answer finds its request
            // included.
            ++requests_;
            (void)!write(c, reply_.data(), reply_.size());
            // One request per connection; the close also tells the client that the reply is
            // complete.
            close(c);
        }
    }
    Bytes reply_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::string lastRequest_;
};

// The members depend on their order: dir comes first because the two variables are built from it,
// and it is destroyed after they have been restored.
struct IoFixture : ::testing::Test {
    vbtest::TempDir dir;
    ScopedEnv registry{"VB_REGISTRY_FILE", (dir / "registry").string()};
    ScopedEnv system{"VB_SYSTEM_FOLDER", (vbtest::BuildDir() / "bin").string()};
};

TEST(IoChannels, FirstEntryWithFlagBits0To2)
{
    // Entries: int32 id, uint16 flags, 2 spare bytes, little-endian.
    const Bytes lacksBit2{5, 0, 0, 0, 0x03, 0x00, 0, 0, 6, 0, 0, 0, 0xFB, 0xFF, 0, 0};
    // The first entry has flags 6, which lacks bit 0. The second has flags 0x0F, with bits 0 to 2
    // all set, and its id bytes 07 01 00 00 read as 0x0107. In the buffer above, 0xFFFB has every
    // bit but bit 2.
    const Bytes second{5, 0, 0, 0, 0x06, 0x00, 0, 0, 0x07, 0x01, 0, 0, 0x0F, 0x00, 0, 0};
    struct Case {
        const char* name;
        Bytes entries;
        int32_t count;
        std::optional<int32_t> id;
    };
    // The walk is bounded by both the count and the buffer. A count of 9 over 16 bytes still stops
    // after two entries, and 12 bytes hold one whole entry and half of another, which is ignored.
    const Case cases[] = {
        {"no entry has bit 2", lacksBit2, 2, std::nullopt},
        {"the second entry", second, 2, 0x0107},
        {"the count limits the walk", second, 1, std::nullopt},
        {"a count beyond the buffer", second, 9, 0x0107},
        {"a negative count", second, -3, std::nullopt},
        {"a part entry is not read", Bytes(second.begin(), second.begin() + 12), 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindUsableChannel(c.entries, c.count), c.id);
    }
}

TEST_F(IoFixture, DataTransportWritesTheNamedFile)
{
    const auto out = dir / "job.prn";
    SetPrinterName(out.string());
    IOHandler io;
    ASSERT_TRUE(io.transportLoaded());
    ASSERT_EQ(io.Open(0), 0);
    const Bytes data{0x1B, 0x40, 0x0C};
    // The length goes in by pointer, so it needs a variable of its own.
    unsigned length = 3;
    EXPECT_EQ(io.Write(data.data(), &length), 0);
    EXPECT_EQ(io.Flush(0), 0);
    EXPECT_EQ(io.Close(0), 0);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), data);
    // Write answers 0 whatever the transport says (it is closed now).
    EXPECT_EQ(io.Write(data.data(), &length), 0);
}

TEST_F(IoFixture, MissingPrinterKeyIsCreated)
{
    IOHandler io;
    RegKey key;
    // Nothing in this test creates the key, so the open succeeds only because constructing the
    // handler did so.
    EXPECT_EQ(OpenRegKey(kPrinterKey, &key), 0);
    // No name selects no sink: the open fails and asks for a rebuild.
    EXPECT_EQ(io.Open(0), -1);
}

TEST_F(IoFixture, MissingLibraries)
{
    SetPrinterName((dir / "job.prn").string());
    const auto empty = dir / "empty";
    std::filesystem::create_directory(empty);
    // Both variables must point to the empty folder before the handler is constructed, so that
    // neither library can be found. The second one hides the fixture's value until the end of the
    // test.
    ScopedEnv libraries("VB_LIBRARY_DIR", empty.string());
    ScopedEnv noStatus("VB_SYSTEM_FOLDER", empty.string());
    IOHandler io;
    EXPECT_FALSE(io.transportLoaded());
    EXPECT_EQ(io.LoadTransport(), -1);
    EXPECT_EQ(io.Open(0), kTransportMissing);
    unsigned length = 1;
    const uint8_t byte = 0;
    EXPECT_EQ(io.Write(&byte, &length), 0);
    EXPECT_EQ(io.Close(0), 0);
    // Without the status library: no channel, no status, no close.
    EXPECT_FALSE(io.statusReady());
    // For the status side the result is the number of channel entries, so 0 means none here, while
    // for Open(0) it means success.
    EXPECT_EQ(io.Open(1), 0);
    char buffer[256];
    EXPECT_EQ(io.GetStatus(buffer, sizeof buffer), -1);
    EXPECT_EQ(io.Close(1), -1);
    // The printer name does select this file, so its absence shows that no data got through
    // although Write and Close answered 0.
    EXPECT_FALSE(std::filesystem::exists(dir / "job.prn"));
}

TEST_F(IoFixture, StatusChannelAgainstTheEndpoint)
{
    const std::string reply = "ST:40;ER:00;IQ:0A0B0C0D0E0F10;INK:1-----------------------------;";
    StatusEndpoint endpoint(Bytes(reply.begin(), reply.end()));
    // Set before the handler exists and pointing to the loopback port, so the status traffic does
    // not go to the address derived from the printer name.
    ScopedEnv address("VB_STATUS_ENDPOINT", endpoint.Address());
    SetPrinterName((dir / "job.prn").string());
    IOHandler io;
    ASSERT_TRUE(io.statusReady());
    EXPECT_EQ(io.Close(1), 0);  // nothing open yet
    char buffer[256] = {};
    EXPECT_EQ(io.GetStatus(buffer, sizeof buffer), -1);  // handle 0: no channel
    EXPECT_EQ(io.Open(1), 1);                            // one channel entry
    EXPECT_NE(io.channelHandle(), 0);
    // The count is that of the reply without a terminator. The zeroed buffer lets the text be
    // compared as a string afterwards.
    EXPECT_EQ(io.GetStatus(buffer, sizeof buffer), static_cast<int>(reply.size()));
    EXPECT_EQ(std::string(buffer), reply);
    EXPECT_EQ(endpoint.lastRequest(), "ST2\r\n");
    EXPECT_EQ(io.Close(1), 0);
    EXPECT_EQ(io.channelHandle(), 0);
}

TEST_F(IoFixture, StatusQueryThroughTheHandler)
{
    // The serial number travels as ten characters without a terminator; the query has to deliver
    // it as a C string.
    const Bytes reply = WriteBlockReply(
        std::vector<BlockReplyField>{{kFieldPrinterStatus, {0}},
                                     {kFieldError, {4}},
                                     {kFieldSerialNumber, {'S', 'N', '0', '0', '0', '0', '0', '0', '4', '2'}}});
    StatusEndpoint endpoint(reply);
    ScopedEnv address("VB_STATUS_ENDPOINT", endpoint.Address());
    IOHandler io;
    fakes::Log log;
    fakes::FakeStore store(log);
    // The query obtains its handler through the lambda at the time it needs one, so io must
    // outlive it. It opens and closes the channel itself, which is why the test does neither.
    CBackEnd_Status query(nullptr, store, nullptr, [&] { return &io; });
    PrinterStatus s{};
    InkInfo k{};
    EXPECT_EQ(query.QueryPrinterStatus(&s, &k), 0);
    EXPECT_EQ(s.printerStatus, 0);
    EXPECT_EQ(s.errorCode, 4);
    EXPECT_STREQ(k.serialNumber, "SN00000042");
    // Both result structures are filled from a single exchange.
    EXPECT_EQ(endpoint.requests(), 1);
    EXPECT_EQ(io.channelHandle(), 0);  // closed again after the query
}

TEST_F(IoFixture, StatusEndpointThatDoesNotAnswer)
{
    SetPrinterName("127.0.0.1:1");  // status at port 2: nothing listens there
    IOHandler io;
    // Opening does not contact the printer, so it succeeds even with nothing listening; the
    // failure appears at GetStatus.
    EXPECT_EQ(io.Open(1), 1);
    char buffer[256] = "No Printer Status";
    EXPECT_EQ(io.GetStatus(buffer, sizeof buffer), -1);
    // A failed query must leave the caller's text alone, so a default message placed there
    // beforehand remains.
    EXPECT_STREQ(buffer, "No Printer Status");
    EXPECT_EQ(io.Close(1), 0);
}

}  // namespace
