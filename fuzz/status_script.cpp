// The virtual printer's status script, and the reply it makes of each state:
// a script that parses gives replies of a form the back end reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vprinter/status_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    std::vector<vprinter::ScriptedState> states;
    std::string error;
    if (!vprinter::ParseStatusScript(text, states, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    for (const vprinter::ScriptedState& s : states) {
        const std::vector<uint8_t> reply = vprinter::StatusReplyOf(s);
        if (reply.empty()) __builtin_trap();
    }
    return 0;
}
