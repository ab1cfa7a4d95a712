// The road a user runs: the reference host program loads the built shared
// library and prints to the virtual printer program over loopback TCP; the
// printer leaves the proof images and the page summary.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Ends a printer that waits for a job that never came.
void Knock(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// "name value" lines of a page summary.
std::map<std::string, std::string> ReadSummary(const fs::path& file)
{
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // "name: value", the value's first word kept.
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string value = line.substr(colon + 2);
        out[line.substr(0, colon)] = value.substr(0, value.find(' '));
    }
    return out;
}

TEST(ExportedRoad, ReferenceHostPrintsTheChartToTheVirtualPrinter)
{
    vbtest::TempDir dir;
    const fs::path bin = vbtest::BuildDir() / "bin";
    const fs::path proof = dir / "proof";
    fs::create_directories(proof);

    const std::string printerCommand =
        Quoted(bin / "vprinter") + " --out " + Quoted(proof) + " --listen 0 --jobs 1 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> printer(popen(printerCommand.c_str(), "r"), &pclose);
    ASSERT_NE(printer, nullptr);
    char line[256];
    int port = 0;
    while (port == 0 && std::fgets(line, sizeof line, printer.get()) != nullptr)
        std::sscanf(line, "data port %d", &port);
    ASSERT_GT(port, 0) << "the virtual printer did not start";

    const std::string hostCommand = "VB_REGISTRY_FILE=" + Quoted(dir / "registry") +
                                    " VB_HOST_FOLDER=" + Quoted(dir / "host") + " " + Quoted(bin / "refhost") +
                                    " --quiet --temp " + Quoted(dir.path()) +
                                    " --output 127.0.0.1:" + std::to_string(port) +
                                    " --chart cmyk --resolution 360x360 --page-size 252x360 >/dev/null 2>&1";
    const int status = std::system(hostCommand.c_str());
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exitCode != 0) Knock(port);
    // The printer ends after its one job.
    while (std::fgets(line, sizeof line, printer.get()) != nullptr) {}
    printer.reset();
    ASSERT_EQ(exitCode, 0);

    ASSERT_TRUE(fs::exists(proof / "page-001.txt"));
    EXPECT_TRUE(fs::exists(proof / "job.txt"));
    const auto summary = ReadSummary(proof / "page-001.txt");
    // The chart prints all four inks; the summary counts their dots.
    for (const char* ink : {"dots black", "dots cyan", "dots magenta", "dots yellow"}) {
        ASSERT_TRUE(summary.count(ink)) << ink;
        EXPECT_GT(std::stoll(summary.at(ink)), 0) << ink;
    }
    EXPECT_EQ(summary.at("dots off the paper (dropped)"), "0");
    for (const char* ink : {"black", "cyan", "magenta", "yellow"})
        EXPECT_TRUE(fs::exists(proof / ("page-001-" + std::string(ink) + ".png"))) << ink;
}

}  // namespace
