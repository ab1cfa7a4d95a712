// The road when things go wrong: a cancel during a page and during a copy
// replay, a printer that is busy at first and one that goes away mid-page.
#include "e2e/e2e_rig.h"

#include "host/printer_commands.h"
#include "tools/refhost/page_raster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <chrono>

namespace {

e2e::PageSpec ChartPage()
{
    e2e::PageSpec page;
    page.kind = refhost::ImageKind::Cmyk;
    page.resolutionX = 720;
    page.resolutionY = 720;
    page.media = "P101";
    page.width = 252;
    page.height = 360;
    return page;
}

// The abort sequence as the command emitter writes it.
std::vector<uint8_t> AbortSequence()
{
    struct Collect final : vbhost::ByteSink {
        int WriteData(const uint8_t* data, uint32_t length) override
        {
            bytes.insert(bytes.end(), data, data + length);
            return 0;
        }
        std::vector<uint8_t> bytes;
    } sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) { return vbhost::JobFrameInputs{}; });
    commands.AbortJobCommand(nullptr);
    return sink.bytes;
}

bool EndsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail)
{
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

std::size_t Occurrences(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& what)
{
    std::size_t n = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), what.begin(), what.end())) != bytes.end(); ++at)
        ++n;
    return n;
}

std::size_t Count(const std::vector<vprinter::RemoteCommand>& remote, const char* name)
{
    return static_cast<std::size_t>(
        std::count_if(remote.begin(), remote.end(), [&](const vprinter::RemoteCommand& r) { return r.name == name; }));
}

// The host cancels between two bands: the band call answers the cancel
// value, the job's end sends the abort sequence and the printer receives
// nothing after it.
TEST(PrinterFaults, CancelDuringAPageEndsWithTheAbortSequence)
{
    e2e::LoopbackPrinter printer;
    e2e::HostEnvironment environment(printer.address());
    std::size_t sentAtCancel = 0;
    std::vector<uint8_t> sent;
    e2e::WeaveCapture capture;
    int bandLines = 0;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        const e2e::BandHook cancelAtThirdBand = [&](int band, e2e::Host& h) {
            if (band == 3) {
                h.Poll(1);
                sentAtCancel = h.sent().size();
            }
            return true;
        };
        const int answer = host.PrintPage(ChartPage(), cancelAtThirdBand);
        EXPECT_EQ(answer, 1) << "the band after the cancel answers the cancel value";
        bandLines = std::min(host.engine().bandHeight > 0 ? host.engine().bandHeight : 64, host.engine().pixelHeight);
        host.JobEnd();
        sent = host.sent();
    }
    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 1u);
    const std::vector<uint8_t> abort = AbortSequence();
    ASSERT_GT(sentAtCancel, 0u);
    EXPECT_EQ(jobs[0].bytes, sent) << "the printer received what the host sent";
    // After the cancel only the weave engine's drain of the lines it holds,
    // then the abort sequence, which ends the stream.
    EXPECT_TRUE(EndsWith(jobs[0].bytes, abort));
    EXPECT_EQ(Occurrences(jobs[0].bytes, abort), 1u);
    EXPECT_EQ(Count(jobs[0].remote, "JE"), 1u) << "no end-of-job sequence besides the abort's";
    // The abort's form feed puts out what was printed: exactly the lines
    // screened before the cancel.
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    ASSERT_EQ(capture.pages().size(), 1u);
    const std::string diff = e2e::CompareWithProof(capture.pages()[0], jobs[0].pages[0], 2);
    EXPECT_TRUE(diff.empty()) << diff;
    // The three bands before the cancel went to the weave engine, no more.
    const int screenedLines = capture.pages()[0].lines.rbegin()->first + 1;
    EXPECT_EQ(screenedLines, 3 * bandLines);
}

// A cancel that arrives while the spool replays the second copy: the replay
// stops, the job ends with the abort sequence, and no further copy arrives.
TEST(PrinterFaults, CancelDuringACopyReplayStopsTheCopies)
{
    e2e::LoopbackPrinter printer;
    e2e::HostEnvironment environment(printer.address());
    std::vector<uint8_t> sent;
    std::size_t sentAtCancel = 0;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(0), 0);
        // The host's status poll arrives once the first copy is on the wire
        // (its form feed sent) and the replay has begun.
        vprinter::StreamParser watch([](const vprinter::PageSummary&, const vprinter::PagePlanes&) {});
        std::size_t fed = 0;
        std::size_t firstCopyEnd = 0;
        host.SetWriteHook([&](const std::vector<uint8_t>& bytes) {
            if (sentAtCancel != 0) return;
            if (firstCopyEnd == 0) {
                watch.Feed(std::span(bytes).subspan(fed));
                fed = bytes.size();
                if (watch.pages() == 1) firstCopyEnd = bytes.size();
                return;
            }
            host.Poll(1);
            sentAtCancel = bytes.size();
        });
        e2e::PageSpec page = ChartPage();
        page.copies = 4;
        page.copiesSwitch = 1;
        host.PrintPage(page);
        host.SetWriteHook({});
        host.JobEnd();
        sent = host.sent();
    }
    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_GT(sentAtCancel, 0u) << "the replay never began";
    const std::vector<uint8_t> abort = AbortSequence();
    EXPECT_TRUE(EndsWith(jobs[0].bytes, abort));
    EXPECT_EQ(jobs[0].bytes, sent);
    // The cut copy is closed off by one transfer block of zeros, then the
    // abort sequence follows: nothing else after the cancel.
    const std::size_t tail = sent.size() - sentAtCancel;
    ASSERT_GE(tail, abort.size());
    EXPECT_TRUE(std::all_of(sent.begin() + static_cast<std::ptrdiff_t>(sentAtCancel),
                            sent.end() - static_cast<std::ptrdiff_t>(abort.size()), [](uint8_t b) { return b == 0; }));
    EXPECT_LE(jobs[0].pages.size(), 2u) << "copies after the cancel were sent";
    EXPECT_EQ(Occurrences(jobs[0].bytes, abort), 1u);
}

// A printer that refuses connections at first (busy with another job): the
// host keeps trying and prints once the printer takes the job.
TEST(PrinterFaults, BusyPrinterIsWaitedFor)
{
    const auto busy = std::chrono::milliseconds(600);
    e2e::LoopbackPrinter printer({.busyFor = busy});
    e2e::HostEnvironment environment(printer.address());
    e2e::WeaveCapture capture;
    std::chrono::steady_clock::time_point pageDone{};
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        EXPECT_EQ(host.PrintPage(ChartPage()), 0);
        pageDone = std::chrono::steady_clock::now();
        EXPECT_EQ(host.JobEnd(), 0);
    }
    const auto& jobs = printer.Finish();
    // The page cannot have gone anywhere before the printer took connections.
    EXPECT_GE(pageDone, printer.listeningSince()) << "the page went nowhere while the printer was busy";
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].complete) << jobs[0].error;
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    ASSERT_EQ(capture.pages().size(), 1u);
    const std::string diff = e2e::CompareWithProof(capture.pages()[0], jobs[0].pages[0], 2);
    EXPECT_TRUE(diff.empty()) << diff;
}

// The printer goes away in the middle of the page: the host is told, by the
// band call or at the latest by the job's end.
TEST(PrinterFaults, PrinterGoneMidPageIsReported)
{
    e2e::LoopbackPrinter printer({.leaveAfter = 40000});
    e2e::HostEnvironment environment(printer.address());
    int pageAnswer = 0;
    int endAnswer = 0;
    int writeFailure = 0;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        e2e::PageSpec page = ChartPage();
        // A chart over a whole A4 page: more bytes than the transport holds
        // back and the connection buffers take.
        page.resolutionY = 360;
        page.width = 595;
        page.height = 842;
        page.draw = [](int32_t w, int32_t h) { return refhost::DrawTestChart(refhost::ImageKind::Cmyk, w, h); };
        pageAnswer = host.PrintPage(page);
        endAnswer = host.JobEnd();
        writeFailure = host.firstWriteFailure();
    }
    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].bytes.size(), 40000u);
    EXPECT_TRUE(pageAnswer != 0 || endAnswer != 0)
        << "the lost printer went unnoticed (first failed write answered " << writeFailure << ")";
}

// The printer goes away while the first of three small pages is made (each
// page less than the transport gathers before it sends): that page's band
// call reports it, because the page end sends what the transport holds, and
// a status poll afterwards does not claim the printer is still printing.
TEST(PrinterFaults, PrinterGoneInPageOneIsReportedOnPageOne)
{
    e2e::LoopbackPrinter printer({.hangUpAtConnect = true});
    e2e::HostEnvironment environment(printer.address());
    // A connect the loaded machine answered late is tried again, and the
    // printer refuses it then: the host gives up soon.
    setenv("VB_XPRT_TIMEOUT_MS", "3000", 1);
    std::vector<int> answers;
    PrinterStatus after{};
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        // The first band opens the printer; before the page goes on, the
        // printer has taken the job and reset it.
        const e2e::BandHook waitForTheReset = [&](int band, e2e::Host&) {
            if (band != 1) return true;
            for (int i = 0; i < 2000 && !printer.hungUp(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reset on its way back
            return true;
        };
        for (int i = 0; i < 3 && (answers.empty() || answers.back() == 0); ++i)
            answers.push_back(host.PrintPage(ChartPage(), i == 0 ? waitForTheReset : e2e::BandHook{}));
        host.JobEnd();
        ASSERT_EQ(host.Poll(0, &after), 0);
    }
    unsetenv("VB_XPRT_TIMEOUT_MS");
    printer.Finish();
    ASSERT_FALSE(answers.empty());
    EXPECT_NE(answers.front(), 0) << "the first page was reported printed";
    EXPECT_NE(after.printerStatus, 3) << "a dead printer still reads as printing";
}

// A printer that cannot be opened is named with the reason, not only with
// the bare "(IO Open) err = -1".
TEST(PrinterFaults, PrinterThatDoesNotOpenIsNamedWithTheReason)
{
    vbtest::TempDir dir;
    struct Case {
        std::string printer;
        const char* reason;
    };
    const Case cases[] = {
        {"no-such-host.invalid:9100", "the host name does not resolve"},
        {"/dev/no-such-printer-node", "no such file, device or folder"},
        {(dir / "missing" / "out.prn").string(), "no such file, device or folder"},
        {dir.path().string(), "a folder is not a printer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        e2e::HostEnvironment environment(c.printer);
        setenv("VB_XPRT_TIMEOUT_MS", "200", 1);
        testing::internal::CaptureStdout();
        int answer = 0;
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            answer = host.PrintPage(ChartPage());
            host.JobEnd();
        }
        const std::string said = testing::internal::GetCapturedStdout();
        unsetenv("VB_XPRT_TIMEOUT_MS");
        EXPECT_NE(answer, 0);
        EXPECT_NE(said.find("VORNE_BackEnd (IO Open) err = "), std::string::npos) << said;
        EXPECT_NE(said.find("Printer \"" + c.printer + "\": " + c.reason), std::string::npos) << said;
    }
}

}  // namespace
