// Fuzz target of the settings-store file reader: a text that reads is written
// again, and what is written must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    const auto root = vbp::RegistryStoreRead(text);
    if (!root) return 0;
    const std::string written = vbp::RegistryStoreWrite(*root);
    const auto again = vbp::RegistryStoreRead(written);
    if (!again || vbp::RegistryStoreWrite(*again) != written) __builtin_trap();
    return 0;
}
