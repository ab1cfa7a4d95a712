/*
 * Starts child processes for the window tests and turns what they leave behind into values.
 * VirtualDisplay's constructor looks up Xvfb with FindProgram, runs it as a Child and reads the
 * display number from a pipe whose write end the child keeps. Child::Wait is the one place that
 * collects an exit status, and Running and the destructor go through it. ReadXwd decodes
 * screenshot bytes held in memory, such as ReadBytes returns, and ReadLayout parses a text file of
 * keywords followed by numbers.
 */
#include "x_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace guitest {

// A stored status means the process has been collected and its id may belong to another one, so no
// signal is sent then. Otherwise it gets two seconds to end after SIGTERM before SIGKILL; the last
// Wait collects it so that no zombie stays.
Child::~Child()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        if (!Wait(std::chrono::milliseconds(2000))) {
            kill(pid_, SIGKILL);
            Wait(std::chrono::milliseconds(2000));
        }
    }
}

bool Child::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
                  const std::filesystem::path& out, int keepFd)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) {
        // An empty value removes the variable: the loop above has dropped the inherited entry and
        // nothing replaces it here.
        if (!value.empty()) env.push_back(name + "=" + value);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envp points into the strings of env, so env must be complete before this loop; growing it
    // later could move them.
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        if (!out.empty()) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                const int errFd = open((out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (errFd >= 0) dup2(errFd, 2);
            }
        }
        // With the default keepFd of -1 this closes 3 to 1023. Descriptors 1 and 2 stay, so the
        // output files remain open through their duplicates.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. A program that
        // cannot be run therefore shows up as status 127 from Wait, not as false from Start.
        _exit(127);
    }
    return true;
}

std::optional<int> Child::Wait(std::chrono::milliseconds limit)
{
    // waitpid can collect a child once only, so later calls answer from the stored status.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by a signal is folded into the same number: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // The deadline is tested after waitpid, so a limit of 0 still looks once. Running relies
        // on that.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Child::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

VirtualDisplay::VirtualDisplay()
{
    const auto xvfb = FindProgram("Xvfb");
    if (!xvfb) return;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    // The server picks a free display and writes its number to the pipe.
    if (!server_.Start({*xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                        "tcp", "-noreset"},
                       {}, {}, pipeFds[1])) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    // The parent must drop its write end, or read would not see end of file when the server dies
    // before it writes a number.
    close(pipeFds[1]);
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 200) <= 0) continue;
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(pipeFds[0]);
    if (!number.empty()) name_ = ":" + number;
}

std::optional<std::string> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {
uint32_t Be32(const std::vector<uint8_t>& d, std::size_t at)
{
    return static_cast<uint32_t>(d[at]) << 24 | static_cast<uint32_t>(d[at + 1]) << 16 |
           static_cast<uint32_t>(d[at + 2]) << 8 | d[at + 3];
}
}  // namespace

std::optional<Screen> ReadXwd(const std::vector<uint8_t>& d)
{
    if (d.size() < 100) return std::nullopt;
    // The highest field read ends at byte 79, within the 100 bytes checked above; Be32 does no
    // check of its own.
    const uint32_t headerSize = Be32(d, 0), format = Be32(d, 8), width = Be32(d, 16), height = Be32(d, 20);
    const uint32_t byteOrder = Be32(d, 28), bitsPerPixel = Be32(d, 44), bytesPerLine = Be32(d, 48);
    const uint32_t colours = Be32(d, 76);
    if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 || width > 8192 ||
        height > 8192)
        return std::nullopt;
    // The pixels follow the header and a colour map of 12 bytes an entry: a 100-byte header with
    // 256 colours puts them at 3172.
    const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
    const std::size_t step = bitsPerPixel / 8;
    // Lines may be padded, so bytesPerLine can exceed the 5120 bytes that 1280 pixels of 32 bits
    // need, but must not be less.
    if (bytesPerLine < width * step || start + static_cast<std::size_t>(bytesPerLine) * height > d.size())
        return std::nullopt;
    Screen s;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.pixels.resize(static_cast<std::size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = d.data() + start + static_cast<std::size_t>(y) * bytesPerLine + x * step;
            // With byte order 0 the bytes 33 22 11 give 0x112233. Otherwise the last three bytes
            // of the pixel count, so 00 11 22 33 at 32 bits gives the same value.
            const uint32_t v =
                byteOrder == 0 ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[step - 3] << 16 | p[step - 2] << 8 | p[step - 1]);
            s.pixels[static_cast<std::size_t>(y) * width + x] = v;
        }
    }
    return s;
}

const PlacedControl* Layout::Find(int id) const
{
    // The first of several controls with the same id wins. The pointer refers into controls and is
    // valid until that vector changes.
    for (const PlacedControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

std::optional<Layout> ReadLayout(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Layout layout;
    std::string word;
    bool seen = false;
    while (in >> word) {
        if (word == "window") {
            in >> layout.window >> layout.windowX >> layout.windowY;
        } else if (word == "dialog") {
            in >> layout.templateId >> layout.x >> layout.y >> layout.baseWidth >> layout.baseHeight;
            seen = true;
        } else if (word == "control") {
            PlacedControl c;
            in >> c.id >> c.kind >> c.x >> c.y >> c.w >> c.h;
            layout.controls.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    // A window or control entry alone is not enough; without a dialog entry there is no layout.
    if (!seen) return std::nullopt;
    return layout;
}

}  // namespace guitest
