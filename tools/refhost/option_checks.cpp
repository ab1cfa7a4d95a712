/*
 * Checks option values and builds the explanation shown to the user, with an empty string meaning
 * that the value passes. The settings check needs only the text itself, while the media, page size
 * and resolution functions read the data behind TheSamplePrinter. The functions keep no state of
 * their own and need no call order. PrintedResolution reports no problem but scales its arguments
 * in place, and the image hint always returns text.
 */
#include "tools/refhost/option_checks.h"

#include "tools/sample_gen/sample_printer.h"

#include <cstdio>
#include <cstring>

namespace refhost {
namespace {

// Inclusive limit: 99 characters pass and 100 fail. The message below spells the number out, so
// change both together.
constexpr std::size_t kMaxSettingsText = 99;

// Case matters: 'B' and 'b' are different letters, and 'c' is refused.
bool ItemLetter(char c) { return (c >= 'A' && c <= 'Z') || c == 'a' || c == 'b'; }
bool ItemValue(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// %g drops trailing zeros, so 612.0 reads "612" and 595.5 stays "595.5".
std::string Points(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::string SettingsTextProblem(std::string_view text)
{
    if (text.empty()) return {};
    if (text.size() > kMaxSettingsText)
        return "the settings text has " + std::to_string(text.size()) + " characters; the back end reads at most 99";
    std::size_t at = 0;
    // Each pass takes one item up to the next comma. After a trailing comma, as in "A1,", at
    // equals the text size, so substr gives an empty item, which is refused.
    while (true) {
        const std::size_t comma = text.find(',', at);
        const std::string_view item =
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        bool ok = false;
        // The length separates the two meanings of 'O': "O0012" is the four-digit form, while "O5"
        // is an ordinary letter and value.
        if (item.size() == 5 && item[0] == 'O') {
            ok = Digit(item[1]) && Digit(item[2]) && Digit(item[3]) && Digit(item[4]);
        } else if (item.size() == 2) {
            // After '0', '1' or '_' the second character is not checked.
            ok = item[0] == '0' || item[0] == '1' || item[0] == '_' || (ItemLetter(item[0]) && ItemValue(item[1]));
        }
        // Positions are reported from 1: in "A1,c2" the bad item starts at index 3 and is reported
        // as character 4.
        if (!ok)
            return "settings item '" + std::string(item) + "' at character " + std::to_string(at + 1) +
                   " is not one the back end takes (see --help: a letter A-Z, a or b and a value 0-9 or a-z, "
                   "or Onnnn, 0x, 1x, _x, comma-separated)";
        if (comma == std::string_view::npos) return {};
        at = comma + 1;
    }
}

std::string MediaProblem(std::string_view name)
{
    if (name.empty()) return {};
    std::string list;
    for (const vbsample::SampleMedia& m : vbsample::TheSamplePrinter().media) {
        if (m.name == name) return {};
        const std::string entry = std::string(m.name) + " (" + std::string(m.translation) + ")";
        // Media of other groups are accepted by name above but left out of the list.
        if (m.group == 0) list += "\n  " + entry;
    }
    return "unknown media '" + std::string(name) + "'; the sample printer's media are:" + list;
}

std::string PageSizeProblem(float width, float height)
{
    const vbsample::SamplePrinter& p = vbsample::TheSamplePrinter();
    const auto maxWidth = static_cast<float>(p.engine.mediaWidth);
    const auto maxHeight = static_cast<float>(p.engine.mediaHeight);
    // A page on its side is turned by the back end.
    auto fits = [&](float w, float h) {
        // Limits are inclusive, and both sides must fit in the same orientation.
        return (w <= maxWidth && h <= maxHeight) || (h <= maxWidth && w <= maxHeight);
    };
    if (fits(width, height)) return {};
    std::string text = "the page " + Points(width) + " x " + Points(height) +
                       " points is larger than the printer's largest paper (" + std::to_string(p.engine.mediaWidth) +
                       " x " + std::to_string(p.engine.mediaHeight) + " points); it takes (points, width x height):";
    // Only sizes that pass the same test are offered.
    for (const vbsample::SamplePaperSize& s : p.paperSizes)
        if (fits(static_cast<float>(s.width), static_cast<float>(s.height)))
            text +=
                "\n  " + std::to_string(s.width) + "x" + std::to_string(s.height) + "  " + std::string(s.translation);
    return text + "\n  or any size up to " + std::to_string(p.engine.mediaWidth) + "x" +
           std::to_string(p.engine.mediaHeight);
}

void PrintedResolution(std::string_view media, int32_t& x, int32_t& y)
{
    for (const vbsample::SampleMedia& m : vbsample::TheSamplePrinter().media) {
        if (m.name != media) continue;
        // Multiplies in place, so a second call on the same variables would scale them twice.
        x *= m.dotFactorX;
        y *= m.lineFactorY;
        return;
    }
}

std::string UnreadableImageHint(std::span<const uint8_t> head)
{
    auto starts = [&](const char* magic) {
        // strlen works because no signature here contains a zero byte; the size test keeps memcmp
        // inside a short or empty head.
        const std::size_t n = std::strlen(magic);
        return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
    };
    std::string what;
    if (starts("\x89PNG"))
        what = "this is a PNG image; ";
    else if (starts("%PDF"))
        what = "this is a PDF document; ";
    else if (starts("%!"))
        what = "this is a PostScript file; ";
    else if (starts("\xFF\xD8\xFF"))
        what = "this is a JPEG image; ";
    return what + "the reference host reads netpbm images: P5 (grey), P6 (RGB) or P7 with TUPLTYPE CMYK, 8 or 16 bits "
                  "a sample.\n"
                  "  make one with: pngtopnm photo.png > photo.ppm   (netpbm; jpegtopnm for JPEG)\n"
                  "  or, for PDF and PostScript, one image a page with Ghostscript:\n"
                  "    gs -q -dBATCH -dNOPAUSE -sDEVICE=pamcmyk32 -r720 -sOutputFile=page-%d.pam doc.pdf\n"
                  "    gs -q -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r720 -sOutputFile=page-%d.ppm doc.pdf";
}

}  // namespace refhost
