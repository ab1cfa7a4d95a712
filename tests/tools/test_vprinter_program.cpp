// The vprinter program itself: a job from a file, and a job over its
// loopback port, each leaving its pages and summaries in the output folder.
#include "host/printer_commands.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

struct StreamSink final : vbhost::ByteSink {
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
    Bytes bytes;
};

// Job start, one page of set-up, a raw raster block and its form feed, end.
// `at` places the block with an absolute position first.
Bytes OnePageJob(int at = -1)
{
    StreamSink sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) {
        vbhost::JobFrameInputs in;
        in.dotFactorX = 1;
        in.lineFactorY = 1;
        in.page.resolutionX = 720;
        in.page.resolutionY = 720;
        in.page.mediaWidth = 595;
        in.page.mediaHeight = 842;
        in.page.pixelHeight = 8;
        in.page.colorModel = 3;
        return in;
    });
    commands.InitPrinterCommand(nullptr);
    commands.StartPrinterCommand(nullptr);
    if (at >= 0) {
        const Bytes position{0x1B, 0x28, 0x24, 0x04, 0x00, uint8_t(at), uint8_t(at >> 8), 0, 0};
        sink.bytes.insert(sink.bytes.end(), position.begin(), position.end());
    }
    const Bytes raster{0x1B, 0x69, 0x02, 0x00, 0x02, 0x02, 0x00, 0x01, 0x00, 0xC0, 0x40};
    sink.bytes.insert(sink.bytes.end(), raster.begin(), raster.end());
    commands.EndPageCommand(nullptr);
    commands.EndJobCommand(nullptr);
    return sink.bytes;
}

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Program() { return (vbtest::BuildDir() / "bin" / "vprinter").string(); }

// Runs the program with its standard output on a pipe of ours.
struct Child {
    explicit Child(std::vector<std::string> args)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~Child()
    {
        if (out != nullptr) std::fclose(out);
        if (pid > 0) Wait();
    }
    std::string Line()
    {
        char line[256] = {};
        return out != nullptr && std::fgets(line, sizeof line, out) != nullptr ? line : "";
    }
    int Wait()
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid = -1;
    std::FILE* out = nullptr;
};

TEST(VirtualPrinterProgram, PrintsAJobFile)
{
    vbtest::TempDir dir;
    const Bytes job = OnePageJob();
    {
        std::ofstream f(dir / "job.prn", std::ios::binary);
        f.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    Child child({Program(), "--out", (dir / "out").string(), "--input", (dir / "job.prn").string()});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.Line(), "page 1\n");
    EXPECT_EQ(child.Wait(), 0);
    const std::string summary = ReadText(dir / "out" / "job.txt");
    EXPECT_NE(summary.find("pages: 1\n"), std::string::npos);
    EXPECT_NE(summary.find("complete: yes\n"), std::string::npos);
    // Every remote command with its bytes and what it does.
    for (const char* line :
         {"remote JS 00 00 00 56 4F 52 4E 45 20 53 6F 66 74 20 52 49 50 00: job start, job name \"VORNE Soft RIP\"\n",
          "remote SN 00 B0 00: media: paper code 0: Plain Paper (P101)", "remote FP 00 00 00: normal margins\n",
          "remote JE 00: job end\n"})
        EXPECT_NE(summary.find(line), std::string::npos) << line;
    // The page in millimetres and dots: A4 in 1/720 inch is 5950 x 8420
    // units, 209.9 x 297.0 mm; the one raster line holds two cyan dots, at
    // columns 0 and 4.
    const std::string page = ReadText(dir / "out" / "page-001.txt");
    for (const char* line :
         {"printed resolution: 720 x 720 dpi (across x down)\n", "paper: 209.9 x 297.0 mm, 5950 x 8420 dots\n",
          "page length: 297.0 mm\n", "printed area: 0.2 x 0.0 mm, 5 x 1 dots\n", "raster commands: 1\n",
          "media: paper code 0: Plain Paper (P101)", "dots cyan: 2 (0.00 % of the page)\n",
          "dots black: 0 (0.00 % of the page)\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line << " in\n" << page;
}

TEST(VirtualPrinterProgram, RefusesBadArgumentsAndBrokenJobs)
{
    vbtest::TempDir dir;
    {
        Child child({Program(), "--out"});
        EXPECT_EQ(child.Wait(), 2);
    }
    {
        Child child({Program(), "--out", (dir / "o").string(), "--listen", "70000"});
        EXPECT_EQ(child.Wait(), 2);
    }
    Bytes job = OnePageJob();
    job.resize(job.size() - 30);  // inside the end sequence's remote mode
    {
        std::ofstream f(dir / "cut.prn", std::ios::binary);
        f.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    Child child({Program(), "--out", (dir / "out").string(), "--input", (dir / "cut.prn").string()});
    EXPECT_EQ(child.Line(), "page 1\n");
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_NE(ReadText(dir / "out" / "job.txt").find("complete: no\n"), std::string::npos);
}

// A page with dots past the paper's right edge (5,950 dots of A4 at 720
// dpi) is printed wrong: the program says so and ends with 1.
TEST(VirtualPrinterProgram, DotsPastThePaperFailThePage)
{
    vbtest::TempDir dir;
    const Bytes job = OnePageJob(5946);  // dots at 5946 and 5950
    {
        std::ofstream f(dir / "wide.prn", std::ios::binary);
        f.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    Child child({Program(), "--out", (dir / "out").string(), "--input", (dir / "wide.prn").string()});
    EXPECT_EQ(child.Line(), "page 1\n");
    EXPECT_EQ(child.Wait(), 1);
    const std::string page = ReadText(dir / "out" / "page-001.txt");
    EXPECT_NE(page.find("off-paper raster blocks: 1\n"), std::string::npos) << page;
    EXPECT_NE(page.find("off-paper dots: 1\n"), std::string::npos) << page;
}

// Sends one job to the printer's port; false when it could not.
bool SendJob(unsigned port, const Bytes& job)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                      send(fd, job.data(), job.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(job.size());
    close(fd);
    return sent;
}

TEST(VirtualPrinterProgram, PrintsAJobFromItsPort)
{
    vbtest::TempDir dir;
    Child child({Program(), "--out", (dir / "out").string(), "--listen", "0"});
    ASSERT_GT(child.pid, 0);
    const std::string first = child.Line();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "data port %u", &port), 1) << first;
    ASSERT_TRUE(SendJob(port, OnePageJob()));
    EXPECT_EQ(child.Line(), "page 1\n");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "page-001.txt"));
}

// A run of the host may start several printer jobs: with --jobs 0 the
// printer takes them all until it is told to stop, and keeps each.
TEST(VirtualPrinterProgram, TakesEveryJobUntilStopped)
{
    vbtest::TempDir dir;
    Child child({Program(), "--out", (dir / "out").string(), "--listen", "0", "--jobs", "0"});
    ASSERT_GT(child.pid, 0);
    const std::string first = child.Line();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "data port %u", &port), 1) << first;
    for (int job = 0; job < 3; ++job) {
        ASSERT_TRUE(SendJob(port, OnePageJob()));
        EXPECT_EQ(child.Line(), "page 1\n") << job;
    }
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "page-001.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "job-2" / "page-001.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "job-3" / "page-001.txt"));
}

}  // namespace
