#pragma once
// The printer's status endpoint on loopback TCP. Every connection is one
// request: the server reads the request line and answers with the next
// scripted state (the last state is repeated), in the text or the block
// form of the status reply, then closes the connection.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vprinter {

struct ScriptedState {
    bool block = false;  // block form, else text
    uint8_t status = 0;  // printer status code (text form: its pair, e.g. 0x20 for "20")
    uint8_t error = 0;
    // Ink levels: cyan, magenta, yellow, black, light cyan, light magenta,
    // light black, light light black.
    uint8_t levels[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    std::string serial = "VP00000001";
    uint8_t paperPath = 0;  // block form: field 6 when non-zero
    // Block form: the ranks of field 32 (per head, nozzle row and dot size),
    // sent when not empty; at most 128.
    std::vector<uint8_t> ranks;
};

// One state a line: "text|block <status hex> <error hex> <8 levels> [serial]
// [ranks=r,r,...]";
// '#' starts a comment. Malformed lines are refused (false, with the line
// number in error).
bool ParseStatusScript(std::string_view text, std::vector<ScriptedState>& out, std::string& error);

// The reply bytes of a state.
std::vector<uint8_t> StatusReplyOf(const ScriptedState& state);

class StatusServer {
public:
    explicit StatusServer(std::vector<ScriptedState> script);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of
    // its own; false when the port cannot be taken.
    bool Start(uint16_t port);
    void Stop();
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }

private:
    void Serve();

    std::vector<ScriptedState> script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

}  // namespace vprinter
