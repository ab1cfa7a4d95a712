// A job sent through the I/O handler and the stand-in transport over
// loopback TCP reaches the virtual printer's parser whole.
#include "host/io_handler.h"
#include "host/printer_commands.h"
#include "host/registry_utilities.h"
#include "tools/vprinter/stream_parser.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

// Every byte through the handler, as the print process's WriteData does.
struct HandlerSink final : vbhost::ByteSink {
    // Only a reference is kept, so the handler has to outlive the sink; the test declares io
    // before sink for that reason.
    explicit HandlerSink(vbhost::IOHandler& h) : io(h) {}
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        // Write takes the count by pointer, so it gets a local copy. Whatever it leaves in n is
        // dropped, and only its return value goes back to the caller.
        unsigned n = length;
        return io.Write(data, &n);
    }
    vbhost::IOHandler& io;
};

// The registry of the test, for the life of the object.
struct TestRegistry {
    // The 1 replaces a value already set. setenv copies the string, so the path may be a
    // temporary, as it is in the test below.
    explicit TestRegistry(const std::filesystem::path& file) { setenv("VB_REGISTRY_FILE", file.c_str(), 1); }
    ~TestRegistry() { unsetenv("VB_REGISTRY_FILE"); }
    // A copy's destructor would unset the variable while the first object still counts on it.
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;
};

TEST(VirtualPrinterTransport, JobOverLoopbackReachesThePrinter)
{
    vbtest::TempDir dir;
    // Declared after dir, so the variable is unset before the directory object is destroyed.
    const TestRegistry registry(dir / "registry");

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The bind used port 0, which lets the kernel choose a free one; the number is read back here
    // for the printer name.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Listening starts before the thread does, so a connection made before accept is reached waits
    // in the backlog instead of being refused.
    ASSERT_EQ(listen(listener, 1), 0);

    RegKey key;
    ASSERT_EQ(CreateRegKey(vbhost::kPrinterKey, &key), 0);
    ASSERT_EQ(SetRegString(key, vbhost::kPrinterNameValue, "127.0.0.1:" + std::to_string(ntohs(a.sin_port))), 0);

    // The printer thread writes these four through references. They are read only after the join,
    // which is why no lock is needed.
    int pages = 0;
    vprinter::PageSetup setup;
    bool complete = false;
    std::string error;
    std::thread printer([&] {
        const int c = accept(listener, nullptr, nullptr);
        vprinter::StreamParser parser([&](const vprinter::PageSummary& s, const vprinter::PagePlanes&) {
            ++pages;
            setup = s.setup;
        });
        uint8_t buf[4096];
        bool fed = true;
        // TCP keeps no message borders: a read may end in the middle of a command, and the parser
        // must carry on in the next Feed. The loop stops at end of stream, on a read error or when
        // the parser refuses the data.
        for (ssize_t n; fed && (n = read(c, buf, sizeof buf)) > 0;)
            fed = parser.Feed(std::span(buf, static_cast<std::size_t>(n)));
        complete = fed && parser.Finish();
        error = parser.error();
        close(c);
    });

    {
        vbhost::IOHandler io;
        ASSERT_EQ(io.Open(0), 0);
        HandlerSink sink(io);
        vbhost::PrinterCommands commands(sink, [](ParamExchange*) {
            vbhost::JobFrameInputs in;
            in.dotFactorX = 2;
            in.lineFactorY = 1;
            in.page.resolutionX = 720;
            in.page.resolutionY = 720;
            in.page.mediaWidth = 420;
            in.page.mediaHeight = 595;
            in.page.pixelHeight = 50;
            return in;
        });
        commands.InitPrinterCommand(nullptr);
        commands.StartPrinterCommand(nullptr);
        commands.EndPageCommand(nullptr);
        commands.EndJobCommand(nullptr);
        // The printer's loop runs until the stream ends, so the handler is closed before the join;
        // otherwise both sides would wait for each other.
        io.Close(0);
    }
    printer.join();
    close(listener);

    EXPECT_TRUE(complete) << error;
    EXPECT_EQ(pages, 1);
    // resolutionX 720 times dotFactorX 2; the vertical unit is 720 times lineFactorY 1.
    EXPECT_EQ(setup.unitHorizontal, 1440);
    EXPECT_EQ(setup.unitVertical, 720);
    EXPECT_EQ(setup.pageLength, 5950);  // 720 x 595 / 72
    EXPECT_EQ(setup.paperWidth, 4200);  // 420 x 10
    EXPECT_EQ(setup.bottomMargin, 90 + 50);
    EXPECT_EQ(setup.colorMode, 1);
}

}  // namespace
