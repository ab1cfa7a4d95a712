// The reference host: loads the printer back end as a shared library and
// drives it as the RIP host does: start, job start, a status poll, the
// page-device settings and the job-settings text of every page, the page's
// bands, the end of the page, job end and end.
#include <vorne_backend.h>

#include "engine/engine_status.h"
#include "host/host_answers.h"

#include "platform/registry_store.h"
#include "platform/system_info.h"
#include "platform/transport/sink_address.h"
#include "tools/refhost/dialog_host.h"
#include "tools/refhost/option_checks.h"
#include "tools/refhost/page_raster.h"
#include "tools/refhost/page_requests.h"
#include "tools/refhost/pnm_image.h"
#include "tools/refhost/status_text.h"
#include "tools/sample_gen/sample_printer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit codes a script can rely on.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,
    // Besides an unreadable image, this answers a printer name that could not be stored.
    kExitInput = 2,
    // RunDialog answers the same number when a dialog's own export is missing, so the two must
    // stay equal.
    kExitLibrary = 3,
    // One counted failure anywhere in the session is enough, a failed status query included.
    kExitBackEnd = 4,
};

// The defaults named here repeat the initial values in Options and the paths set in ParseOptions,
// and the ranges repeat the parser's checks. Nothing ties them together, so a change there needs
// one here.
constexpr const char* kUsage = "usage: refhost [options] [page.pnm ...]\n"
                               "       refhost --status [--output SINK]\n"
                               "\n"
                               "Drives the printer back end like the RIP host: starts it, runs one job\n"
                               "with one page per image (or the built-in test chart when no image is\n"
                               "given) and ends it. Images: P5 (grey), P6 (RGB), P7 with TUPLTYPE CMYK\n"
                               "(PNG: pngtopnm; PDF or PostScript: Ghostscript's ppmraw or pamcmyk32\n"
                               "device). The printer's state, error and ink levels are shown at the\n"
                               "job's start and end.\n"
                               "\n"
                               "options:\n"
                               "  --library PATH   the back end (default: libvorne_backend.so next to refhost)\n"
                               "  --printer DIR    printer folder (default: ../sample/printer from refhost)\n"
                               "  --common DIR     common folder (default: ../sample/common from refhost)\n"
                               "  --temp DIR       temporary folder (default: the system's)\n"
                               "  --output SINK    where the printer bytes go: a file, a device or host:port\n"
                               "                   (default: refhost.prn in the temporary folder); stored as\n"
                               "                   the printer name in the back end's settings store\n"
                               "                   ($VB_REGISTRY_FILE) and handed over as the transport path\n"
                               "  --chart KIND     test chart of kind gray, rgb or cmyk (default: cmyk); the\n"
                               "                   colour model the pages are negotiated with\n"
                               "  --resolution XxY host raster resolution: 360 or 720 in each direction, or\n"
                               "                   equal values from 2 to 35 (default: 720x720)\n"
                               "  --media NAME     MediaType of the pages, a media of the sample printer:\n"
                               "                   P101, P102, M201, G301, S311, F341, G321 (default: none\n"
                               "                   sent); the printed resolution is the raster's times the\n"
                               "                   media's dot and line factors\n"
                               "  --pages N        pages of the test chart (default 1)\n"
                               "  --copies N       copies of every page (default 1); above 1 the host sets\n"
                               "                   the back end's copies switch, so that it prints them\n"
                               "  --copies-mode M  how the back end makes the copies: 1 spools the pages\n"
                               "                   with more than one copy and sends each once more for\n"
                               "                   every further copy, 2 spools every page and sends it\n"
                               "                   only from the spool (default 1)\n"
                               "  --page-size WxH  page size asked for, in points (default 595x842, A4), at\n"
                               "                   most the printer's largest paper (842x1191, A3)\n"
                               "  --settings TEXT  job-settings text sent before every page (default: empty):\n"
                               "                   comma-separated items of a letter and a value, the letter\n"
                               "                   A-Z, a or b naming job parameter 0 to 27 and the value\n"
                               "                   0-9 or a-z standing for 0 to 35 (\"A1,K2\": input slot 1,\n"
                               "                   job parameter 10 = 2); also Onnnn (parameter 14 = nnnn),\n"
                               "                   0x (ignored), 1x and _x (flags); at most 99 characters\n"
                               "  --no-colour-adjust  print RGB and CMYK pages without colour management;\n"
                               "                   by default they are negotiated as CMYK pages and every\n"
                               "                   row goes through the back end's colour-adjust hook from\n"
                               "                   the first RGB and CMYK profiles (settings E1,I1 come\n"
                               "                   before --settings)\n"
                               "  --preview N      preview job N instead of printing: RGB page files and their\n"
                               "                   index in PreviewDir/1/N of the host folder ($VB_HOST_FOLDER);\n"
                               "                   preview_png turns them into PNG images\n"
                               "  --dialog KIND    opens a settings dialog instead of printing: print-setting,\n"
                               "                   paper-configuration or ink-setting; prints the host's\n"
                               "                   record after OK or Cancel (result -1: no display)\n"
                               "  --media-index N  the media of paper-configuration's Default (default 0)\n"
                               "  --status         only ask the printer for its state, error and ink levels\n"
                               "                   (at the printer's host, data port + 1, or at\n"
                               "                   $VB_STATUS_ENDPOINT) and show them\n"
                               "  --quiet          no progress lines\n"
                               "  --help           this text\n"
                               "\n"
                               "exit codes: 0 done, 1 usage, 2 unreadable image, 3 library or entry point\n"
                               "missing, 4 the back end answered an error (each is reported by name).\n";

// What the sample printer prints: a print mode for every media and host
// resolution whose printed resolution a screening variant takes.
std::string PrintedPairsHelp()
{
    // Built from the sample printer's own data, so this part of the help follows the printer
    // without an edit. Only --help prints it, after kUsage.
    return "\nThe sample printer prints these media at these host resolutions (printed\n"
           "resolution in brackets); other pairs have no print mode:\n" +
           vbsample::PrintedPairsText(vbsample::TheSamplePrinter(), "  ");
}

// What the command line decides, with the defaults for whatever it leaves out. ParseOptions fills
// it once; HostSession keeps a reference to it, so it must outlive the session.
struct Options {
    fs::path library;
    fs::path printer;
    fs::path common;
    fs::path temp;
    // Stays empty until the end of ParseOptions, which then puts the default file into the
    // temporary folder.
    std::string output;
    // Used only when no image is given, as an image brings its own kind.
    refhost::ImageKind chart = refhost::ImageKind::Cmyk;
    // Counts chart pages only; with images there is one page for each image.
    int pages = 1;
    int copies = 1;
    int copiesMode = 1;
    float pageWidth = 595.0f;
    float pageHeight = 842.0f;
    std::string settings;
    float resolutionX = 720;
    float resolutionY = 720;
    std::string media;
    int preview = 0;  // the job's preview number; 0 prints
    bool quiet = false;
    bool colourAdjust = true;
    // When not empty, main runs the dialog and neither prints nor asks for the status.
    std::string dialog;
    int mediaIndex = 0;
    bool statusOnly = false;
    std::vector<fs::path> images;
};

// The link under /proc names the running program itself, so the folder is right even when the
// shell found refhost through PATH. Only when the link cannot be read is argv[0] taken, relative
// to the current folder.
fs::path ProgramFolder(const char* argv0)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
    return fs::absolute(argv0).parent_path();
}

// The whole text must be a decimal number from 1 to 9999: "12" gives 12, while "", "0", "12a" and
// "10000" give nothing. A number too large for a long is clamped by strtol to the type's limit and
// so falls out of the range as well.
std::optional<int> PositiveNumber(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 9999) return std::nullopt;
    return static_cast<int>(value);
}

// "WxH" in points, each side from 1 to 14400.
bool ParsePageSize(const char* text, float& width, float& height)
{
    // The first number must stop at an x and the second must use up the rest: "595x842" passes,
    // "595x" and "595x842pt" do not. Width and height are written only on success, so a refused
    // text leaves the defaults in place.
    char* end = nullptr;
    const double w = std::strtod(text, &end);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* second = end + 1;
    const double h = std::strtod(second, &end);
    // The ranges are tested as negated conditions because strtod also reads "nan", which compares
    // false with everything; written as w < 1 || w > 14400, the test would let it through.
    if (end == second || *end != '\0' || !(w >= 1 && w <= 14400) || !(h >= 1 && h <= 14400)) return false;
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return true;
}

// Case counts: "rgb" is a kind, "RGB" is not.
std::optional<refhost::ImageKind> ChartKind(const std::string& text)
{
    if (text == "gray" || text == "grey") return refhost::ImageKind::Gray;
    if (text == "rgb") return refhost::ImageKind::Rgb;
    if (text == "cmyk") return refhost::ImageKind::Cmyk;
    return std::nullopt;
}

// "XxY" with the resolutions page-device negotiation takes.
bool ParseResolution(const std::string& text, Options& o)
{
    int x = 0, y = 0;
    char tail = 0;
    // tail catches anything after the second number: "720x720" converts two items and passes,
    // "720x720dpi" converts three and is refused.
    if (std::sscanf(text.c_str(), "%dx%d%c", &x, &y, &tail) != 2) return false;
    auto standard = [](int v) { return v == 360 || v == 720; };
    // Either both values are standard, in any mix, or both are the same small number: 360x720 and
    // 20x20 pass, 20x30 and 360x20 do not.
    if (!((standard(x) && standard(y)) || (x >= 2 && x <= 35 && y == x))) return false;
    o.resolutionX = static_cast<float>(x);
    o.resolutionY = static_cast<float>(y);
    return true;
}

// The options that are followed by a value.
bool TakesValue(const std::string& arg)
{
    // Looked up before a value is fetched, so that a mistyped option is reported as unknown and
    // not as lacking a value. A new option with a value needs an entry here and a branch in
    // ParseOptions.
    static constexpr const char* kValueOptions[] = {
        "--library",   "--printer", "--common",  "--temp",  "--output", "--settings",    "--media",  "--resolution",
        "--page-size", "--chart",   "--preview", "--pages", "--copies", "--copies-mode", "--dialog", "--media-index"};
    for (const char* name : kValueOptions)
        if (arg == name) return true;
    return false;
}

// Parses the command line; answers an exit code when the program should stop.
std::optional<int> ParseOptions(int argc, char** argv, Options& o)
{
    // The defaults expect the library beside the program and the sample folders beside the
    // program's folder: for /b/bin/refhost they are /b/bin/libvorne_backend.so, /b/sample/printer
    // and /b/sample/common.
    const fs::path here = ProgramFolder(argv[0]);
    o.library = here / "libvorne_backend.so";
    o.printer = here.parent_path() / "sample" / "printer";
    o.common = here.parent_path() / "sample" / "common";
    o.temp = fs::temp_directory_path();
    // Arguments are taken in order, so a repeated option keeps its last value, and the first bad
    // one ends the parse.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // see it again: "--temp --quiet" makes "--quiet" the temporary folder.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "refhost: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(PrintedPairsHelp().c_str(), stdout);
            return kExitOk;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg == "--no-colour-adjust") {
            o.colourAdjust = false;
            continue;
        }
        if (arg == "--status") {
            o.statusOnly = true;
            continue;
        }
        // Tested before the option list, so anything that does not begin with two dashes counts as
        // an image, in the order given. The pages are printed in that order.
        if (arg.rfind("--", 0) != 0) {
            o.images.emplace_back(arg);
            continue;
        }
        if (!TakesValue(arg)) {
            std::fprintf(stderr, "refhost: unknown option %s (see --help)\n", arg.c_str());
            return kExitUsage;
        }
        const char* v = value(arg.c_str());
        if (v == nullptr) return kExitUsage;
        if (arg == "--library")
            o.library = v;
        else if (arg == "--printer")
            o.printer = v;
        else if (arg == "--common")
            o.common = v;
        else if (arg == "--temp")
            o.temp = v;
        else if (arg == "--output")
            o.output = v;
        else if (arg == "--settings") {
            o.settings = v;
            // Checked while parsing, so that a bad text ends with the usage code before an image
            // is read or the back end is loaded.
            if (const std::string problem = refhost::SettingsTextProblem(o.settings); !problem.empty()) {
                std::fprintf(stderr, "refhost: %s\n", problem.c_str());
                return kExitUsage;
            }
        } else if (arg == "--media") {
            o.media = v;
            if (const std::string problem = refhost::MediaProblem(o.media); !problem.empty()) {
                std::fprintf(stderr, "refhost: %s\n", problem.c_str());
                return kExitUsage;
            }
        } else if (arg == "--copies-mode") {
            const std::string mode = v;
            if (mode != "1" && mode != "2") {
                std::fprintf(stderr, "refhost: --copies-mode takes 1 or 2\n");
                return kExitUsage;
            }
            o.copiesMode = mode == "1" ? 1 : 2;
        } else if (arg == "--dialog") {
            if (!refhost::IsDialogKind(v)) {
                std::fprintf(stderr, "refhost: unknown dialog '%s'\n", v);
                return kExitUsage;
            }
            o.dialog = v;
        } else if (arg == "--media-index") {
            // PositiveNumber refuses 0, which is a valid index here, so the exact text "0" is let
            // through separately and becomes 0 through value_or. "00" is still refused.
            const auto n = PositiveNumber(v);
            if (!n && std::string(v) != "0") {
                std::fprintf(stderr, "refhost: --media-index takes a number from 0 to 9999\n");
                return kExitUsage;
            }
            o.mediaIndex = n.value_or(0);
        } else if (arg == "--resolution") {
            if (!ParseResolution(v, o)) {
                std::fprintf(stderr, "refhost: resolution '%s' is not one the back end takes\n", v);
                return kExitUsage;
            }
        } else if (arg == "--page-size") {
            if (!ParsePageSize(v, o.pageWidth, o.pageHeight)) {
                std::fprintf(stderr, "refhost: --page-size takes WIDTHxHEIGHT in points, e.g. 595x842\n");
                return kExitUsage;
            }
            // A size of the right form can still be more than the sample printer takes, which is a
            // separate check with its own message.
            if (const std::string problem = refhost::PageSizeProblem(o.pageWidth, o.pageHeight); !problem.empty()) {
                std::fprintf(stderr, "refhost: %s\n", problem.c_str());
                return kExitUsage;
            }
        } else if (arg == "--chart") {
            const auto kind = ChartKind(v);
            if (!kind) {
                std::fprintf(stderr, "refhost: unknown chart kind '%s'\n", v);
                return kExitUsage;
            }
            o.chart = *kind;
        } else if (arg == "--preview") {
            const auto n = PositiveNumber(v);
            if (!n) {
                std::fprintf(stderr, "refhost: --preview takes a number from 1 to 9999\n");
                return kExitUsage;
            }
            o.preview = *n;
        } else if (arg == "--pages" || arg == "--copies") {
            // Both counts share one range and one message; arg then decides which field takes the
            // number.
            const auto n = PositiveNumber(v);
            if (!n) {
                std::fprintf(stderr, "refhost: %s takes a number from 1 to 9999\n", arg.c_str());
                return kExitUsage;
            }
            (arg == "--pages" ? o.pages : o.copies) = *n;
        } else {
            // Reached only by an option that TakesValue lists but that has no branch above.
            std::fprintf(stderr, "refhost: unknown option %s (see --help)\n", arg.c_str());
            return kExitUsage;
        }
    }
    // Done after the loop so that --temp counts wherever it stands: with --temp /t the default
    // becomes /t/refhost.prn. An --output with an empty value gets the default too.
    if (o.output.empty()) o.output = (o.temp / "refhost.prn").string();
    return std::nullopt;
}

// Reads the whole file into memory and parses it there. Every failure has been printed by the time
// nothing is returned, so main only has to stop.
std::optional<refhost::RasterImage> LoadImage(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "refhost: cannot open %s\n", path.c_str());
        return std::nullopt;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    refhost::PnmResult r = refhost::ReadPnm(data);
    if (!r.ok) {
        // The hint is worked out from the first eight bytes at most. The min keeps the span inside
        // a shorter file: for one of three bytes it takes three, where first(8) would be
        // undefined.
        const std::string hint =
            refhost::UnreadableImageHint(std::span(data).first(std::min<std::size_t>(data.size(), 8)));
        std::fprintf(stderr, "refhost: %s: %s\nrefhost: %s\n", path.c_str(), r.error.c_str(), hint.c_str());
        return std::nullopt;
    }
    return std::move(r.image);
}

const char* KindName(refhost::ImageKind kind)
{
    switch (kind) {
    case refhost::ImageKind::Gray: return "grey";
    case refhost::ImageKind::Rgb: return "RGB";
    case refhost::ImageKind::Cmyk: return "CMYK";
    }
    return "?";
}

// The back end's entry points; the optional ones come with later versions.
struct BackEnd {
    // Owned by this struct, which closes it in the destructor. A copy would close the library a
    // second time, so it is passed by reference, and none of the pointers below may be called once
    // it is gone.
    void* handle = nullptr;
    decltype(&myPPAstart) start = nullptr;
    decltype(&myPPAend) end = nullptr;
    decltype(&myPPAjobstart) jobStart = nullptr;
    decltype(&myPPAjobend) jobEnd = nullptr;
    decltype(&myPPAstatus) status = nullptr;
    decltype(&RIP_RenderMain) renderMain = nullptr;
    decltype(&RIP_EndPage) endPage = nullptr;
    // Null when the library lacks it; SendSettings then sends nothing.
    decltype(&RIP_ExternalCommand) externalCommand = nullptr;
    // Null when the library lacks it; NegotiatePage then only switches the output on.
    decltype(&RIP_SetPageDevice) setPageDevice = nullptr;

    ~BackEnd()
    {
        if (handle != nullptr) dlclose(handle);
    }
};

// Fn is deduced from the field, so the symbol takes the declared signature. A missing optional
// entry point leaves fn null and still answers true; only a missing required one is reported and
// answers false.
template <typename Fn>
bool Find(void* handle, const char* name, Fn& fn, bool required)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr && required) std::fprintf(stderr, "refhost: the back end has no entry point %s\n", name);
    return fn != nullptr || !required;
}

bool LoadBackEnd(const fs::path& path, BackEnd& b)
{
    // RTLD_NOW resolves every function at once, so a library with an unresolved one fails here and
    // not in the middle of a page. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    b.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b.handle == nullptr) {
        std::fprintf(stderr, "refhost: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    bool ok = Find(b.handle, "myPPAstart", b.start, true);
    // Find stands to the left of &&, so it runs even after an earlier miss, and one run names
    // every missing entry point. With the operands swapped only the first would be reported.
    ok = Find(b.handle, "myPPAend", b.end, true) && ok;
    ok = Find(b.handle, "myPPAjobstart", b.jobStart, true) && ok;
    ok = Find(b.handle, "myPPAjobend", b.jobEnd, true) && ok;
    ok = Find(b.handle, "myPPAstatus", b.status, true) && ok;
    ok = Find(b.handle, "RIP_RenderMain", b.renderMain, true) && ok;
    ok = Find(b.handle, "RIP_EndPage", b.endPage, true) && ok;
    // The answers of the two optional lookups are dropped, as they cannot fail the load.
    Find(b.handle, "RIP_ExternalCommand", b.externalCommand, false);
    Find(b.handle, "RIP_SetPageDevice", b.setPageDevice, false);
    return ok;
}

// The transport finds its sink through the printer name of the settings
// store, as an installed printer would have it.
bool SetPrinterName(const std::string& sink)
{
    // Replaces the name an earlier run stored. The dialog run reads InkCombination from this same
    // key, spelled out again in dialog_host.cpp, so the two texts must agree.
    vbp::RegistryStore& store = vbp::RegistryStore::Machine();
    const char* key = "Software\\VORNE\\Lumo Host\\Printer";
    if (store.CreateKey(key) != vbp::kRegSuccess || store.SetString(key, "PrinterName", sink) != vbp::kRegSuccess) {
        std::fprintf(stderr, "refhost: cannot store the printer name in %s\n", store.file().c_str());
        return false;
    }
    return true;
}

// A folder text as the back end wants it: with its trailing separator.
std::string FolderText(const fs::path& folder)
{
    // dialog_host.cpp has a helper of its own with the same rule, so a change to the rule belongs
    // in both.
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

// One run against the loaded back end: Start, then either the job of Run or the single query of
// ShowStatus, then myPPAend. The session holds the records handed to the back end and the strings
// they point to, so it must stay in place until the end call. Refused calls do not throw; they add
// to failures_, which keeps further pages from starting and decides the exit code.
class HostSession {
public:
    // Keeps references only, so the back end and the options must outlive the session.
    HostSession(BackEnd& b, const Options& o) : b_(b), o_(o) {}

    // Prints every image, or chart pages when there is none. Once Start has succeeded, job end and
    // end are called whatever happened to the pages, so a started back end is not left open.
    int Run(const std::vector<refhost::RasterImage>& pages)
    {
        if (!Start()) return kExitBackEnd;
        PpaJobInfo job{0, 0, o_.preview};
        // The copies mode the back end takes when the copies switch is set:
        // bit 1 asks for mode 2.
        job.copiesMode = o_.copiesMode;
        // A refused job start is only counted: the count keeps the loop below from printing, while
        // the closing calls still run.
        Check("myPPAjobstart", b_.jobStart(&job));
        PollStatus("job start");
        // With three images and --pages 10, three pages are printed.
        const int count = pages.empty() ? o_.pages : static_cast<int>(pages.size());
        // failures_ is tested before each page, so the first failed page is the last one tried: a
        // failure on page 2 of 5 leaves sent_ at 1. Page numbers passed on count from 1.
        for (int p = 0; p < count && failures_ == 0; ++p)
            PrintPage(pages.empty() ? nullptr : &pages[static_cast<std::size_t>(p)], p + 1, count);
        PollStatus("job end");
        Check("myPPAjobend", b_.jobEnd(exchange()));
        Check("myPPAend", b_.end());
        // previewRoot_ ends with a separator, so for job 7 the text reads ".../PreviewDir/1/7".
        if (!o_.quiet && o_.preview > 0)
            std::printf("refhost: %d preview page(s) in %s1/%d, %d error(s)\n", sent_, previewRoot_.c_str(), o_.preview,
                        failures_);
        else if (!o_.quiet)
            std::printf("refhost: %d page(s) sent to %s, %d error(s)\n", sent_, o_.output.c_str(), failures_);
        return failures_ == 0 ? kExitOk : kExitBackEnd;
    }

    // --status: starts the back end, asks the printer once (no job runs, so
    // the query goes to the printer) and shows the answer.
    int ShowStatus()
    {
        if (!Start()) return kExitBackEnd;
        PrinterStatus status{};
        InkInfo ink{};
        const int answer = b_.status(&status, 0, &ink);
        Check("myPPAstatus", answer);
        const std::string where = refhost::StatusEndpointText(o_.output);
        // The strings built inside the argument list live until the whole call is done, so their
        // c_str() pointers hold. Moving one out into a pointer variable would leave it dangling.
        std::printf("refhost: status of the printer at %s\n%s",
                    where.empty() ? (o_.output + ", which has no status endpoint").c_str() : where.c_str(),
                    refhost::StatusReport(status, ink, "refhost:   ").c_str());
        Check("myPPAend", b_.end());
        return failures_ == 0 ? kExitOk : kExitBackEnd;
    }

private:
    // Both accessors look into config_, which myPPAstart gets to fill in. Before that call the
    // exchange pointer is null, so neither is of use until Start has succeeded.
    ParamExchange* exchange() const { return config_.exchange; }
    // The engine lies in the session's own config_, so what the back end writes while negotiating
    // a page is read here directly.
    Engine& engine() { return config_.description.engine; }

    // Zero is success; any other answer is printed with its meaning and counted. An answer that is
    // a flag must not pass through here, or a good call would count as a failure.
    bool Check(const char* what, int answer)
    {
        if (answer == 0) return true;
        std::fprintf(stderr, "refhost: %s answered %d: %s\n", what, answer, Meaning(what, answer).c_str());
        ++failures_;
        return false;
    }

    // An answer in words, from the back end's table of answers.
    static std::string Meaning(const char* what, int answer)
    {
        // An answer of 1 from the start has a meaning of its own, so it is tested before the
        // general table. The string_view makes this a comparison of text and not of pointers.
        if (answer == 1 && std::string_view(what) == "myPPAstart")
            return "the start found no printer path, target address or I/O handler";
        std::string_view text = vbhost::HostAnswerText(answer);
        // An engine status passed through as it stands.
        if (text.empty()) text = eng_status::Text(answer);
        return text.empty() ? std::string("an answer the back end does not describe") : std::string(text);
    }

    bool Start()
    {
        // info_ takes pointers into these strings, which is why they are members and not locals.
        // They must not be assigned again while the back end runs, as that could move the text.
        printer_ = FolderText(o_.printer);
        temp_ = FolderText(o_.temp);
        common_ = FolderText(o_.common);
        output_ = o_.output;
        info_.inPtr = printer_.data();
        info_.inTempPtr = temp_.data();
        info_.mXIOPath = output_.data();
        info_.inCommonPtr = common_.data();
        info_.previewRoot = nullptr;
        // Version 1 goes with a null preview root, version 2 with a set one; the preview branch
        // below changes both together.
        config_.version = 1;
        if (o_.preview > 0) {
            // The host keeps its previews in its own folder, whose "1" the
            // back end expects to find.
            const fs::path root = fs::path(vbp::HostProgramFolder()) / "PreviewDir";
            std::error_code ec;
            // Only the folder "1" and its parents are made here, not the one of the job's number.
            // Folders that already exist are no error, and ec takes a real one in place of an
            // exception.
            fs::create_directories(root / "1", ec);
            previewRoot_ = FolderText(root);
            info_.previewRoot = previewRoot_.data();
            config_.version = 2;
        }
        config_.targetAddress = 1;
        // A refused start is still followed by the end call, made here. Both callers therefore
        // return at once and must not end the back end again.
        if (!Check("myPPAstart", b_.start(&info_, &config_))) {
            b_.end();
            return false;
        }
        if (!o_.quiet && !o_.statusOnly) {
            // Either model name may be null, which %s must not be given, so the call below puts an
            // empty text in its place.
            const DeviceDescription& d = config_.description;
            // These start as the raster's resolution and PrintedResolution changes them in place
            // for the media. They serve the message only; the page requests keep the raster's
            // values.
            auto printedX = static_cast<int32_t>(o_.resolutionX);
            auto printedY = static_cast<int32_t>(o_.resolutionY);
            refhost::PrintedResolution(o_.media, printedX, printedY);
            std::printf("refhost: started \"%s\" (%s); pages rendered at %.0f x %.0f dpi, printed at %d x %d dpi%s\n",
                        d.modelName != nullptr ? d.modelName : "", d.secondName != nullptr ? d.secondName : "",
                        static_cast<double>(o_.resolutionX), static_cast<double>(o_.resolutionY), printedX, printedY,
                        o_.media.empty() ? " (no media sent)" : (" on " + o_.media).c_str());
        }
        return true;
    }

    // Asks for the status at the job's start and end. A failed query counts like any other
    // failure, so one at the job's start keeps all pages from printing.
    void PollStatus(const char* when)
    {
        PrinterStatus status{};
        InkInfo ink{};
        Check("myPPAstatus", b_.status(&status, 0, &ink));
        // --quiet drops the report only while nothing needs attention; a printer in trouble is
        // shown all the same.
        if (o_.quiet && !refhost::NeedsAttention(status, ink)) return;
        const std::string where = refhost::StatusEndpointText(o_.output);
        std::printf("refhost: status at %s (%s):\n%s", when,
                    where.empty() ? "the output has no status endpoint" : ("asked at " + where).c_str(),
                    refhost::StatusReport(status, ink, "refhost:   ").c_str());
    }

    // The page-device inquiry and then the set, as the host sends them before
    // every page: resolution, page size, colour model, OutputPage and
    // orientation (and the media when one was asked for). Answers false when
    // the back end rejected a key of the page.
    bool NegotiatePage(refhost::ImageKind kind)
    {
        if (b_.setPageDevice == nullptr) {
            // Without negotiation the host only switches the output on.
            exchange()->Set(VB_SLOT_OUTPUT_PAGE, 1);
            return true;
        }
        // The list owns the requests that both calls reach through head(), so it has to live until
        // the second call is done.
        refhost::PageRequestList requests(o_.resolutionX, o_.resolutionY, o_.pageWidth, o_.pageHeight, kind, o_.media);
        b_.setPageDevice(&engine(), requests.head(), 0, 0, exchange());
        // The inquiry marks each request it takes by setting accepted to 1. One refused key ends
        // the page before the set call, so the page device is not set for a page that will not be
        // printed.
        for (int i = 0; i < requests.count(); ++i) {
            if (requests[i].accepted == 1) continue;
            std::fprintf(stderr, "refhost: the back end rejected %s\n", requests[i].key);
            return false;
        }
        // The same list again, with 1 in place of 0 to apply it. PrintPage then reads the outcome
        // from engine().
        b_.setPageDevice(&engine(), requests.head(), 1, 0, exchange());
        return true;
    }

    void SendSettings()
    {
        // Sent before every page, as the host does, also when it is empty.
        if (b_.externalCommand == nullptr) return;
        // Colour-managed pages take the first RGB and CMYK profile unless
        // the settings choose others (a later item wins).
        std::string text = o_.settings;
        // With the settings "A1,I2" the text sent is "E1,I1,A1,I2", in which I2 wins over I1. The
        // prefix hangs on the option alone, so grey pages get it too.
        if (o_.colourAdjust) text = text.empty() ? "E1,I1" : "E1,I1," + text;
        // The answer is a flag, not an error code.
        b_.externalCommand(&engine(), text.c_str(), static_cast<int32_t>(text.size()), 0, 0, exchange());
    }

    // One page: the image, or the test chart drawn at the page's size.
    void PrintPage(const refhost::RasterImage* image, int number, int count)
    {
        // Settings and negotiation come first because both are handed the engine, from which
        // everything below reads the page's size, colour model, row width and band height.
        SendSettings();
        const refhost::ImageKind source = image != nullptr ? image->kind : o_.chart;
        // Grey pages skip the colour adjustment and are negotiated as grey. RGB and CMYK pages are
        // asked for as CMYK, since that is what AdjustColours produces.
        const bool adjust = o_.colourAdjust && source != refhost::ImageKind::Gray;
        if (!NegotiatePage(adjust ? refhost::ImageKind::Cmyk : source)) {
            ++failures_;
            return;
        }
        Engine& e = engine();
        // Copies are the host's affair: with the switch set the back end
        // makes them, else the printer would print one.
        e.copiesSwitch = o_.copies > 1 ? 1 : 0;
        const auto kind = refhost::KindOfColorModel(e.colorModel);
        // From here on the back end's description counts, not what was asked for. Sizes of zero or
        // less must stop here: the band buffer, the band loop's step and the division in Progress
        // all need positive numbers.
        if (!kind || e.pixelWidth <= 0 || e.pixelHeight <= 0 || e.byteWidth <= 0) {
            std::fprintf(stderr, "refhost: the back end describes a page it cannot take (model %d, %d x %d)\n",
                         e.colorModel, e.pixelWidth, e.pixelHeight);
            ++failures_;
            return;
        }
        if (!o_.quiet)
            std::printf(
                "refhost: page %d/%d: %d x %d pixels at %.0f x %.0f dpi, %s (colour model %d), %d bytes a row\n",
                number, count, e.pixelWidth, e.pixelHeight, static_cast<double>(e.resolutionX),
                static_cast<double>(e.resolutionY), KindName(*kind), e.colorModel, e.byteWidth);
        // An image is made whole; the chart is drawn band by band, as a RIP
        // renders, so that the page is never held in memory. The colour-adjust
        // hook turns a row at a time, so a band's rows are turned as they come.
        const bool adjusting =
            adjust && *kind == refhost::ImageKind::Cmyk && e.oca != nullptr && e.oca->adjust != nullptr;
        refhost::RasterImage page;
        // AdjustColours already gives CMYK, which adjusting requires of the page, so only the
        // other path has to convert to the negotiated kind. For a chart the page stays empty.
        if (image != nullptr) page = adjusting ? AdjustColours(*image) : refhost::ConvertImage(*image, *kind);
        const bool wholePage = image != nullptr;
        // The back end's band height when it names one, else 64 rows, and never more than the
        // page: a page of 40 rows is one band of 40.
        const int32_t bandHeight =
            e.bandHeight > 0 ? std::min(e.bandHeight, e.pixelHeight) : std::min(64, e.pixelHeight);
        // One buffer serves all bands of the page. Both factors are widened before the product, so
        // that a high band of wide rows does not overflow 32 bits.
        std::vector<uint8_t> band(static_cast<std::size_t>(bandHeight) * static_cast<std::size_t>(e.byteWidth));
        for (int32_t first = 0; first < e.pixelHeight; first += bandHeight) {
            // The last band takes what is left: 842 rows in bands of 64 make thirteen full bands
            // and one of 10.
            const int32_t lines = std::min(bandHeight, e.pixelHeight - first);
            refhost::RasterImage chartRows;
            if (!wholePage && adjusting)
                chartRows =
                    AdjustColours(refhost::DrawTestChartRows(source, e.pixelWidth, e.pixelHeight, first, lines));
            else if (!wholePage)
                chartRows = refhost::DrawTestChartRows(*kind, e.pixelWidth, e.pixelHeight, first, lines);
            const refhost::RasterImage& rows = wholePage ? page : chartRows;
            // An image's rows count from the top of the page, a chart band's from its own first
            // row. With bands of 64, page row 70 is row 70 of an image but row 6 of the second
            // chart band.
            const int32_t rowsTop = wholePage ? first : 0;
            // Rows lie byteWidth apart in the band, and each is given that full width to fill,
            // even where its pixels need less.
            for (int32_t l = 0; l < lines; ++l)
                refhost::FillHostRow(rows, rowsTop + l, e.pixelWidth,
                                     std::span<uint8_t>(band.data() + static_cast<std::size_t>(l) *
                                                                          static_cast<std::size_t>(e.byteWidth),
                                                        static_cast<std::size_t>(e.byteWidth)));
            BandRecord record{};
            record.data = band.data();
            // Covers the rows of this band only, so for a short last band it is less than the
            // buffer's size.
            record.byteSize = lines * e.byteWidth;
            record.firstLine = first;
            record.lineCount = lines;
            // The count goes with every band; copiesSwitch, set above, is what makes the back end
            // act on it.
            record.copies = o_.copies;
            // Set only for the band that reaches the page's last row: with 842 rows, the one with
            // first 832 and 10 lines.
            record.lastBandFlag = first + lines >= e.pixelHeight ? 1 : 0;
            const int answer = b_.renderMain(&e, &record, nullptr, exchange());
            // A refused band gives up the page at once, without RIP_EndPage. The count then ends
            // the page loop in Run, which goes on to the job's end.
            if (answer != 0) {
                std::fprintf(stderr, "refhost: RIP_RenderMain answered %d (page %d, line %d): %s\n", answer, number,
                             first, Meaning("RIP_RenderMain", answer).c_str());
                ExplainPair();
                ++failures_;
                return;
            }
            Progress(number, count, first + lines, e.pixelHeight);
        }
        // Reached only when every band went through, so sent_ counts complete pages and not
        // started ones.
        if (b_.endPage(nullptr, nullptr, 2) != 0) {
            std::fprintf(stderr, "refhost: RIP_EndPage answered non-zero for the end-of-page code\n");
            ++failures_;
        } else {
            ++sent_;
        }
        // On a terminal Progress keeps rewriting one line without a newline; this closes it before
        // anything else is printed.
        if (!o_.quiet && interactive_) std::putchar('\n');
    }

    // A page the back end could not screen: when the sample printer has no
    // print mode for the resolution and media, say so and list what it has.
    void ExplainPair()
    {
        const vbsample::SamplePrinter& p = vbsample::TheSamplePrinter();
        // With no media asked for, the first one in the sample printer's list stands for the
        // default. An empty list leaves the name empty.
        const std::string media = o_.media.empty() && !p.media.empty() ? std::string(p.media.front().name) : o_.media;
        const std::string why = vbsample::WhyNotPrinted(p, static_cast<int32_t>(o_.resolutionX),
                                                        static_cast<int32_t>(o_.resolutionY), media);
        // No reason means the sample printer does print this pair, so the refusal came from
        // something else and the list would mislead.
        if (why.empty()) return;
        std::fprintf(stderr, "refhost: %s%s.\nrefhost: it prints these media at these host resolutions:\n%s",
                     why.c_str(), o_.media.empty() ? " (the default media)" : "",
                     vbsample::PrintedPairsText(p, "  ").c_str());
    }

    // The image as a CMYK page, each row one run through the colour-adjust
    // hook: RGB rows go in as inverted samples with no black (colour kind
    // 1), CMYK rows as they are (colour kind 0).
    refhost::RasterImage AdjustColours(const refhost::RasterImage& source)
    {
        // Callers must have found e.oca and its adjust to be set, as PrintPage does through
        // adjusting; neither is tested here.
        Engine& e = engine();
        const bool rgb = source.kind == refhost::ImageKind::Rgb;
        refhost::RasterImage out;
        out.kind = refhost::ImageKind::Cmyk;
        out.width = source.width;
        out.height = source.height;
        // RowBytes needs the kind and the width, so those fields are set before the samples are
        // sized.
        out.samples.resize(out.RowBytes() * static_cast<std::size_t>(out.height));
        for (int32_t y = 0; y < source.height; ++y) {
            const uint8_t* in = source.Row(y);
            uint8_t* row = out.Row(y);
            for (int32_t x = 0; x < source.width; ++x, row += 4) {
                if (rgb) {
                    const uint8_t* p = in + 3 * x;
                    // Inverting turns RGB into cyan, magenta and yellow: pure red 255,0,0 becomes
                    // 0,255,255 with black 0.
                    row[0] = static_cast<uint8_t>(255 - p[0]);
                    row[1] = static_cast<uint8_t>(255 - p[1]);
                    row[2] = static_cast<uint8_t>(255 - p[2]);
                    row[3] = 0;
                } else {
                    std::memcpy(row, in + 4 * x, 4);
                }
            }
            OcaRun run{};
            run.pixelCount = source.width;
            run.layout = 1;
            // The hook works in place on the row just filled. The pixel loop has moved row to the
            // end of that line, so the start is fetched again.
            run.planes[0] = out.Row(y);
            run.colorKind = rgb ? 1 : 0;
            run.conversionKind = 3;
            run.bitsPerSample = 8;
            run.convertFlag = 255;
            run.signature = e.oca->signature;
            e.oca->adjust(&run, exchange());
        }
        return out;
    }

    // Called after each accepted band, with done as the number of rows sent so far.
    void Progress(int page, int pages, int32_t done, int32_t height)
    {
        if (o_.quiet) return;
        // The product is taken in 64 bits, as rows times 100 could overflow 32 on a very tall
        // page. The division rounds down, so 100 appears only with the last row: 832 of 842 rows
        // gives 98.
        const int percent = static_cast<int>(static_cast<int64_t>(done) * 100 / height);
        // A terminal gets one line rewritten by the carriage return, flushed because it has no
        // newline. Output to a file or pipe gets a single line when the page is done.
        if (interactive_) {
            std::printf("\rrefhost: page %d/%d %3d%%", page, pages, percent);
            std::fflush(stdout);
        } else if (done >= height) {
            std::printf("refhost: page %d/%d done\n", page, pages);
        }
    }

    BackEnd& b_;
    const Options& o_;
    bool interactive_ = isatty(STDOUT_FILENO) != 0;
    // The texts info_ points into, kept here so that they live as long as the session.
    std::string printer_, temp_, common_, output_, previewRoot_;
    PpaStartInfo info_{};
    // Passed to the start by address and used by every later call through exchange() and engine().
    PpaStartConfig config_{};
    // Refused calls and failed pages together; above 0 no further page starts and the exit code is
    // 4.
    int failures_ = 0;
    int sent_ = 0;  // pages whose every band and end went through
};

// The output file of the run when the sink is a plain file; empty for a
// device or a network printer.
std::string OutputFile(const std::string& output)
{
    // main deletes the file named here, so a sink that is not a plain file must give an empty
    // text.
    const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(output);
    return a.kind == vbxprt::SinkKind::File ? a.path : std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const auto stop = ParseOptions(argc, argv, options)) return *stop;
    // A file left by an earlier run must not pass for this run's result,
    // whatever stops this one.
    const std::string file = options.preview > 0 || options.statusOnly ? std::string() : OutputFile(options.output);
    std::error_code ec;
    // Tests the file system as well, so that a folder or device node under that name is left
    // alone. Errors go to ec and do not stop the run.
    if (!file.empty() && fs::is_regular_file(file, ec)) fs::remove(file, ec);

    // All images are read before the back end is loaded, so an unreadable one ends the run before
    // a job has begun. They are held in memory together until the job is done.
    std::vector<refhost::RasterImage> pages;
    for (const fs::path& path : options.images) {
        auto image = LoadImage(path);
        if (!image) return kExitInput;
        pages.push_back(std::move(*image));
    }

    // Stored before the library is loaded, so that the name is in place when the back end starts.
    if (!SetPrinterName(options.output)) return kExitInput;
    // Declared before the session and so destroyed after it: the library stays loaded for as long
    // as the session exists.
    BackEnd backEnd;
    if (!LoadBackEnd(options.library, backEnd)) return kExitLibrary;

    if (!options.dialog.empty()) {
        // RunDialog starts and ends the back end itself, so no HostSession is made. The values
        // follow the field order of DialogRun; printer, common and temp are all paths, so a swap
        // would still compile.
        return refhost::RunDialog(backEnd.handle, {options.dialog, options.printer, options.common, options.temp,
                                                   options.output, options.mediaIndex});
    }
    HostSession session(backEnd, options);
    if (options.statusOnly) return session.ShowStatus();
    const int code = session.Run(pages);
    // Any counted failure gets here, even a failed status query after the last page, and the
    // output is then removed. For a preview, a device or a network printer the name is empty and
    // nothing is touched.
    if (code != kExitOk && !file.empty() && fs::is_regular_file(file, ec)) {
        fs::remove(file, ec);
        std::fprintf(stderr, "refhost: the run failed; removed the incomplete output %s\n", file.c_str());
    }
    return code;
}
