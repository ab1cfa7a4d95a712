// The host's side of the library through its entry points, on a copy of the
// sample printer: byte 0 chooses what the input is.
//  - 0: bytes laid over the engine table ("cROMs\cROMs") before the start,
//    then a small page is printed as far as the table lets it;
//  - 1: page-device requests (records {key index, type, 4 value bytes, 4
//    second bytes}) set before a page, then band records ({int16 first
//    line, int16 line count, int16 byte size, int8 copies, int8 last band})
//    sent with pixel data from the input.
// The printer is a file of the run. No answer is checked: a run must only never
// crash, hang or read out of bounds.
#include <vorne_backend.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/io_handler.h"
#include "host/registry_utilities.h"

namespace fs = std::filesystem;

namespace {

// Owns the run's temporary folder and the strings whose buffers each Session hands to the library,
// so it must outlive them. Copying is disabled because the destructor deletes the folder. ready
// stays false if any step of MakeSetup stops early, and the target then skips its inputs.
struct Setup {
    Setup() = default;
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
    // The copy of the printer folder goes with the process.
    ~Setup()
    {
        std::error_code error;
        if (!root.empty()) fs::remove_all(root, error);
    }
    fs::path root;
    std::string printer, temp, common, output;
    std::vector<uint8_t> engineTable;
    bool ready = false;
};

// Relies on Linux's /proc; a failure gives an empty path instead of an exception.
fs::path Executable()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

// Fills s through the reference and must not call TheSetup, whose static is still being
// initialised at that point. Without VB_SAMPLE_DIR, a program at /a/bin/x takes its sample from
// /a/sample.
void MakeSetup(Setup& s)
{
    const char* sample = std::getenv("VB_SAMPLE_DIR");
    const fs::path from = sample != nullptr ? fs::path(sample) : Executable().parent_path().parent_path() / "sample";
    char pattern[] = "/tmp/vb-fuzz-exports-XXXXXX";
    if (from.empty() || mkdtemp(pattern) == nullptr) return;
    // mkdtemp has replaced the X's in pattern by now. root is set only after it succeeds, so the
    // destructor has nothing to delete if no folder was made.
    s.root = pattern;
    std::error_code error;
    fs::copy(from / "printer", s.root / "printer", fs::copy_options::recursive, error);
    if (error) return;
    fs::create_directories(s.root / "temp");
    // A file of its own: a device node such as /dev/null is locked by every
    // job that prints to it, other programs' included.
    s.output = (s.root / "out.prn").string();
    s.printer = (s.root / "printer").string() + "/";
    s.temp = (s.root / "temp").string() + "/";
    s.common = (from / "common").string() + "/";
    std::ifstream in(s.root / "printer" / "cROMs" / "cROMs", std::ios::binary);
    // These bytes are kept as the base that RunEngineTable alters and as the content it restores.
    s.engineTable.assign(std::istreambuf_iterator<char>(in), {});
    // The environment is set before CreateRegKey, the first library call here, and overwrites
    // values inherited from the caller. The short timeouts keep a run from waiting long.
    setenv("VB_REGISTRY_FILE", (s.root / "registry").c_str(), 1);
    setenv("VB_HOST_FOLDER", (s.root / "host").c_str(), 1);
    setenv("VB_LIBRARY_DIR", Executable().parent_path().c_str(), 1);
    setenv("VB_STATUS_ENDPOINT", "127.0.0.1:1", 1);
    setenv("VB_STATUS_TIMEOUT_MS", "1", 1);
    setenv("VB_XPRT_TIMEOUT_MS", "100", 1);
    RegKey key;
    if (CreateRegKey(vbhost::kPrinterKey, &key) != 0 || SetRegString(key, vbhost::kPrinterNameValue, s.output) != 0)
        return;
    s.ready = !s.engineTable.empty();
}

Setup& TheSetup()
{
    static Setup setup;
    // The comma expression runs MakeSetup exactly once, after setup has been constructed.
    static const bool made = (MakeSetup(setup), true);
    (void)made;
    return setup;
}

// The stream closes on return, so the file is complete before a Session starts.
void WriteEngineTable(const std::vector<uint8_t>& bytes)
{
    std::ofstream out(TheSetup().root / "printer" / "cROMs" / "cROMs", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One print job from start to end. The destructor ends the job only if the start succeeded, but
// calls myPPAend in either case. Its scope therefore decides when the library lets go of the
// printer folder's settings.
struct Session {
    PpaStartInfo info{};
    PpaStartConfig config{};
    bool started = false;
    Session()
    {
        Setup& s = TheSetup();
        info.inPtr = s.printer.data();
        info.inTempPtr = s.temp.data();
        info.mXIOPath = s.output.data();
        info.inCommonPtr = s.common.data();
        config.version = 1;
        config.targetAddress = 1;
        started = myPPAstart(&info, &config) == 0;
        if (started) {
            PpaJobInfo job{0, 0, 0};
            myPPAjobstart(&job);
        }
    }
    ~Session()
    {
        if (started) myPPAjobend(config.exchange);
        myPPAend();
    }
    Engine& engine() { return config.description.engine; }
};

// A small page: the requests a host sends, then white and grey bands.
void PrintSmallPage(Session& s)
{
    static char resolution[] = "HWResolution", size[] = "PageSize", output[] = "OutputPage";
    PageDeviceRequest requests[3]{};
    requests[0] = {resolution, 4, 0, {}, 720.0f, &requests[1]};
    // The empty braces above only zero the value, so the real member is set separately. The list
    // asks for 72 by 72 points at 720 dpi, one inch each way.
    requests[0].value.real = 720.0f;
    requests[1] = {size, 4, 0, {}, 72.0f, &requests[2]};
    requests[1].value.real = 72.0f;
    requests[2] = {output, 0, 0, {}, 0.0f, nullptr};
    requests[2].value.integer = 1;
    RIP_SetPageDevice(&s.engine(), requests, 0, 0, s.config.exchange);
    RIP_SetPageDevice(&s.engine(), requests, 1, 0, s.config.exchange);
    const Engine& e = s.engine();
    // The sizes may stem from an altered table. The limits hold the band buffer to 16 MiB and the
    // page to 256 bands.
    if (e.byteWidth <= 0 || e.pixelHeight <= 0 || e.byteWidth > (1 << 20) || e.pixelHeight > 4096) return;
    std::vector<uint8_t> band(static_cast<std::size_t>(e.byteWidth) * 16, 0x40);
    for (int32_t first = 0; first < e.pixelHeight; first += 16) {
        BandRecord record{};
        record.data = band.data();
        record.lineCount = std::min(16, e.pixelHeight - first);
        record.byteSize = record.lineCount * e.byteWidth;
        record.firstLine = first;
        record.copies = 1;
        record.lastBandFlag = first + 16 >= e.pixelHeight ? 1 : 0;
        if (RIP_RenderMain(&s.engine(), &record, nullptr, s.config.exchange) != 0) return;
    }
    RIP_EndPage(nullptr, nullptr, 2);
}

void RunEngineTable(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> table = TheSetup().engineTable;
    // XOR makes a zero input byte keep the table's own value, so an input can change a few places
    // and leave the rest intact.
    for (size_t i = 0; i < size && i < table.size(); ++i) table[i] ^= data[i];
    // Only an input longer than the table can shorten it: for 1000 table bytes, 1001 input bytes
    // cut it to 500, while 1002 keep it whole.
    if (size > table.size()) table.resize(size % 2 == 0 ? table.size() : table.size() / 2);
    WriteEngineTable(table);
    {
        // The inner block ends the session before the original table is written back for the next
        // input.
        Session s;
        if (s.started) PrintSmallPage(s);
    }
    WriteEngineTable(TheSetup().engineTable);
}

// Needs at least one byte, or size - 1 wraps. The low four bits of data[0] ask for a request
// count, limited by the bytes present: 0x83 with size 25 asks for 3 but gets 2. The top bit
// becomes an argument of the second RIP_SetPageDevice call.
void RunRequestsAndBands(const uint8_t* data, size_t size)
{
    static char keys[][24] = {"HWResolution", "PageSize",   "ProcessColorModel", "OutputPage",    "Orientation",
                              "MediaType",    "Margins",    "MirrorPrint",       "NegativePrint", "Separations",
                              "PageOffset",   "ImageShift", "_inSlot",           "Duplex",        "UseCIEColor"};
    static char texts[][12] = {"DeviceCMYK", "DeviceRGB", "DeviceGray", "P101", "M201", ""};
    Session s;
    if (!s.started) return;
    constexpr size_t kRecord = 10;
    const size_t count = std::min<size_t>(data[0] % 16, (size - 1) / kRecord);
    // Sized once up front, so the next pointers into it stay valid.
    std::vector<PageDeviceRequest> requests(count + 1);
    size_t at = 1;
    for (size_t i = 0; i < count; ++i, at += kRecord) {
        PageDeviceRequest& r = requests[i];
        const uint8_t* p = data + at;
        r.key = keys[p[0] % std::size(keys)];
        r.type = static_cast<int16_t>(p[1] % 10);
        int32_t value = 0;
        for (int k = 0; k < 4; ++k) value |= static_cast<int32_t>(p[2 + k]) << (8 * k);
        // Types that carry a pointer get a fixed text or null, since raw input bits would be a
        // wild address. The unsigned cast keeps the index in range: -1 becomes 4294967295, and % 6
        // gives 3, "P101".
        if (r.type == 3)
            r.value.text = texts[static_cast<uint32_t>(value) % std::size(texts)];
        else if (r.type == 5 || r.type == 6)
            r.value.first = nullptr;
        else
            r.value.integer = value;
        int32_t second = 0;
        for (int k = 0; k < 4; ++k) second |= static_cast<int32_t>(p[6 + k]) << (8 * k);
        std::memcpy(&r.second, &second, sizeof second);
        r.next = i + 1 < count ? &requests[i + 1] : nullptr;
    }
    if (count > 0) {
        RIP_SetPageDevice(&s.engine(), requests.data(), 0, 0, s.config.exchange);
        RIP_SetPageDevice(&s.engine(), requests.data(), 1, data[0] >> 7, s.config.exchange);
    }
    const Engine& e = s.engine();
    if (e.byteWidth <= 0 || e.byteWidth > (1 << 20)) return;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(e.byteWidth) * 64, 0);
    // Pixels are taken backwards from the input's end and stop at the band records' start, so both
    // share the same bytes. With size 51 and at 21, pixels[0] is data[50], pixels[29] is data[21],
    // and three whole band records fit.
    for (size_t i = 0; i < pixels.size() && at + i < size; ++i) pixels[i] = data[size - 1 - i];
    for (int bands = 0; at + 8 <= size && bands < 8; at += 8, ++bands) {
        const uint8_t* p = data + at;
        BandRecord record{};
        record.data = pixels.data();
        record.firstLine = static_cast<int16_t>(p[0] | (p[1] << 8));
        // The remainder keeps the sign, so counts run from -64 to 64; -70 gives -5.
        record.lineCount = static_cast<int16_t>(p[2] | (p[3] << 8)) % 65;
        // Capped at the buffer's 64 lines, though negative sizes pass through.
        record.byteSize =
            std::min<int32_t>(static_cast<int16_t>(p[4] | (p[5] << 8)), static_cast<int32_t>(pixels.size()));
        record.copies = static_cast<int8_t>(p[6]);
        record.lastBandFlag = p[7] & 1;
        // A refused band ends the loop, but the page is still ended below.
        if (RIP_RenderMain(&s.engine(), &record, nullptr, s.config.exchange) != 0) break;
    }
    RIP_EndPage(nullptr, nullptr, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The order matters: TheSetup runs only for a usable input, and two bytes guarantee one after
    // the selector.
    if (data == nullptr || size < 2 || !TheSetup().ready) return 0;
    if (data[0] % 2 == 0)
        RunEngineTable(data + 1, size - 1);
    else
        RunRequestsAndBands(data + 1, size - 1);
    return 0;
}
