// The reference host run as a script would run it: its exit codes.
#include "support/test_paths.h"
#include "tools/refhost/pnm_image.h"
#include "tools/sample_gen/sample_printer.h"
#include "tools/vprinter/stream_parser.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>

extern char** environ;

namespace {

int RunRefhost(const std::string& arguments)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = "'" + tool.string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs it with standard output and error into `output`.
int RunRefhostInto(const std::string& arguments, const std::filesystem::path& output)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = "'" + tool.string() + "' " + arguments + " >'" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pages of a printer job file, as the virtual printer reads it.
int PagesOf(const std::filesystem::path& prn, std::string& error)
{
    const std::string bytes = ReadFile(prn);
    int pages = 0;
    vprinter::StreamParser parser([&](const vprinter::PageSummary&, const vprinter::PagePlanes&) { ++pages; });
    const bool ok =
        parser.Feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) && parser.Finish();
    error = ok ? "" : parser.error();
    return ok ? pages : -1;
}

struct HostRun {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs the reference host with its output captured; `environment` is put
// before the command (NAME=value ...).
HostRun RunRefhostOutput(const std::string& arguments, const std::string& environment = "")
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = environment + " '" + tool.string() + "' " + arguments + " 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The virtual printer answering status queries only, from a status script;
// stopped when the object goes.
class StatusPrinter {
public:
    explicit StatusPrinter(const std::string& script)
    {
        const std::string program = (vbtest::BuildDir() / "bin" / "vprinter").string();
        std::vector<std::string> args{program, "--status-port", "0", "--status-script", script};
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[128];
        if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr)
            std::sscanf(line, "status port %d", &port_);
        if (out != nullptr) std::fclose(out);
    }
    ~StatusPrinter()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class RefhostRun : public ::testing::Test {
protected:
    // The printer name the reference host stores goes to a store of the test.
    // The back end's first start cleans the host's folder: one of the test's.
    void SetUp() override
    {
        setenv("VB_REGISTRY_FILE", (dir / "registry").c_str(), 1);
        setenv("VB_HOST_FOLDER", (dir / "host").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VB_REGISTRY_FILE");
        unsetenv("VB_HOST_FOLDER");
    }
    std::string Temp() const { return " --temp '" + dir.path().string() + "'"; }
    vbtest::TempDir dir;
};

TEST_F(RefhostRun, ExitCodesTellWhatHappened)
{
    std::ofstream(dir / "bad.pnm") << "P5\n4 4\n255\n";  // no pixel data
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"--help", 0},
        {"--no-such-option", 1},
        {"--pages 0", 1},
        {"--chart purple", 1},
        {"--page-size 100", 1},
        {"--page-size 0x100", 1},
        {"'" + (dir / "bad.pnm").string() + "'", 2},
        {"'" + (dir / "missing.pnm").string() + "'", 2},
        {"--library '" + (dir / "none.so").string() + "'", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(RunRefhost(c.arguments + Temp()), c.exitCode) << c.arguments;
}

TEST_F(RefhostRun, PrintsTheChartAndAnImageWithTheSampleData)
{
    refhost::RasterImage image;
    image.kind = refhost::ImageKind::Rgb;
    image.width = 40;
    image.height = 30;
    image.samples.assign(image.RowBytes() * 30, 128);
    const std::vector<uint8_t> bytes = refhost::WritePnm(image);
    std::ofstream(dir / "page.ppm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    EXPECT_EQ(
        RunRefhost("--quiet --chart gray --page-size 144x72 --output '" + (dir / "chart.prn").string() + "'" + Temp()),
        0);
    EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 --copies 2 '" + (dir / "page.ppm").string() + "'" + Temp()), 0);

    // The printer job starts with its preamble of 16,384 bytes of 0x11,
    // followed by the reset command ESC @.
    std::ifstream prn(dir / "chart.prn", std::ios::binary);
    const std::vector<char> sent((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    ASSERT_GT(sent.size(), 16386u);
    EXPECT_EQ(std::count(sent.begin(), sent.begin() + 16384, '\x11'), 16384);
    EXPECT_EQ(sent[16384], '\x1b');
    EXPECT_EQ(sent[16385], '@');
}

// Three copies reach the printer as three pages, in either copies mode of
// the back end; one copy is one page.
TEST_F(RefhostRun, CopiesReachThePrinterAsPages)
{
    struct Case {
        const char* options;
        int pages;
    };
    const Case cases[] = {
        {"--copies 1", 1},
        {"--copies 3", 3},
        {"--copies 3 --copies-mode 1", 3},
        {"--copies 3 --copies-mode 2", 3},
        {"--pages 2 --copies 2 --copies-mode 2", 4},
    };
    // The spool file of the copies is made in the current folder: the runs
    // take the test's own, so that runs of other tests beside them never
    // share it.
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto prn = dir / ("copies" + std::to_string(n++) + ".prn");
        const std::string command = "cd '" + dir.path().string() + "' && '" + tool.string() +
                                    "' --quiet --chart gray --resolution 360x360 --page-size 72x72 " + c.options +
                                    " --output '" + prn.string() + "'" + Temp() + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        std::string error;
        EXPECT_EQ(PagesOf(prn, error), c.pages) << error;
    }
    EXPECT_EQ(RunRefhost("--copies-mode 3" + Temp()), 1);
}

// Copies on a full disk (a file-size limit stands for it; the signal that
// limit raises is the host's affair and ignored here): the page fails with
// a message naming the spool file, the run ends with the back end's error,
// and no half-written spool file is left behind.
TEST_F(RefhostRun, CopiesOnAFullDiskFailTheRunAndLeaveNoSpool)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const auto log = dir / "run.log";
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(std::string("copies mode ") + mode);
        const std::string command = "cd '" + dir.path().string() + "' && bash -c 'trap \"\" XFSZ; ulimit -f 64; \"" +
                                    tool.string() + "\" --quiet --chart cmyk --page-size 288x288 --copies 3 " +
                                    "--copies-mode " + mode + " --output \"" + (dir / "out.prn").string() + "\"" +
                                    Temp() + "' >'" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 4);
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find("(RasterSpoolFile) could not write " + (dir / "RasterSpoolFile").string()),
                  std::string::npos)
            << said;
        EXPECT_FALSE(std::filesystem::exists(dir / "RasterSpoolFile"));
    }
}

// A resolution and media without a print mode: the back end answers its
// error and the reference host says in words which pair it was and which
// pairs the sample printer prints; its help lists the same pairs.
TEST_F(RefhostRun, ExplainsAPairWithoutAPrintMode)
{
    const std::string pairs = vbsample::PrintedPairsText(vbsample::TheSamplePrinter(), "  ");
    ASSERT_NE(pairs.find("S311  Premium Semigloss Photo Paper: 360x360 (360x720), 720x360 (720x720), 720x720 "
                         "(720x1440)\n"),
              std::string::npos)
        << pairs;
    ASSERT_NE(pairs.find("G321"), std::string::npos);
    ASSERT_NE(pairs.find("720x720 (2880x1440)"), std::string::npos);
    ASSERT_NE(pairs.find("720x360 (2880x720)"), std::string::npos);

    const auto help = dir / "help.txt";
    ASSERT_EQ(RunRefhostInto("--help", help), 0);
    EXPECT_NE(ReadFile(help).find(pairs), std::string::npos);

    struct Case {
        const char* options;
        const char* words;
    };
    const Case cases[] = {
        {"--resolution 360x720 --media S311",
         "no print mode for 360 x 720 dpi on S311 (Premium Semigloss Photo Paper): it would print at 360 x 1440 dpi "
         "with two-bit dots, a ratio of 1:4"},
        {"--resolution 720x360 --media F341",
         "no print mode for 720 x 360 dpi on F341 (Backlight Film): it would print at 1440 x 360 dpi with one-bit "
         "dots, a ratio of 4:1"},
        {"--resolution 360x720 --media F341", "at 720 x 720 dpi with one-bit dots, a ratio of 1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto out = dir / "failure.txt";
        EXPECT_EQ(RunRefhostInto(std::string("--quiet --page-size 72x72 ") + c.options + " --output '" +
                                     (dir / "x.prn").string() + "'" + Temp(),
                                 out),
                  4);
        const std::string text = ReadFile(out);
        EXPECT_NE(text.find("RIP_RenderMain answered -13004"), std::string::npos) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_NE(text.find(pairs), std::string::npos) << text;
    }
    // A pair with a print mode prints.
    EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 --resolution 720x720 --media G321 --output '" +
                         (dir / "fine.prn").string() + "'" + Temp()),
              0);
}

// The README lists the same pairs.
TEST(Readme, ListsThePairsTheSamplePrinterPrints)
{
    const std::string readme = ReadFile(vbtest::SourceDir() / "README.md");
    EXPECT_NE(readme.find(vbsample::PrintedPairsText(vbsample::TheSamplePrinter(), "      ")), std::string::npos);
}

// A CMYK image prints on a CMYK page either way; only the colour-adjust
// hook (press profile to the media's profile) makes the two streams differ.
TEST_F(RefhostRun, ColourAdjustConvertsTheImageAndCanBeTurnedOff)
{
    refhost::RasterImage image;
    image.kind = refhost::ImageKind::Cmyk;
    image.width = 40;
    image.height = 30;
    image.samples.assign(image.RowBytes() * 30, 64);
    const std::vector<uint8_t> bytes = refhost::WritePnm(image);
    std::ofstream(dir / "page.pam", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto print = [&](const std::string& options, const std::string& out) {
        EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 " + options + " --output '" + (dir / out).string() + "' '" +
                             (dir / "page.pam").string() + "'" + Temp()),
                  0)
            << options;
        std::ifstream prn(dir / out, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    };
    const auto managed = print("", "managed.prn");
    const auto plain = print("--no-colour-adjust", "plain.prn");
    const auto again = print("--no-colour-adjust", "plain2.prn");
    ASSERT_FALSE(managed.empty());
    EXPECT_EQ(plain, again);
    EXPECT_NE(managed, plain);
}

// A colour image and a grey one are two printer jobs (the raster changes):
// a file sink keeps both, one after the other.
TEST_F(RefhostRun, EveryJobOfARunReachesTheFileSink)
{
    refhost::RasterImage colour;
    colour.kind = refhost::ImageKind::Rgb;
    colour.width = 40;
    colour.height = 30;
    colour.samples.assign(colour.RowBytes() * 30, 100);
    refhost::RasterImage grey = colour;
    grey.kind = refhost::ImageKind::Gray;
    grey.samples.assign(grey.RowBytes() * 30, 100);
    for (const auto& [name, image] : {std::pair{"photo.ppm", colour}, std::pair{"scan.pgm", grey}}) {
        const std::vector<uint8_t> bytes = refhost::WritePnm(image);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto out = dir / "both.prn";
    ASSERT_EQ(RunRefhost("--quiet --page-size 72x72 --output '" + out.string() + "' '" + (dir / "photo.ppm").string() +
                         "' '" + (dir / "scan.pgm").string() + "'" + Temp()),
              0);
    std::ifstream prn(out, std::ios::binary);
    const std::string sent((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    // Each printer job starts with its preamble of 0x11 bytes and ESC @.
    const std::string start = std::string(64, '\x11') + "\x1b@";
    std::size_t jobs = 0;
    for (std::size_t at = sent.find(start); at != std::string::npos; at = sent.find(start, at + 1)) ++jobs;
    EXPECT_EQ(jobs, 2u);
}

// What the host says when it will not run, and why.
TEST_F(RefhostRun, RefusalsSayWhatIsWrongAndWhatWouldDo)
{
    std::ofstream(dir / "photo.png", std::ios::binary) << "\x89PNG\r\n\x1a\n0000";
    std::ofstream(dir / "doc.pdf", std::ios::binary) << "%PDF-1.7\n";
    std::ofstream(dir / "doc.ps", std::ios::binary) << "%!PS-Adobe-3.0\n";
    struct Case {
        std::string arguments;
        int exitCode;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"--bogus", 1, {"unknown option --bogus"}},
        {"--bogus 3", 1, {"unknown option --bogus"}},
        {"--media X999",
         1,
         {"unknown media 'X999'", "P101 (Plain Paper)", "M201 (Matte Paper Heavyweight)", "F341 (Backlight Film)"}},
        // A3 (842 x 1191) is the largest paper; A3 on its side is turned.
        {"--page-size 900x1300", 1, {"larger than the printer's largest paper", "595x842  A4", "842x1191  A3"}},
        {"--page-size 843x1191", 1, {"larger than the printer's largest paper"}},
        {"--settings A1,ZZZ", 1, {"settings item 'ZZZ' at character 4"}},
        {"--settings A1,", 1, {"settings item '' at character 4"}},
        {"--settings O12x4", 1, {"settings item 'O12x4' at character 1"}},
        {"'" + (dir / "photo.png").string() + "'", 2, {"this is a PNG image", "P5 (grey), P6 (RGB) or P7", "pngtopnm"}},
        {"'" + (dir / "doc.pdf").string() + "'", 2, {"this is a PDF document", "gs ", "pamcmyk32"}},
        {"'" + (dir / "doc.ps").string() + "'", 2, {"this is a PostScript file", "pamcmyk32"}},
        {"--help", 0, {"--settings TEXT", "A-Z, a or b", "Onnnn", "--status", "VB_STATUS_ENDPOINT"}},
    };
    for (const Case& c : cases) {
        const HostRun run = RunRefhostOutput(c.arguments + Temp());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.arguments << ": " << text << " in\n" << run.output;
    }
    // What the back end takes passes the checks.
    for (const char* fine : {"--settings A1,K2,O0001,0x,1x,_x", "--page-size 1191x842", "--media S311"})
        EXPECT_EQ(RunRefhost(std::string("--quiet --resolution 360x360 --page-size 72x72 ") + fine + Temp()), 0)
            << fine;
}

// The start line names the resolution the media prints: M201 doubles the
// dots across.
TEST_F(RefhostRun, StartLineNamesThePrintedResolution)
{
    const HostRun run = RunRefhostOutput("--resolution 360x360 --media M201 --page-size 72x72 --output '" +
                                         (dir / "out.prn").string() + "'" + Temp());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("pages rendered at 360 x 360 dpi, printed at 720 x 360 dpi on M201"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 page(s) sent"), std::string::npos) << run.output;
}

// A run that fails leaves no file of an earlier run behind, and counts no
// page it did not send.
TEST_F(RefhostRun, AFailedRunLeavesNoOldResult)
{
    const auto out = dir / "out.prn";
    auto earlier = [&] { std::ofstream(out) << "an earlier run's bytes"; };
    std::ofstream(dir / "bad.pnm") << "P5\n4 4\n255\n";
    earlier();
    EXPECT_EQ(RunRefhost("'" + (dir / "bad.pnm").string() + "' --output '" + out.string() + "'" + Temp()), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
    earlier();
    EXPECT_EQ(RunRefhost("--library '" + (dir / "none.so").string() + "' --output '" + out.string() + "'" + Temp()), 3);
    EXPECT_FALSE(std::filesystem::exists(out));
    // One-bit film at 720 x 360 is a pair no print mode screens: the back end
    // refuses the page.
    earlier();
    const HostRun run = RunRefhostOutput("--resolution 720x360 --media F341 --page-size 72x72 --output '" +
                                         out.string() + "'" + Temp());
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << run.output;
    EXPECT_EQ(run.output.find("1 page(s) sent"), std::string::npos) << run.output;
    if (run.exitCode == 4) {
        EXPECT_NE(run.output.find("0 page(s) sent"), std::string::npos) << run.output;
    }
}

// Status and ink from the virtual printer's status script, in words: the
// sample printer's message 4 is "Ink out. Replace the ink cartridge.".
TEST_F(RefhostRun, StatusShowsStateErrorAndInkInWords)
{
    std::ofstream(dir / "status.txt") << "# cyan low, then an error\n"
                                         "block 00 00 5 100 80 60 0 0 0 0\n"
                                         "block 00 04 5 100 80 60 0 0 0 0\n";
    StatusPrinter printer((dir / "status.txt").string());
    ASSERT_GT(printer.port(), 0);
    const std::string endpoint = "VB_STATUS_ENDPOINT=127.0.0.1:" + std::to_string(printer.port());

    const HostRun first = RunRefhostOutput("--status" + Temp(), endpoint);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    for (const char* text :
         {"ATTENTION: ink low", "printer: ready \"Ready.\"", "cyan [..........] 5 % LOW", "magenta [##########] 100 %",
          "yellow [########..] 80 %", "black (photo black) [######....] 60 %", "($VB_STATUS_ENDPOINT)"})
        EXPECT_NE(first.output.find(text), std::string::npos) << text << " in\n" << first.output;
    EXPECT_EQ(first.output.find("light cyan"), std::string::npos) << "no light inks reported";

    // A job shows the status at its start and end; the second state is an error.
    const HostRun job = RunRefhostOutput(
        "--page-size 72x72 --resolution 360x360 --output '" + (dir / "out.prn").string() + "'" + Temp(), endpoint);
    EXPECT_EQ(job.exitCode, 0) << job.output;
    for (const char* text : {"status at job start", "ATTENTION: printer error",
                             "ERROR 4 \"Ink out. Replace the ink cartridge.\"", "status at job end"})
        EXPECT_NE(job.output.find(text), std::string::npos) << text << " in\n" << job.output;
}

// Where nothing answers, the status says so instead of showing a state.
TEST_F(RefhostRun, StatusWithoutAPrinterSaysSo)
{
    const HostRun run = RunRefhostOutput("--status --output '" + (dir / "out.prn").string() + "'" + Temp(),
                                         "VB_STATUS_ENDPOINT= VB_STATUS_TIMEOUT_MS=200");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("which has no status endpoint"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no status from the printer"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no ink levels reported"), std::string::npos) << run.output;
}

}  // namespace
