// PPD text into the option table, then every accessor over the result.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/ppd_option_table.h"

namespace {

HiddenKeywordTable SomeHiddenKeywords()
{
    HiddenKeywordTable hidden;
    // The callback answers every k up to 2: 1 gives "*Option_x", the others "*VN_y". From 3 on it
    // returns false and leaves out unchanged.
    FillHiddenKeywords(hidden, [](int k, std::string& out) {
        if (k > 2) return false;
        out = k == 1 ? "*Option_x" : "*VN_y";
        return true;
    });
    return hidden;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    auto table = std::make_unique<PrinterOptionInfo>();
    ParsePpdOptionTable(text, *table, "Custom", "Custom", "\ncustom");
    // Built on the first input and reused for later ones, which works because it does not depend
    // on the input.
    static const HiddenKeywordTable hidden = SomeHiddenKeywords();
    char out[64];
    // Both -1 and VB_OPTION_GROUPS itself are visited, so the accessors also meet indices at and
    // beyond the ends.
    for (int16_t g = -1; g <= VB_OPTION_GROUPS; ++g) {
        (void)FindVisibleGroup(*table, hidden, g);
        GetGroupText(table.get(), out, g);
        GetGroupKeyword(table.get(), out, g);
        int count = 0;
        GetOptionCount(table.get(), &count, g);
        // Asked for whatever count came back, so options the group lacks are requested too.
        for (int16_t k : {int16_t{-1}, int16_t{0}, int16_t{49}, int16_t{50}}) {
            GetOptionText(table.get(), out, g, k);
            GetOptionKeyword(table.get(), out, g, k);
        }
    }
    GetOption1Keyword(table.get(), out, 0);
    (void)DecodePpdHex(text);
    return 0;
}
