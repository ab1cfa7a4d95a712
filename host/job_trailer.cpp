/*
 * Builds the one-line PostScript job trailer in two steps that share a JobTrailerStrings the
 * caller owns. BuildJobTrailerStrings turns job parameters into short texts by way of the string
 * tables and the profile probe; BuildJobTrailerText then picks a place on the page, joins the
 * texts into one show string and copies the result into the exchange's record. The second step
 * uses whatever the texts hold at that time, so the first must have run for the current parameters
 * and colour model.
 */
#include "host/job_trailer.h"

#include "host/job_parameter_store.h"
#include "host/text_utilities.h"

#include <cstdio>
#include <cstring>

namespace vbhost {
namespace {

constexpr int kModelTable = 5000;
constexpr unsigned kTrailerModelString = 2;
constexpr int kCmykProfileTable = 6000;
constexpr int kMediaProfileTable = 6001;
constexpr int kRgbProfileTable = 6002;
constexpr int kMediaProfileCodeTable = 6003;
constexpr int kOtherMediaProfileTable = 6011;
constexpr int kPrintModeTable = 6111;
constexpr int kMediaTextTable = 6112;
constexpr int kFontSize = 6;
// Bytes of one trailer text once converted to UTF-8 (a code-page byte
// becomes at most three).
constexpr std::size_t kUtf8Bytes = 3 * 192 + 1;

// The array size bounds the output: a text that is too long is cut and still ends in a zero byte,
// so a long profile name loses its tail.
template <std::size_t N>
void Format(std::array<char, N>& out, const char* format, auto... args)
{
    std::snprintf(out.data(), N, format, args...);
}

// String k of a table; empty when the table or the string is missing.
std::string TableString(const PageSetupContext& c, int table, int32_t k)
{
    std::string text;
    // The test of k comes before the cast, because a negative number would turn into a huge
    // unsigned string number.
    if (k <= 0 || c.strings.ReadString(table, static_cast<unsigned>(k), text) != 0) return {};
    return text;
}

void ClearColourTexts(JobTrailerStrings& s)
{
    s.colour[0] = '\0';
    s.profile[0] = '\0';
    s.media[0] = '\0';
}

void BuildRgbTexts(JobTrailerStrings& s, const PageSetupContext& c)
{
    const int32_t mode = c.store.GetParam(JobParam::ModeIndex);
    std::string name;
    // Mode numbers count from 0 and string numbers from 1, so ModeIndex 3 reads string 4. If that
    // string is missing, the text shows the unshifted number, "ID=3".
    if (mode + 1 > 0 && c.strings.ReadString(kPrintModeTable, static_cast<unsigned>(mode + 1), name) == 0) {
        Format(s.colour, "Mode : %s", name.c_str());
    } else {
        Format(s.colour, "Mode : !! %s ID=%d", "None", mode);
    }
    s.profile[0] = '\0';
    s.media[0] = '\0';
}

// Opens the bracket that BuildMediaText closes. With the RGB text between them the line reads
// "Profile[CMYK:a RGB:b Media:c]", so the three texts have to be built together and kept in this
// order. "!!" marks a profile that is switched off or not found.
void BuildCmykText(JobTrailerStrings& s, const PageSetupContext& c)
{
    const int32_t id = c.store.GetParam(JobParam::CmykProfileId);
    if (id <= 0) {
        Format(s.colour, "Profile[CMYK:!! %s", "Off");
        return;
    }
    const std::string name = TableString(c, kCmykProfileTable, id);
    if (c.profiles.CheckUseProfile(name.c_str()) == 1)
        Format(s.colour, "Profile[CMYK:%s", name.c_str());
    else
        Format(s.colour, "Profile[CMYK!!%s", "None");
}

void BuildRgbProfileText(JobTrailerStrings& s, const PageSetupContext& c)
{
    const int32_t id = c.store.GetParam(JobParam::RgbProfileId);
    if (id <= 0) {
        Format(s.profile, "RGB:!! %s", "Off");
        return;
    }
    const std::string name = TableString(c, kRgbProfileTable, id);
    // An RGB entry may name either a profile or a LUT file, so the second probe runs only when the
    // first does not answer 1.
    if (c.profiles.CheckUseProfile(name.c_str()) == 1 || c.profiles.CheckUseLUT(name.c_str()) == 1)
        Format(s.profile, "RGB:%s", name.c_str());
    else
        Format(s.profile, "RGB!!%s ID=%d", "None", id);
}

// The media profile's name: table 6001 for the ink kinds 0 and 10; for the
// others a three-digit code of table 6003 into table 6011 ("-": none).
std::string MediaProfileName(const PageSetupContext& c)
{
    // This position is 1-based and 0 means the media has no profile. TableString answers an empty
    // name for 0, which BuildMediaText shows as "None".
    const int32_t k = c.store.GetMediaProfileIndex(c.store.GetParam(JobParam::MediaIndex));
    const int32_t inkKind = c.store.GetParam(JobParam::InkKind);
    if (inkKind == 0 || inkKind == 10) return TableString(c, kMediaProfileTable, k);
    const std::string code = TableString(c, kMediaProfileCodeTable, k);
    if (code.empty() || code[0] == '-') return {};
    int32_t n = 0;
    // Reads at most three leading digits and stops at the first other character: "012" gives 12
    // and "7A" gives 7. A code without leading digits leaves n at 0, which again yields an empty
    // name.
    for (std::size_t i = 0; i < 3 && i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i)
        n = n * 10 + (code[i] - '0');
    return TableString(c, kOtherMediaProfileTable, n);
}

void BuildMediaText(JobTrailerStrings& s, const PageSetupContext& c)
{
    // A media without a profile code has no name to look up.
    const std::string name = MediaProfileName(c);
    if (!name.empty() && c.profiles.CheckUseProfile(name.c_str()) == 1)
        Format(s.media, "Media:%s]", name.c_str());
    else
        Format(s.media, "Media!!%s ID=%d]", "None", c.store.GetParam(JobParam::MediaIndex));
}

// The start point of the text in points. When turned is set, b and c go into the font matrix [0 b
// c 0 0 0]: b = 1, c = -1 makes the text run up the page, and b = -1, c = 1 makes it run down.
struct TrailerPlacement {
    float x = 0;
    float y = 0;
    bool turned = false;  // the font is turned by (b, c)
    int b = 0;
    int c = 0;
};

float RasterExtent(int32_t pixels, float resolution)
{
    // A raster without a resolution has no extent to leave room for.
    if (!(resolution > 0.0f)) return 0.0f;
    // Converts pixels to points at 72 to the inch: 4800 pixels at 600 per inch are 576 points.
    return static_cast<float>(pixels * 72) / resolution;
}

TrailerPlacement PlaceTrailer(const Engine& e, int32_t position, int32_t inputSlot)
{
    const float w = e.mediaWidth;
    const float h = e.mediaHeight;
    // Input slots 1 and 3 use a fixed height of 42 points; the others measure from the raster.
    // With a media height of 842 and a raster of 576 points, y0 is 842 - 585 + 2 = 259.
    const float y0 =
        (inputSlot == 1 || inputSlot == 3) ? 42.0f : h - (RasterExtent(e.pixelHeight, e.resolutionY) + 9.0f) + 2.0f;
    // On a turned page the media height supplies the x limits and the width the y limits, so the
    // cases below swap w and h. The positions that need a turned font change as well: 3 and 4 in
    // the first switch, but 1, 2 and the default in the second.
    const bool pageTurned = e.longEdgeScan != 0 && e.originLeadingEdge != 1;
    if (!pageTurned) {
        switch (position) {
        case 1: return {10, h - 16, false, 0, 0};
        case 2: return {10, y0 + 2, false, 0, 0};
        case 3: return {16, y0, true, 1, -1};
        case 4: return {w - 10, y0, true, 1, -1};
        default: return {10, y0, false, 0, 0};
        }
    }
    switch (position) {
    case 1: return {h - 16, w - 16, true, -1, 1};
    case 2: return {13, w - 16, true, -1, 1};
    case 3: return {10, w - 16, false, 0, 0};
    case 4: return {10, w - (RasterExtent(e.pixelWidth, e.resolutionX) + 9.0f) + 2.0f, false, 0, 0};
    default: return {10, w - 16, true, -1, 1};
    }
}

std::string FormatText(const char* format, auto... args)
{
    std::array<char, 256> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return buffer.data();
}

// The texts arrive in the system code page, while the trailer font's encoding, UniJIS-UTF8-H,
// reads UTF-8. Without this step, characters outside ASCII would be shown wrongly.
template <std::size_t N>
std::string ToUtf8(const std::array<char, N>& text)
{
    std::array<char, kUtf8Bytes> utf8{};
    AnsiToUtf8(text.data(), utf8);
    return utf8.data();
}

// Length of the longest prefix of text that does not end inside a UTF-8
// sequence.
std::size_t WholeCharacters(std::string_view text)
{
    // Steps back over continuation bytes to the last lead byte and compares the bytes present with
    // the length it announces. For 'a', E3, 81 the lead E3 needs three bytes and only two are
    // there, so the answer is 1; with a further 82 all four bytes are kept.
    std::size_t end = text.size();
    std::size_t i = end;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i;
    if (i == 0) return end;
    const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return end - (i - 1) >= need ? end : i - 1;
}

}  // namespace

bool AppendPostScriptString(std::string& out, std::string_view text, std::size_t limit)
{
    const std::size_t start = out.size();
    for (const char ch : text) {
        const bool escape = ch == '\\' || ch == '(' || ch == ')';
        // An escaped character is counted as two bytes before either is written, so a backslash is
        // never left without its partner.
        if (out.size() + (escape ? 2 : 1) > limit) {
            // Keep whole characters only, so the text stays valid UTF-8.
            const std::size_t keep = WholeCharacters(std::string_view(out).substr(start));
            out.resize(start + keep);
            return false;
        }
        if (escape) out.push_back('\\');
        out.push_back(ch);
    }
    return true;
}

void BuildJobTrailerStrings(JobTrailerStrings& s, int32_t colorModel, const PageSetupContext& c)
{
    Format(s.font, "%s", kTrailerFontName);
    // "Time:" and the time fill the 32-byte text.
    std::array<char, 32 - 5> now{};
    FormatLocalTime(now);
    Format(s.time, "Time:%s", now.data());

    std::string model;
    // Leaving here keeps the model, mode and colour texts of the previous call, which
    // BuildJobTrailerText will still show.
    if (c.strings.ReadString(kModelTable, kTrailerModelString, model) != 0) return;
    Format(s.model, "Model:%s", model.c_str());
    const std::string mode = TableString(c, kMediaTextTable, c.store.GetParam(JobParam::MediaIndex) + 1);
    Format(s.mode, "Mode:%s", mode.c_str());

    if (colorModel == 2) {
        BuildRgbTexts(s, c);
        return;
    }
    if (colorModel == 0) {
        // The texts outlive a single page, so colour model 0 must empty them or the settings of an
        // earlier page would be shown again.
        ClearColourTexts(s);
        return;
    }
    BuildCmykText(s, c);
    BuildRgbProfileText(s, c);
    BuildMediaText(s, c);
}

void BuildJobTrailerText(const JobTrailerStrings& s, const Engine* engine, ParamExchange* exchange,
                         const JobStore& store)
{
    if (engine == nullptr || exchange == nullptr || exchange->version <= 1) return;
    JobTrailerRecord* record = exchange->trailer;
    if (record == nullptr || record->text == nullptr) return;

    const int32_t position = store.GetParam(JobParam::TrailerPosition);
    record->position = position;
    const TrailerPlacement at = PlaceTrailer(*engine, position, store.GetParam(JobParam::InputSlot));

    // initmatrix restores the default coordinates, so the position holds whatever transformation
    // the page has set; gsave and the closing grestore keep this from affecting the page. The
    // colour 0 0 0 1 is plain black.
    std::string text = FormatText("gsave initmatrix %f %f moveto %f %f %f %f setcmykcolor ", static_cast<double>(at.x),
                                  static_cast<double>(at.y), 0.0, 0.0, 0.0, 1.0);
    if (at.turned)
        text += FormatText("/%s findfont [%d %d %d %d %d %d] makefont %d scalefont setfont ", s.font.data(), 0, at.b,
                           at.c, 0, 0, 0, kFontSize);
    else
        text += FormatText("/%s findfont %d scalefont setfont ", s.font.data(), kFontSize);

    // The show text carries table strings: each is escaped, and the whole is
    // cut so that the string, the show and the grestore always fit.
    static constexpr std::string_view kClose = " ) show grestore ";
    // Sets aside room for the closing operators and the final zero byte before any text is added,
    // so cutting a long text never costs the closing parenthesis or the grestore.
    const std::size_t limit = VB_JOB_TRAILER_BYTES - 1 - kClose.size();
    text += "(";
    bool fits = true;
    for (const std::string& piece :
         {ToUtf8(s.model), ToUtf8(s.time), ToUtf8(s.mode), ToUtf8(s.colour), ToUtf8(s.profile), ToUtf8(s.media)}) {
        // After the first cut the later pieces are dropped, even if a shorter one would still fit,
        // so the shown line is always a prefix of the full one.
        if (!fits) break;
        fits = AppendPostScriptString(text, " ", limit) && AppendPostScriptString(text, piece, limit);
    }
    text += kClose;
    std::memcpy(record->text, text.data(), text.size());
    record->text[text.size()] = '\0';
}

}  // namespace vbhost
