#pragma once
// The end-to-end rig: a virtual printer on a loopback port that rebuilds the
// pages it receives, a capture of the screened lines on their way into the
// weave engine, and a host that drives the module's exports with the sample
// printer data and the real transport, as the RIP host does.
#include <vorne_backend.h>

#include "host/io_handler.h"
#include "host/weave_input_capture.h"
#include "tools/refhost/pnm_image.h"
#include "tools/vprinter/stream_parser.h"

#include "support/test_paths.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// One page as the virtual printer rebuilt it.
struct ProofPage {
    vprinter::PageSummary summary;
    vprinter::PagePlanes planes;
};

// What one connection to the printer brought.
struct ReceivedJob {
    std::vector<uint8_t> bytes;
    std::vector<ProofPage> pages;
    std::vector<vprinter::RemoteCommand> remote;
    bool complete = false;  // the stream parsed whole and ended cleanly
    std::string error;
};

struct PrinterBehaviour {
    int jobs = 1;  // connections served before the printer stops
    // The port is bound at once but takes connections only after this wait:
    // until then a connect is refused, as by a printer busy with another job.
    std::chrono::milliseconds busyFor{0};
    // How long the printer waits for each job to connect.
    std::chrono::milliseconds acceptWait{20000};
    // The printer goes away (closes the connection unread) after this many
    // bytes of its first job; 0 never.
    std::size_t leaveAfter = 0;
    // The printer goes away as soon as it took its first connection: it
    // resets that one and every one still waiting, and takes no more.
    bool hangUpAtConnect = false;
};

// The virtual printer on 127.0.0.1 on a port of its own. Every wait is
// bounded so that a test that goes wrong still ends.
class LoopbackPrinter {
public:
    explicit LoopbackPrinter(PrinterBehaviour behaviour = {});
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits (bounded) for the printer to finish its jobs and answers them.
    const std::vector<ReceivedJob>& Finish();
    // Jobs (connections) taken so far.
    int accepted() const { return accepted_.load(); }
    // Whether the printer has reset a job it took (hangUpAtConnect).
    bool hungUp() const { return hungUp_.load(); }
    // When the printer began to take connections (steady clock).
    std::chrono::steady_clock::time_point listeningSince() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(listeningSince_.load()));
    }

private:
    void Serve();
    void ServeOne(int connection, ReceivedJob& job, std::size_t leaveAfter);

    PrinterBehaviour behaviour_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<bool> hungUp_{false};
    std::atomic<std::chrono::steady_clock::rep> listeningSince_{0};
    std::vector<ReceivedJob> jobs_;
};

// The lines handed to the weave engine, page by page: for every page line
// the bytes of each plane (zeros for a blank line), in line-buffer order.
struct CapturedPage {
    int bytesPerLine = 0;
    int planes = 0;
    std::map<int, std::vector<std::vector<uint8_t>>> lines;  // line -> planes
};

class WeaveCapture final : public vbhost::WeaveInputObserver {
public:
    WeaveCapture();
    ~WeaveCapture() override;
    WeaveCapture(const WeaveCapture&) = delete;
    WeaveCapture& operator=(const WeaveCapture&) = delete;
    void OnWeaveInput(const vbhost::WeaveInputLine& line) override;
    const std::vector<CapturedPage>& pages() const { return pages_; }
    // A long run compares each page as it comes and then lets it go.
    void ForgetPage(std::size_t index)
    {
        if (index < pages_.size()) pages_[index].lines.clear();
    }

private:
    vbhost::WeaveInputObserver* previous_ = nullptr;
    std::vector<CapturedPage> pages_;
};

// The sample printer's data folders, the printer name in a registry of the
// test's own and the stand-in libraries of the build; undone at the end.
class HostEnvironment {
public:
    explicit HostEnvironment(const std::string& printerName);
    ~HostEnvironment();
    HostEnvironment(const HostEnvironment&) = delete;
    HostEnvironment& operator=(const HostEnvironment&) = delete;
    const vbtest::TempDir& temp() const { return temp_; }

private:
    vbtest::TempDir temp_;
    // The spool file of copies lives in the current folder: each test works
    // in its own, so tests that run side by side never share one.
    std::filesystem::path previousFolder_;
};

// What a page of the host looks like.
struct PageSpec {
    refhost::ImageKind kind = refhost::ImageKind::Cmyk;
    int resolutionX = 720;
    int resolutionY = 720;
    float width = 144;  // points
    float height = 108;
    std::string media;  // MediaType name, empty: the default media
    int copies = 1;
    int copiesSwitch = 0;  // the host's copies switch: 0 leaves copies to the printer
    // The job-settings text sent before the page.
    std::string settings;
    // The page image; empty draws the test chart at the page's size.
    std::function<refhost::RasterImage(int32_t width, int32_t height)> draw;
};

// Called between bands of a page: band index, the host. Answers false to
// stop sending the page.
class Host;
using BandHook = std::function<bool(int band, Host& host)>;

// Writes observed at the transport: the hook runs after every write with the
// bytes written so far, on the host's thread (as a status poll of the host
// would arrive during a long call).
using WriteHook = std::function<void(const std::vector<uint8_t>& sent)>;

// The host side: the module's exports over the real components, the real
// I/O handler and the transport stand-in.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Starts the module over a sample data folder (printer/ and common/).
    int Start(const std::filesystem::path& sample = vbtest::SampleDir());
    int JobStart(int copiesMode = 0);
    // Negotiates and sends one page; answers the first non-zero answer of
    // the negotiation (-100 when a key was refused) or of RIP_RenderMain.
    int PrintPage(const PageSpec& page, const BandHook& hook = {});
    int JobEnd();
    int End();
    // The host's status poll, with its cancel flag; the status record when
    // one is given.
    int Poll(int32_t cancel, PrinterStatus* status = nullptr);

    Engine& engine() { return config_.description.engine; }
    void SetWriteHook(WriteHook hook);
    // Whether sent() keeps what was written (it does unless told otherwise).
    void KeepSentBytes(bool keep);
    const std::vector<uint8_t>& sent() const;
    // The first failure the transport answered a write with (0: none).
    int firstWriteFailure() const;

private:
    std::string printer_, temp_, common_, output_;
    PpaStartInfo info_{};
    PpaStartConfig config_{};
    bool started_ = false;
};

// A copy of the sample data in `folder` whose printer-mode flags (PREC 1014)
// are changed by `change` (flag index -> value).
void CopySampleWithModeFlags(const std::filesystem::path& folder, const std::map<int, int16_t>& change);

// Page lines of the capture against the printer's rebuilt planes: empty when
// every dot of every plane agrees, else where the first difference is.
std::string CompareWithProof(const CapturedPage& captured, const ProofPage& proof, int bitsPerDot);

// Dots of every code (0 to 3) in a plane of the proof over the rectangle.
std::array<int64_t, 4> DotCodes(const vprinter::PagePlanes& planes, int plane, int64_t x0, int64_t y0, int64_t x1,
                                int64_t y1);

// A page of one flat colour (samples of the image kind).
refhost::RasterImage FlatImage(refhost::ImageKind kind, int32_t width, int32_t height, std::vector<uint8_t> colour);

}  // namespace e2e
