/*
 * Turns a script of printer states into status replies and serves them over loopback TCP.
 * ParseStatusScript fills the ScriptedState list; StatusServer owns it and, on its own thread, has
 * StatusReplyOf build the bytes for each connection. The script stays unchanged after
 * construction, so the thread reads it without a lock, while the stop flag and the request count
 * are atomic because both threads use them.
 */
#include "tools/vprinter/status_server.h"

#include "host/status_query.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

namespace vprinter {
namespace {

// Clients are served one at a time, so a silent client can hold up the next one, or Stop, for this
// long.
constexpr int kRequestWaitMs = 1000;

// The whole text must be hex digits without a prefix: from_chars stops "0x20" at the x and the end
// check refuses it. "FF" gives 255; "100" is 256 and is refused.
bool ParseHexByte(std::string_view text, uint8_t& out)
{
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool ParseLevel(std::string_view text, uint8_t& out)
{
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// "r,r,...": 1 to 128 levels.
bool ParseRanks(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    while (!text.empty()) {
        const auto comma = text.find(',');
        uint8_t v = 0;
        if (!ParseLevel(text.substr(0, comma), v)) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return !out.empty() && out.size() <= 128;
}

}  // namespace

// On failure out still holds the states read before the bad line, so callers must go by the
// result.
bool ParseStatusScript(std::string_view text, std::vector<ScriptedState>& out, std::string& error)
{
    out.clear();
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        ScriptedState s;
        bool ranksOk = true;
        // Eleven words are required (form, status, error, eight levels), so only a later one can
        // be the ranks. It is taken off before the count is checked, which leaves 11 words, or 12
        // with a serial.
        if (w.size() > 11 && w.back().rfind("ranks=", 0) == 0) {
            ranksOk = ParseRanks(w.back().substr(6), s.ranks) && w[0] == "block";
            w.pop_back();
        }
        bool ok = ranksOk && (w[0] == "text" || w[0] == "block") && (w.size() == 11 || w.size() == 12);
        if (ok) {
            s.block = w[0] == "block";
            ok = ParseHexByte(w[1], s.status) && ParseHexByte(w[2], s.error);
            for (int i = 0; ok && i < 8; ++i) ok = ParseLevel(w[3 + static_cast<std::size_t>(i)], s.levels[i]);
            if (ok && w.size() == 12) {
                s.serial = w[11];
                ok = s.serial.size() <= 10;
            }
        }
        if (!ok) {
            error = "status script line " + std::to_string(number) + " is malformed";
            return false;
        }
        out.push_back(s);
    }
    return true;
}

std::vector<uint8_t> StatusReplyOf(const ScriptedState& s)
{
    const uint8_t* l = s.levels;  // C M Y K LC LM LK LLK
    if (!s.block) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Status 0x4A becomes "4A". The array has no terminating NUL, hence the explicit length 2
        // below.
        const char pair[2] = {kHex[s.status >> 4], kHex[s.status & 15]};
        // The text form has its own order: black, cyan, magenta, yellow, light magenta, light
        // black, light cyan. Light light black is not sent.
        const uint8_t iq[7] = {l[3], l[0], l[1], l[2], l[5], l[6], l[4]};
        const std::string ink = "3" + std::string(30, '-');
        const std::string text = vbhost::WriteTextReply(std::string_view(pair, 2), s.error, iq, ink);
        return {text.begin(), text.end()};
    }
    // Ink entries {kind, colour code, level}; the first entry's kind 11
    // says the printer holds the photo black ink.
    const uint8_t codes[8] = {1, 2, 3, 0, 4, 5, 8, 12};
    std::vector<uint8_t> inks{3};
    for (int i = 0; i < 8; ++i) {
        inks.push_back(static_cast<uint8_t>(i == 0 ? 11 : 0));
        inks.push_back(codes[i]);
        inks.push_back(l[i]);
    }
    std::vector<vbhost::BlockReplyField> fields{
        {vbhost::kFieldPrinterStatus, {s.status}},
        {vbhost::kFieldError, {s.error}},
        {vbhost::kFieldInkLevels, inks},
        {vbhost::kFieldSerialNumber, std::vector<uint8_t>(10, 0)},
    };
    // fields.back() is the serial field only until another field is added, so this must come
    // before the pushes below. A short serial is padded with zero bytes, a long one cut at 10.
    for (std::size_t i = 0; i < s.serial.size() && i < 10; ++i)
        fields.back().data[i] = static_cast<uint8_t>(s.serial[i]);
    if (s.paperPath != 0) fields.push_back({vbhost::kFieldPaperPath, {s.paperPath}});
    if (!s.ranks.empty()) {
        // Field 32: one byte before the ranks, so its length is their count + 1.
        std::vector<uint8_t> block{0};
        block.insert(block.end(), s.ranks.begin(), s.ranks.end());
        fields.push_back({vbhost::kFieldPrinterBlock, block});
    }
    return vbhost::WriteBlockReply(fields);
}

StatusServer::StatusServer(std::vector<ScriptedState> script) : script_(std::move(script))
{
    // Serve indexes with size() - 1, which would wrap round on an empty script.
    if (script_.empty()) script_.push_back(ScriptedState{});
}

StatusServer::~StatusServer() { Stop(); }

bool StatusServer::Start(uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void StatusServer::Stop()
{
    if (fd_ < 0) return;
    stop_ = true;
    // The flag is already set when shutdown wakes the blocked accept, so Serve ends. Closing waits
    // for the join, as the descriptor's number could otherwise be reused while the thread still
    // accepts on it.
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
    fd_ = -1;
}

void StatusServer::Serve()
{
    while (!stop_) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The request line; a client that says nothing is answered anyway
        // once the wait is over.
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, kRequestWaitMs) > 0) {
            // The content is ignored, but closing with unread bytes can reset the connection and
            // cost the client its reply.
            char request[64];
            (void)!recv(c, request, sizeof request, 0);
        }
        // Counted before the reply goes out. With three states, n = 5 gives min(5, 2) = 2, the
        // last state.
        const int n = requests_++;
        const ScriptedState& s = script_[std::min<std::size_t>(static_cast<std::size_t>(n), script_.size() - 1)];
        const std::vector<uint8_t> reply = StatusReplyOf(s);
        (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
    }
}

}  // namespace vprinter
