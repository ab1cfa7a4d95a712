// Fuzz target for the language resource module reader, with a write and
// read-back of what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/language_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto strings = vbhost::ReadLanguageModule(std::span<const uint8_t>(data, size));
    if (!strings) return 0;
    const std::string text = vbhost::WriteLanguageModule(*strings);
    const auto again = vbhost::ReadLanguageModule(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!again || *again != *strings) std::abort();
    return 0;
}
