#pragma once
// The job-settings text the host sends before a page (RIP_ExternalCommand):
// comma-separated items, each setting one job parameter or a flag.
//
//   "0x"     ignored
//   "1x"     answer flag = 1 when x is '2', else 0
//   "Onnnn"  job parameter 14 = nnnn (four decimal digits)
//   "_x"     the store's extra-item flag
//   "Lv"     job parameter of letter L ('A'-'Z' 0-25, 'a' 26, 'b' 27) = value
//            v ('0'-'9' 0-9, 'a'-'z' 10-35)
// An item of another first character whose fifth character is a comma is
// skipped as a four-character item. The next item begins behind the comma
// that ends an item; anything else there ends the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vbhost {

// At most this many characters of the text are read.
inline constexpr std::size_t kJobSettingsMaxText = 99;

// What the items of the text do.
class JobSettingsTarget {
public:
    virtual ~JobSettingsTarget() = default;
    // Called for every job parameter an item sets (index 0 to 27).
    virtual void SetJobParam(int index, int32_t value) = 0;
    virtual void SetExtraItemFlag(int flag) = 0;
};

// Handles the items of text (length bytes at most, up to its first zero
// byte, and no more than kJobSettingsMaxText) in order and answers the answer
// flag as the last item that touched it left it (0 when none did). A null
// text or a length of 0 or less answers 0.
int32_t ApplyJobSettingsText(const char* text, int32_t length, JobSettingsTarget& target);

}  // namespace vbhost
