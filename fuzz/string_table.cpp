// Fuzz target for the quoted-string table reader: every string position of
// the input, in both reading modes, into a small and a large buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/quoted_string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    char small[8];
    char large[512];
    for (unsigned k = 0; k <= 16; ++k) {
        for (const QuotedStringMode mode : {QuotedStringMode::Table, QuotedStringMode::LangText}) {
            FindQuotedString(bytes, k, small, mode);
            FindQuotedString(bytes, k, large, mode);
        }
    }
    return 0;
}
