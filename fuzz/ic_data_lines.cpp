// Fuzz target of the line-form IcData reader: every input is read for two
// ink sets, with and without an ink-set name, at two resolutions.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/ic_data_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    const IcDataLineQuery queries[] = {{9, 720, 720, "K8SET"}, {1, 1440, 720, nullptr}, {9, 360, 360, ""}};
    for (const IcDataLineQuery& q : queries) {
        IcDataLineRecord record{};
        CcReadIcDataLines(chunk, q, record);
    }
    return 0;
}
