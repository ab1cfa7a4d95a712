/*
 * Sends pages through the module's exports to a printer thread on loopback and checks the dots
 * that arrive against those that entered the weave. Host negotiates a page and renders it band by
 * band, while RecordingIoHandler keeps the bytes in one process-wide record that Host resets and
 * reads. WeaveCapture copies the lines going into the weave, LoopbackPrinter rebuilds pages from
 * the connection, and CompareWithProof matches the two. A Host must exist before the module
 * starts, because its constructor installs the recording factory, and the printer's jobs are to be
 * read through Finish, which joins its thread.
 */
#include "e2e/e2e_rig.h"
#include "tools/refhost/page_requests.h"

#include "host/module_state.h"
#include "host/registry_utilities.h"
#include "tools/refhost/page_raster.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {

namespace {

constexpr int kReadWaitMs = 20000;    // a stalled sender ends the job
constexpr int32_t kChartWidth = 640;  // pixels of the test chart
constexpr int32_t kChartHeight = 360;

// ---------------------------------------------------------------------------
// The module's own factory, with one addition: the real I/O handler also
// records what it writes, for the tests.

class RecordingIoHandler final : public vbhost::IOHandler {
public:
    explicit RecordingIoHandler(int value) : IOHandler(value) {}
    int Write(const uint8_t* data, unsigned* length) override;
};

// What the I/O handler and Host share. The handler is created through the factory, so Host holds
// no pointer to it and both go through Writes() instead.
struct WriteRecord {
    std::mutex lock;
    std::vector<uint8_t> sent;
    WriteHook hook;
    bool inHook = false;
    // Keeps its first value until the next Host is constructed, so later failures do not hide the
    // one that started the trouble.
    int firstFailure = 0;  // the first non-zero answer of a write
    bool keep = true;      // false: the bytes are not kept (a long run)
};

WriteRecord& Writes()
{
    static WriteRecord record;
    return record;
}

int RecordingIoHandler::Write(const uint8_t* data, unsigned* length)
{
    // The length is passed by pointer and the base call may change it, so the requested count is
    // read first.
    const unsigned asked = length != nullptr ? *length : 0;
    const int answer = IOHandler::Write(data, length);
    WriteRecord& r = Writes();
    // Records what the module asked to send, whatever the answer was: a failed write adds its
    // bytes too.
    if (r.keep && data != nullptr && asked > 0) r.sent.insert(r.sent.end(), data, data + asked);
    if (answer != 0 && r.firstFailure == 0) r.firstFailure = answer;
    // The hook may poll the module's status, which writes nothing; it is
    // never entered twice.
    if (r.hook && !r.inHook) {
        r.inHook = true;
        // With keep off the hook still runs after each write, but the vector it gets is empty.
        r.hook(r.sent);
        r.inHook = false;
    }
    return answer;
}

// Wraps the module's own factory and forwards every call except MakeIoHandler. A method added to
// ModuleFactory has to be forwarded here as well, or the tests stop running the real component.
class RoadFactory final : public vbhost::ModuleFactory {
public:
    RoadFactory() : base_(vbhost::MakeModuleFactory()) {}
    std::unique_ptr<vbhost::DataLocator> MakeLocator() override { return base_->MakeLocator(); }
    std::unique_ptr<vbhost::JobStore> MakeStore(vbhost::DataLocator& l) override { return base_->MakeStore(l); }
    std::unique_ptr<vbhost::BackEndBase> MakeBackEnd(vbhost::JobStore& s, vbhost::DataLocator& l) override
    {
        return base_->MakeBackEnd(s, l);
    }
    std::unique_ptr<vbhost::HalftoneStage> MakeHalftone(const vbhost::StageContext& c) override
    {
        return base_->MakeHalftone(c);
    }
    std::unique_ptr<vbhost::WeaveStage> MakeWeave(const vbhost::StageContext& c) override
    {
        return base_->MakeWeave(c);
    }
    std::unique_ptr<vbhost::CommandStage> MakeCommands(const vbhost::StageContext& c) override
    {
        return base_->MakeCommands(c);
    }
    std::unique_ptr<vbhost::CopiesSpool> MakeSpool(const vbhost::StageContext& c) override
    {
        return base_->MakeSpool(c);
    }
    std::unique_ptr<vbhost::ModuleObject> MakeColourAdapter(vbhost::JobStore& s) override
    {
        return base_->MakeColourAdapter(s);
    }
    std::unique_ptr<vbhost::StatusParser> MakeStatusParser(vbhost::JobStore& s, vbhost::BackEndBase& b) override
    {
        return base_->MakeStatusParser(s, b);
    }
    std::unique_ptr<vbhost::IoPort> MakeIoHandler(int value) override
    {
        // The value goes on to the IOHandler base unchanged, so the recording handler is set up
        // just as the real one.
        return std::make_unique<RecordingIoHandler>(value);
    }
    std::unique_ptr<vbhost::PreviewSink> MakePreviewWriter(const std::string& folder) override
    {
        return base_->MakePreviewWriter(folder);
    }

private:
    std::unique_ptr<vbhost::ModuleFactory> base_;
};

// Ends the folder name with exactly one added slash when there is none; an empty path becomes "/".
std::string FolderText(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

// True also when the peer has hung up or the descriptor is in error, which the accept or read that
// follows then reports. False covers a timeout as well as a failed poll.
bool WaitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

// ---------------------------------------------------------------------------

LoopbackPrinter::LoopbackPrinter(PrinterBehaviour behaviour) : behaviour_(behaviour)
{
    // The port in the address stays 0, so the system picks a free one and tests running side by
    // side do not collide; getsockname below finds out which it was.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ADD_FAILURE() << "the virtual printer cannot take a loopback port";
        // No thread is started on this path, so Finish answers an empty list and the destructor
        // has nothing to join.
        return;
    }
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Bound but not listening: connects are refused while it is busy.
    if (behaviour_.busyFor.count() == 0 && listen(listener_, 4) != 0) ADD_FAILURE() << "listen failed";
    // Started last, because Serve reads the listener and the behaviour without a lock.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackPrinter::~LoopbackPrinter()
{
    // The order matters: the flag lets the thread leave its waits, the join makes sure it is done
    // with the listener, and only then is the socket closed. ServeOne looks at the flag only after
    // 50 ms without data, so a job still streaming is read on.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

// The printer's thread: waits out the busy time, then takes up to `jobs` connections one after the
// other. It leaves early on stop, on a failed listen or accept, or when no job connects in time.
void LoopbackPrinter::Serve()
{
    if (behaviour_.busyFor.count() > 0) {
        const auto until = std::chrono::steady_clock::now() + behaviour_.busyFor;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (listen(listener_, 4) != 0) return;
    }
    // Stored as a plain tick count so that it fits an atomic; it is 0 until this point. Without a
    // busy time the constructor has already called listen, and this is the moment the thread got
    // going.
    listeningSince_ = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int j = 0; j < behaviour_.jobs && !stop_; ++j) {
        // Counts the wait in polls of 50 ms, so the default of 20000 ms is 400 polls. A connection
        // that arrives during the last poll ends the loop before the count grows and is still
        // served.
        int waited = 0;
        const auto limit = static_cast<int>(behaviour_.acceptWait.count());
        while (!stop_ && waited < limit && !WaitReadable(listener_, 50)) waited += 50;
        if (stop_ || waited >= limit) return;
        const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        // Counted before any byte is read, so a test can see that a job was taken while it is
        // still running.
        ++accepted_;
        ReceivedJob job;
        if (j == 0 && behaviour_.hangUpAtConnect) {
            // Linger switched on with a time of 0 makes close reset the connection instead of
            // ending it in the normal way.
            linger l{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(c);
            // The printer is gone: connections still waiting are reset with
            // the listener, later ones refused.
            close(listener_);
            // Keeps the destructor from closing the same number again, which might by then belong
            // to another file.
            listener_ = -1;
            hungUp_ = true;
            // The job that was cut off still gets an entry, without bytes and with complete false.
            jobs_.push_back(std::move(job));
            return;
        }
        ServeOne(c, job, j == 0 ? behaviour_.leaveAfter : 0);
        close(c);
        jobs_.push_back(std::move(job));
    }
}

// Reads one connection to its end, keeps the raw bytes and feeds them to the parser, which adds
// each page to the job through the callback. A leaveAfter of 0 reads until the sender closes or
// stalls.
void LoopbackPrinter::ServeOne(int connection, ReceivedJob& job, std::size_t leaveAfter)
{
    vprinter::StreamParser parser([&job](const vprinter::PageSummary& s, const vprinter::PagePlanes& p) {
        job.pages.push_back(ProofPage{s, p});
    });
    std::vector<uint8_t> buffer(1 << 16);
    // Turns false when the parser rejects the stream. Reading goes on after that, so the sender is
    // not held up and the job's bytes stay whole.
    bool fed = true;
    int idle = 0;
    for (;;) {
        if (!WaitReadable(connection, 50)) {
            // The sender ends each job by closing; a stalled one is given up.
            if ((idle += 50) >= kReadWaitMs || stop_) break;
            continue;
        }
        idle = 0;
        std::size_t want = buffer.size();
        // Stops the read exactly at the limit: with leaveAfter 100000 the first read takes at most
        // 65536 bytes, and after a full one the next takes at most 34464. The difference stays
        // above 0, because the loop ends as soon as the limit is reached.
        if (leaveAfter > 0) want = std::min(want, leaveAfter - job.bytes.size());
        const ssize_t n = read(connection, buffer.data(), want);
        // 0 is the sender's normal close and a negative count a broken connection; both end the
        // job, and the parser decides below whether it was complete.
        if (n <= 0) break;
        const auto got = std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n));
        job.bytes.insert(job.bytes.end(), got.begin(), got.end());
        if (fed) fed = parser.Feed(got);
        if (leaveAfter > 0 && job.bytes.size() >= leaveAfter) {
            // Going away with bytes unread resets the connection.
            linger l{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
        }
    }
    // Finish is asked only when every feed succeeded, so a stream that was rejected midway cannot
    // count as complete.
    job.complete = fed && parser.Finish();
    job.error = parser.error();
    job.remote = parser.remoteCommands();
}

const std::vector<ReceivedJob>& LoopbackPrinter::Finish()
{
    // The thread appends to jobs_ without a lock, so the list may be read only after this join.
    // The stop flag is not set here: the printer serves its jobs out or runs into its own time
    // limits.
    if (thread_.joinable()) thread_.join();
    return jobs_;
}

// ---------------------------------------------------------------------------

WeaveCapture::WeaveCapture() { previous_ = vbhost::SetWeaveInputObserver(this); }

// Puts back the observer found at construction, so nested captures have to end in reverse order.
WeaveCapture::~WeaveCapture() { vbhost::SetWeaveInputObserver(previous_); }

void WeaveCapture::OnWeaveInput(const vbhost::WeaveInputLine& line)
{
    // Every page numbers its lines from 0.
    if (pages_.empty() || line.line == 0) {
        // The plane count and line size are taken from the page's first line and hold for the
        // whole page.
        pages_.emplace_back();
        pages_.back().bytesPerLine = line.bytesPerLine;
        pages_.back().planes = static_cast<int>(line.planes.size());
    }
    CapturedPage& page = pages_.back();
    std::vector<std::vector<uint8_t>> planes;
    // The lines arrive as bare pointers, so their bytes are copied. For a blank line the pointers
    // are not read and zeros are stored, which lets the comparison treat all lines alike.
    for (const uint8_t* plane : line.planes) {
        if (line.blank)
            planes.emplace_back(static_cast<std::size_t>(line.bytesPerLine), uint8_t{0});
        else
            planes.emplace_back(plane, plane + line.bytesPerLine);
    }
    // A line number that comes again within a page replaces the earlier copy.
    page.lines[line.line] = std::move(planes);
}

// ---------------------------------------------------------------------------

HostEnvironment::HostEnvironment(const std::string& printerName)
{
    // Set before the registry key is created below, so that the printer name goes into the test's
    // own registry file.
    setenv("VB_REGISTRY_FILE", (temp_ / "registry").c_str(), 1);
    setenv("VB_LIBRARY_DIR", (vbtest::BuildDir() / "bin").c_str(), 1);
    setenv("VB_HOST_FOLDER", (temp_ / "host").c_str(), 1);
    setenv("VB_STATUS_TIMEOUT_MS", "300", 1);
    setenv("VB_XPRT_CONNECT_MS", "1000", 1);
    // Saved before the change of folder, for the destructor to go back to.
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
    RegKey key;
    if (CreateRegKey(vbhost::kPrinterKey, &key) != 0 || SetRegString(key, vbhost::kPrinterNameValue, printerName) != 0)
        ADD_FAILURE() << "cannot store the printer name";
}

HostEnvironment::~HostEnvironment()
{
    // The variables are removed, not set back: a value one of them had before the test is gone
    // afterwards.
    for (const char* name :
         {"VB_REGISTRY_FILE", "VB_LIBRARY_DIR", "VB_HOST_FOLDER", "VB_STATUS_TIMEOUT_MS", "VB_XPRT_CONNECT_MS"})
        unsetenv(name);
    std::error_code ec;
    // Leaves the temporary folder before temp_, destroyed after this body, goes away. The error
    // code keeps a failure from throwing out of the destructor.
    std::filesystem::current_path(previousFolder_, ec);
}

// ---------------------------------------------------------------------------

Host::Host()
{
    // Has to happen before Start, so that the module gets the recording I/O handler when it asks
    // for one.
    vbhost::SetModuleFactory(std::make_unique<RoadFactory>());
    WriteRecord& r = Writes();
    // The record outlives each Host, so bytes, hook and failure of the previous one are cleared
    // here.
    r.sent.clear();
    r.hook = nullptr;
    r.firstFailure = 0;
    r.keep = true;
}

Host::~Host()
{
    // A module still running is ended while the recording factory is in place, and its last writes
    // still reach the hook. The hook goes last; it may refer to variables of the test that are
    // about to disappear.
    if (started_) End();
    vbhost::SetModuleFactory(nullptr);
    Writes().hook = nullptr;
}

int Host::Start(const std::filesystem::path& sample)
{
    // info_ takes bare pointers into these strings, which is why they are members: they have to
    // live as long as the module may use them.
    printer_ = FolderText(sample / "printer");
    common_ = FolderText(sample / "common");
    temp_ = FolderText(std::filesystem::temp_directory_path());
    output_ = "printer";  // the transport takes its sink from the settings store
    info_.inPtr = printer_.data();
    info_.inTempPtr = temp_.data();
    info_.mXIOPath = output_.data();
    info_.inCommonPtr = common_.data();
    config_.version = 1;
    config_.targetAddress = 1;
    const int answer = myPPAstart(&info_, &config_);
    // Set whatever the answer, so the destructor calls End after a failed start too.
    started_ = true;
    return answer;
}

int Host::JobStart(int copiesMode)
{
    PpaJobInfo job{};
    job.copiesMode = copiesMode;
    return myPPAjobstart(&job);
}

// The exchange block sits in config_, which Start hands to the module, so this call and PrintPage
// belong after Start.
int Host::JobEnd() { return myPPAjobend(config_.exchange); }

int Host::End()
{
    // Cleared first, so that an explicit End is not repeated by the destructor.
    started_ = false;
    return myPPAend();
}

int Host::Poll(int32_t cancel, PrinterStatus* status)
{
    // Stands in when the caller wants no status; the ink details are always dropped.
    PrinterStatus own{};
    InkInfo ink{};
    return myPPAstatus(status != nullptr ? status : &own, cancel, &ink);
}

void Host::SetWriteHook(WriteHook hook) { Writes().hook = std::move(hook); }

void Host::KeepSentBytes(bool keep)
{
    // Switching off also drops the bytes held so far. The hook and the first failure work on as
    // before.
    Writes().keep = keep;
    if (!keep) Writes().sent = {};
}

// Refers to the shared record, so the contents grow with each write and are emptied when another
// Host is constructed.
const std::vector<uint8_t>& Host::sent() const { return Writes().sent; }

int Host::firstWriteFailure() const { return Writes().firstFailure; }

// Sends the settings text, negotiates the page, then draws and sends it band by band. Both the end
// of the page and its size come from the engine description, not from the layout.
int Host::PrintPage(const PageSpec& layout, const BandHook& hook)
{
    refhost::PageRequestList requests(static_cast<float>(layout.resolutionX), static_cast<float>(layout.resolutionY),
                                      layout.width, layout.height, layout.kind, layout.media);
    ParamExchange* exchange = config_.exchange;
    RIP_ExternalCommand(&engine(), layout.settings.c_str(), static_cast<int32_t>(layout.settings.size()), 0, 0,
                        exchange);
    // The same request list goes in twice. After this pass each entry must carry accepted == 1;
    // one refusal fails the test and answers -100, and the second pass is not made.
    RIP_SetPageDevice(&engine(), requests.head(), 0, 0, exchange);
    for (int i = 0; i < requests.count(); ++i)
        if (requests[i].accepted != 1) {
            ADD_FAILURE() << "the back end refused " << requests[i].key;
            return -100;
        }
    RIP_SetPageDevice(&engine(), requests.head(), 1, 0, exchange);

    // Read only after the negotiation, when the back end has described the page.
    Engine& e = engine();
    e.copiesSwitch = layout.copiesSwitch;
    const auto kind = refhost::KindOfColorModel(e.colorModel);
    // Caught before the sizes are used: a height of 0 would make the band height 0 as well, and a
    // row size of 0 would leave no buffer to fill.
    if (!kind || e.pixelWidth <= 0 || e.pixelHeight <= 0 || e.byteWidth <= 0) {
        ADD_FAILURE() << "the back end describes no page";
        return -101;
    }
    // The chart covers the top left of the page; the white rest goes the
    // blank-line road, which keeps the page quick under the sanitizers.
    const refhost::RasterImage image =
        layout.draw
            ? refhost::ConvertImage(layout.draw(e.pixelWidth, e.pixelHeight), *kind)
            : refhost::DrawTestChart(*kind, std::min(e.pixelWidth, kChartWidth), std::min(e.pixelHeight, kChartHeight));
    // Falls back to 64 lines when the engine names no band height, and is no taller than the page.
    const int32_t bandHeight = std::min(e.bandHeight > 0 ? e.bandHeight : 64, e.pixelHeight);
    const auto rowBytes = static_cast<std::size_t>(e.byteWidth);
    // One buffer serves all bands. A shorter last band leaves old rows behind its own, which the
    // line count and byte size in the record exclude.
    std::vector<uint8_t> band(static_cast<std::size_t>(bandHeight) * rowBytes);
    int index = 0;
    // A page of 1080 lines in bands of 64 takes 16 full bands and a last one of 56.
    for (int32_t first = 0; first < e.pixelHeight; first += bandHeight, ++index) {
        // Asked before each band, the first included. On false the page is left unfinished: the
        // answer is 0 and RIP_EndPage is not called.
        if (hook && !hook(index, *this)) return 0;
        const int32_t lines = std::min(bandHeight, e.pixelHeight - first);
        for (int32_t l = 0; l < lines; ++l)
            refhost::FillHostRow(image, first + l, e.pixelWidth,
                                 std::span<uint8_t>(band.data() + static_cast<std::size_t>(l) * rowBytes, rowBytes));
        BandRecord record{};
        record.data = band.data();
        record.byteSize = lines * e.byteWidth;
        record.firstLine = first;
        record.lineCount = lines;
        record.copies = layout.copies;
        // Set on the band that reaches the page's end: 1024 + 56 >= 1080.
        record.lastBandFlag = first + lines >= e.pixelHeight ? 1 : 0;
        const int answer = RIP_RenderMain(&e, &record, nullptr, exchange);
        // A failing band ends the page at once, also without RIP_EndPage.
        if (answer != 0) return answer;
    }
    return RIP_EndPage(nullptr, nullptr, 2);
}

// ---------------------------------------------------------------------------

namespace {

// The printer's plane of a line-buffer plane: the buffers hold cyan,
// magenta, yellow and black; the printer numbers black first.
int ProofPlaneOf(int bufferPlane, int planes) { return planes == 1 ? 0 : (bufferPlane + 1) % 4; }

// Dots are packed from the top bit down. With 2 bits, dot 5 starts at bit 10: byte 1, shift 8 - 2
// - 2 = 4, mask 3. A code must not cross a byte border, so bits has to divide 8.
uint8_t CodeAt(const std::vector<uint8_t>& line, int64_t dot, int bits)
{
    const int64_t bit = dot * bits;
    const uint8_t byte = line[static_cast<std::size_t>(bit / 8)];
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return static_cast<uint8_t>((byte >> shift) & ((1 << bits) - 1));
}

// The first page line with a dot in any plane, or -1.
int FirstInkedLine(const CapturedPage& c)
{
    // The map is sorted by line number, so the first hit is the topmost line.
    for (const auto& [line, planes] : c.lines)
        for (const auto& p : planes)
            if (std::any_of(p.begin(), p.end(), [](uint8_t b) { return b != 0; })) return line;
    return -1;
}

int64_t FirstInkedRow(const vprinter::PagePlanes& planes)
{
    // Rows form the outer loop, so the answer is the topmost row with a dot in any plane; an empty
    // page gives -1.
    for (int64_t y = 0; y < planes.height(); ++y)
        for (int p = 0; p < vprinter::kMaxPlanes; ++p)
            for (int64_t x = 0; x < planes.width(); ++x)
                if (planes.DotAt(p, y, x) != 0) return y;
    return -1;
}

}  // namespace

void CopySampleWithModeFlags(const std::filesystem::path& folder, const std::map<int, int16_t>& change)
{
    // The flags are changed in the copy, and the shared sample data stays as it is.
    std::filesystem::copy(vbtest::SampleDir(), folder, std::filesystem::copy_options::recursive);
    const auto path = folder / "printer" / "PREC" / "1014.BIN";
    std::vector<uint8_t> bytes;
    {
        // The inner block closes the file before it is opened again for writing below.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A count, then one little-endian 16-bit value per flag.
    for (const auto& [flag, value] : change) {
        // Two bytes of count come first, so flag 5 sits at byte 12.
        const auto at = static_cast<std::size_t>(2 + 2 * flag);
        // A flag past the end fails the test but leaves the other changes in force.
        if (at + 2 > bytes.size()) {
            ADD_FAILURE() << "no mode flag " << flag;
            continue;
        }
        // Low byte first: 0x0102 is stored as 02 01, and -1 as FF FF.
        bytes[at] = static_cast<uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Works in two directions: each screened plane line with ink is compared dot by dot with the
// paper, then the totals per plane reveal dots that were printed but not screened. An empty answer
// means agreement.
std::string CompareWithProof(const CapturedPage& captured, const ProofPage& proof, int bitsPerDot)
{
    std::ostringstream why;
    const int first = FirstInkedLine(captured);
    const int64_t firstRow = FirstInkedRow(proof.planes);
    // Two blank pages agree; ink on one side only is a difference, and there is no common row from
    // which to take the shift.
    if (first < 0 || firstRow < 0) {
        if (first < 0 && firstRow < 0) return {};
        why << (first < 0 ? "the printer has dots that were never screened" : "no screened dot reached the paper");
        return why.str();
    }
    // The weave places the page below its top margin: one shift for all rows.
    const int64_t shift = firstRow - first;
    // Counts every dot the line bytes can hold: 360 bytes at 2 bits per dot are 1440.
    const int64_t dots = static_cast<int64_t>(captured.bytesPerLine) * 8 / bitsPerDot;
    int64_t expectedDots[vprinter::kMaxPlanes] = {};
    for (const auto& [line, planes] : captured.lines) {
        for (int b = 0; b < static_cast<int>(planes.size()); ++b) {
            const int plane = ProofPlaneOf(b, captured.planes);
            // A plane line without dots: the dot counts below show that the
            // paper has none there either.
            const auto& bytes = planes[static_cast<std::size_t>(b)];
            if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0; })) continue;
            for (int64_t x = 0; x < dots; ++x) {
                // The printer prints a one-bit dot at its largest size.
                const uint8_t bits = CodeAt(planes[static_cast<std::size_t>(b)], x, bitsPerDot);
                const uint8_t want = bitsPerDot == 1 && bits != 0 ? uint8_t{3} : bits;
                const uint8_t got = proof.planes.DotAt(plane, line + shift, x);
                expectedDots[plane] += want != 0 ? 1 : 0;
                if (got != want) {
                    why << "plane " << plane << " line " << line << " dot " << x << ": printed " << int(got)
                        << ", screened " << int(want);
                    return why.str();
                }
            }
        }
    }
    // No dot on the paper that was not screened.
    for (int p = 0; p < vprinter::kMaxPlanes; ++p)
        if (proof.planes.DotCount(p) != expectedDots[p]) {
            // Catches what the loop above passes over, such as ink on the paper where the plane
            // line was empty.
            why << "plane " << p << " has " << proof.planes.DotCount(p) << " dots, " << expectedDots[p]
                << " were screened";
            return why.str();
        }
    // Does not return yet, so dropped dots and blocks past the edge can both appear in the answer.
    if (proof.summary.droppedDots != 0) why << proof.summary.droppedDots << " dots fell outside the page";
    if (proof.summary.Wrong())
        why << proof.summary.offPaperBlocks << " raster blocks reach past the paper's right edge at "
            << proof.summary.paperDots;
    return why.str();
}

// The right and bottom limits are exclusive, so a rectangle with x0 equal to x1 counts nothing.
std::array<int64_t, 4> DotCodes(const vprinter::PagePlanes& planes, int plane, int64_t x0, int64_t y0, int64_t x1,
                                int64_t y1)
{
    std::array<int64_t, 4> counts{};
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) ++counts[planes.DotAt(plane, y, x) & 3];
    return counts;
}

refhost::RasterImage FlatImage(refhost::ImageKind kind, int32_t width, int32_t height, std::vector<uint8_t> colour)
{
    refhost::RasterImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    // RowBytes is asked only after kind and width are set.
    image.samples.resize(image.RowBytes() * static_cast<std::size_t>(height));
    // Repeats the colour through all samples: with four values, sample 5 gets colour[1]. The
    // colour must not be empty and needs one value per sample of a pixel, or the tone drifts from
    // pixel to pixel.
    for (std::size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = colour[i % colour.size()];
    return image;
}

}  // namespace e2e
