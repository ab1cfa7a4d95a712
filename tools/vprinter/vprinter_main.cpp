// vprinter: the virtual printer. It takes a printer job's byte stream from a
// file or over a loopback TCP port, writes each page's ink planes as PNG
// images with a page summary, and answers status queries on a second port.
//
//   vprinter --out DIR --input FILE
//   vprinter --out DIR --listen PORT [--jobs N] [--status-port PORT]
//            [--status-script FILE]
//
// --jobs N takes N jobs (connections) and ends; --jobs 0 takes every job
// until it is stopped (SIGTERM or SIGINT), ending once the job in hand and
// those already waiting are done. One job writes into DIR; with several,
// job 1 does and job K writes into DIR/job-K.
//   vprinter --status-port PORT [--status-script FILE]   (status only)
//
// A port of 0 takes a free one; the ports in use are printed on standard
// output ("data port N", "status port N"). The exit code is 1 when a job's
// stream is malformed or a page has dots past the paper's right edge.
#include "tools/vprinter/page_output.h"
#include "tools/vprinter/status_server.h"
#include "tools/vprinter/stream_parser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string out;
    std::string input;
    std::optional<uint16_t> listenPort;
    std::optional<uint16_t> statusPort;
    std::string statusScript;
    int jobs = 1;
};

void Usage()
{
    std::fputs("usage: vprinter --out DIR (--input FILE | --listen PORT [--jobs N]) "
               "[--status-port PORT] [--status-script FILE]\n"
               "       vprinter --status-port PORT [--status-script FILE]\n",
               stderr);
}

bool ParseNumber(const char* text, long max, long& out)
{
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size() && out >= 0 && out <= max;
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--out")
            o.out = value;
        else if (arg == "--input")
            o.input = value;
        else if (arg == "--status-script")
            o.statusScript = value;
        else if (arg == "--listen" && ParseNumber(value, 65535, n))
            o.listenPort = static_cast<uint16_t>(n);
        else if (arg == "--status-port" && ParseNumber(value, 65535, n))
            o.statusPort = static_cast<uint16_t>(n);
        else if (arg == "--jobs" && ParseNumber(value, 1000000, n))
            o.jobs = static_cast<int>(n);
        else
            return std::nullopt;
    }
    const bool data = !o.input.empty() || o.listenPort.has_value();
    if (!o.input.empty() && o.listenPort) return std::nullopt;
    if (data && o.out.empty()) return std::nullopt;
    if (!data && !o.statusPort) return std::nullopt;
    return o;
}

// One job: feeds the parser from a reader until it ends.
template <class Read>
bool RunJob(const std::string& folder, Read&& read)
{
    bool written = true;
    bool pagesRight = true;
    vprinter::StreamParser parser([&](const vprinter::PageSummary& s, const vprinter::PagePlanes& p) {
        written = vprinter::WritePage(folder, s, p, parser.remoteCommands()) && written;
        std::printf("page %d\n", s.number);
        std::fflush(stdout);
        if (s.Wrong()) {
            pagesRight = false;
            std::fprintf(stderr, "vprinter: %s\n", vprinter::PageErrorText(s).c_str());
        }
    });
    std::vector<uint8_t> buffer(1 << 16);
    bool fed = true;
    for (std::size_t n; fed && (n = read(buffer)) > 0;) fed = parser.Feed(std::span(buffer).first(n));
    const bool complete = fed && parser.Finish();
    if (!complete) std::fprintf(stderr, "vprinter: %s\n", parser.error().c_str());
    return vprinter::WriteJobSummary(folder, parser, complete) && written && complete && pagesRight;
}

volatile std::sig_atomic_t gStopRequested = 0;
void RequestStop(int) { gStopRequested = 1; }

// The next job's connection: -1 once the printer is asked to stop and no
// job waits any more.
int NextConnection(int listener)
{
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        const int ready = poll(&p, 1, gStopRequested != 0 ? 0 : 100);
        if (ready > 0) return accept(listener, nullptr, nullptr);
        if (ready < 0 && errno != EINTR) return -1;
        if (gStopRequested != 0) return -1;
    }
}

int ListenSocket(uint16_t port, uint16_t& chosen)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    chosen = ntohs(a.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    const Options& o = *options;

    std::vector<vprinter::ScriptedState> script;
    if (!o.statusScript.empty()) {
        std::ifstream in(o.statusScript, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vprinter: cannot read %s\n", o.statusScript.c_str());
            return 1;
        }
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        std::string error;
        if (!vprinter::ParseStatusScript(text, script, error)) {
            std::fprintf(stderr, "vprinter: %s\n", error.c_str());
            return 1;
        }
    }
    std::optional<vprinter::StatusServer> status;
    if (o.statusPort) {
        status.emplace(script);
        if (!status->Start(*o.statusPort)) {
            std::fprintf(stderr, "vprinter: cannot listen on status port %u\n", *o.statusPort);
            return 1;
        }
        std::printf("status port %u\n", status->port());
        std::fflush(stdout);
    }
    if (!o.out.empty()) std::filesystem::create_directories(o.out);

    if (!o.input.empty()) {
        std::ifstream in(o.input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vprinter: cannot open %s\n", o.input.c_str());
            return 1;
        }
        return RunJob(o.out,
                      [&](std::vector<uint8_t>& b) {
                          in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
                          return static_cast<std::size_t>(in.gcount());
                      })
                   ? 0
                   : 1;
    }
    if (!o.listenPort) {
        // Status only: serve until stopped.
        for (;;) pause();
    }
    uint16_t chosen = 0;
    const int listener = ListenSocket(*o.listenPort, chosen);
    if (listener < 0) {
        std::fprintf(stderr, "vprinter: cannot listen on port %u\n", *o.listenPort);
        return 1;
    }
    std::printf("data port %u\n", chosen);
    std::fflush(stdout);
    bool ok = true;
    if (o.jobs == 0) {
        struct sigaction stop {};
        stop.sa_handler = RequestStop;
        sigaction(SIGTERM, &stop, nullptr);
        sigaction(SIGINT, &stop, nullptr);
    }
    for (int job = 1; o.jobs == 0 || job <= o.jobs; ++job) {
        const int c = o.jobs == 0 ? NextConnection(listener) : accept(listener, nullptr, nullptr);
        if (c < 0) {
            ok = o.jobs == 0 && job > 1 ? ok : false;
            break;
        }
        const bool ownFolder = o.jobs == 1 || (o.jobs == 0 && job == 1);
        const std::string folder = ownFolder ? o.out : o.out + "/job-" + std::to_string(job);
        std::filesystem::create_directories(folder);
        ok = RunJob(folder,
                    [&](std::vector<uint8_t>& b) {
                        const ssize_t n = read(c, b.data(), b.size());
                        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
                    }) &&
             ok;
        close(c);
    }
    close(listener);
    return ok ? 0 : 1;
}
