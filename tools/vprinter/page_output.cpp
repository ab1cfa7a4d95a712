/*
 * Turns what was gathered from a print job into files: a text report and PNG images for a page,
 * and one text report for the job. WritePage and WriteJobSummary do the writing; the text they
 * store is built by PageSummaryText and JobSummaryText, which touch no files. Page lengths arrive
 * in units of 1/unit inch and are shown both in millimetres and in dots of the resolution that is
 * also handed to the PNG writers. Remote commands are decoded twice: the page report looks only
 * for the paper code, the job report explains the whole list. Nothing is kept between calls, and a
 * failed write comes back as false.
 */
#include "tools/vprinter/page_output.h"

#include "tools/sample_gen/sample_printer.h"
#include "tools/vprinter/png_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vprinter {
namespace {

constexpr double kMmPerInch = 25.4;
// Setting number of the paper code in a remote SN command.
constexpr uint8_t kSettingPaperCode = 176;

// The format must take exactly one int, since it goes straight to snprintf. With "page-%03d.txt",
// page 7 gives "page-007.txt" and page 1000 gives "page-1000.txt", because the width is only a
// minimum. Results longer than 63 characters are cut.
std::string Numbered(const char* format, int page)
{
    char name[64];
    std::snprintf(name, sizeof name, format, page);
    return name;
}

bool WriteText(const std::string& path, const std::string& text)
{
    // Binary mode keeps each line end a single "\n" on Windows too; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream buffers, so a full disk may only show at the flush; its state is therefore tested
    // afterwards. A file that did not open also ends up as false here.
    return static_cast<bool>(out.flush());
}

std::string Fixed(double value, int decimals = 1)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A length in page units (1/unit inch) in millimetres.
std::string Mm(int64_t length, int32_t unit)
{
    // Without a positive unit the length has no scale, so "?" is printed instead of dividing by
    // zero. Example: 2976 at unit 360 is 2976 * 25.4 / 360 = 209.97, printed as "210.0".
    return unit > 0 ? Fixed(static_cast<double>(length) * kMmPerInch / unit) : "?";
}

// A length in page units as dots of a resolution.
int64_t Dots(int64_t length, int32_t unit, int32_t resolution) { return unit > 0 ? length * resolution / unit : 0; }

// The resolution the dots of the page were placed at: the set-up's
// horizontal and vertical units, or the printer's default of 1/720 inch.
PngResolution PlaneResolution(const PageSetup& u)
{
    // Both values are above zero whatever the set-up holds; PageSummaryText divides by them
    // without a check of its own.
    return {u.unitHorizontal > 0 ? u.unitHorizontal : 720, u.unitVertical > 0 ? u.unitVertical : 720};
}

// The paper code of the job's last SN 176 command; -1 when none came.
int PaperCode(std::span<const RemoteCommand> remote)
{
    // The loop runs to the end without stopping at a match, so a later command replaces an earlier
    // one. The size is tested before the parameters are indexed.
    int code = -1;
    for (const RemoteCommand& c : remote)
        if (c.name == "SN" && c.params.size() == 3 && c.params[1] == kSettingPaperCode) code = c.params[2];
    return code;
}

// The sample printer's media that take a paper code, in words.
std::string MediaOfPaperCode(int code)
{
    if (code < 0) return "not given (no paper code in the job)";
    std::string names;
    for (const vbsample::SampleMedia& m : vbsample::TheSamplePrinter().media) {
        if (m.paperCodeRoll != code && m.paperCodeOther != code) continue;
        const std::string name = std::string(m.translation) + " (" + std::string(m.name) + ")";
        // Several media entries can carry the same translation and name; the text is listed once.
        if (names.find(name) != std::string::npos) continue;
        names += names.empty() ? name : ", " + name;
    }
    return "paper code " + std::to_string(code) +
           (names.empty() ? ", a media this printer does not know" : ": " + names);
}

std::string ColourModeText(int32_t mode)
{
    switch (mode) {
    case 0: return "not set";
    case 1: return "grey (black ink only)";
    case 2: return "colour";
    default: return "mode " + std::to_string(mode);
    }
}

std::string DirectionText(int32_t direction)
{
    switch (direction) {
    case 0: return "both directions";
    case 1: return "one direction only";
    default: return "not set";
    }
}

// Each byte brings its own leading space, so the result can follow a word directly: 00 B0 becomes
// " 00 B0", and an empty span adds nothing. The buffer just fits the space, two digits and the
// terminating zero.
std::string Hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        out += hex;
    }
    return out;
}

// Text bytes of a command's name parameter, from `skip` on, up to a zero byte.
std::string NameText(const RemoteCommand& c, std::size_t skip)
{
    // Bytes outside printable ASCII become "?", so a name with control characters cannot break the
    // line structure of the report. If the parameters end before `skip`, the result is an empty
    // pair of quotes.
    std::string text;
    for (std::size_t i = skip; i < c.params.size() && c.params[i] != 0; ++i)
        text += c.params[i] >= 0x20 && c.params[i] < 0x7F ? static_cast<char>(c.params[i]) : '?';
    return "\"" + text + "\"";
}

std::string SettingMeaning(uint8_t setting, uint8_t value)
{
    const std::string v = std::to_string(value);
    switch (setting) {
    case kSettingPaperCode: return "media: " + MediaOfPaperCode(value);
    case 1: return "platen gap " + v;
    case 5: return "paper suction " + v;
    case 128: return "cut method, first value " + v;
    case 129: return "cut method, second value " + v;
    // The byte is sent with an offset of 71 so that it can express negative adjustments: 71 means
    // 0, 81 means 10 and 70 means -1.
    case 130: return "paper feed adjustment " + std::to_string(static_cast<int>(value) - 71) + " (sent as " + v + ")";
    case 132: return "auto cut " + v + (value == 0 ? " (no cut)" : "");
    case 133: return "feed roller type " + v;
    default: return "printer setting " + std::to_string(setting) + " = " + v;
    }
}

}  // namespace

std::string PageErrorText(const PageSummary& s)
{
    if (!s.Wrong()) return {};
    return "page " + std::to_string(s.number) + ": " + std::to_string(s.offPaperBlocks) +
           " raster blocks reach past the paper's right edge at " + std::to_string(s.paperDots) + " (" +
           std::to_string(s.offPaperDots) + " dots not printed)";
}

// The index is checked before the name table is read, so a plane outside 0..kMaxPlanes-1 yields
// "unknown" in the name.
std::string PlaneFileName(int page, int plane)
{
    const char* ink = plane >= 0 && plane < kMaxPlanes ? kPlaneNames[plane] : "unknown";
    return Numbered("page-%03d-", page) + ink + ".png";
}

// A command is recognised by its name and, where parameters are indexed, by their exact count. A
// known name with another count falls through to the empty string, which JobSummaryText reports as
// an unknown command. The name commands need no count because NameText stops at the end of the
// parameters.
std::string RemoteCommandMeaning(const RemoteCommand& c)
{
    const auto& p = c.params;
    if (c.name == "JS") return "job start, job name " + NameText(c, 3);
    if (c.name == "JU") return "job user " + NameText(c, 3);
    if (c.name == "JH") return "job host " + NameText(c, 6);
    if (c.name == "JE") return "job end";
    if (c.name == "LD") return "back to the printer's default settings";
    if (c.name == "IR" && p.size() == 2)
        return "job phase " + std::to_string(p[1]) + (p[1] == 3 ? " (job start)" : p[1] == 2 ? " (job end)" : "");
    if (c.name == "SN" && p.size() == 3) return SettingMeaning(p[1], p[2]);
    if (c.name == "EX" && p.size() == 6) {
        if (p[4] == 5) return std::string("manual feed ") + (p[5] != 0 ? "on" : "off");
        return "extended setting " + std::to_string(p[4]) + " = " + std::to_string(p[5]);
    }
    if (c.name == "FP" && p.size() == 3)
        return p[1] == 0 && p[2] == 0 ? "normal margins"
                                      : "borderless printing (margin shift" + Hex(std::span(p).subspan(1)) + ")";
    if (c.name == "DR" && p.size() == 4) {
        // The time is a signed 16-bit value, low byte first: E8 03 gives 1000 ms, and FF FF gives
        // -1 rather than 65535.
        const int ms = static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8)));
        return "drying time of kind " + std::to_string(p[1]) + ": " + std::to_string(ms) + " ms";
    }
    if (c.name == "IK" && p.size() == 2) return "ink setting " + std::to_string(p[1]);
    if (c.name == "AC" && p.size() == 2) return "auto cut setting " + std::to_string(p[1]);
    // The parameter counts tenths of a millimetre: 3 is shown as "0.3 mm".
    if (c.name == "PH" && p.size() == 2) return "paper thickness " + Fixed(p[1] / 10.0) + " mm";
    if (c.name == "PP" && p.size() == 3) {
        const char* path = p[1] == 3   ? "sheet feeder"
                           : p[1] == 2 ? "roll paper"
                           : p[1] == 1 ? "roll paper, manual"
                                       : nullptr;
        return std::string("paper path ") + (path != nullptr ? path : "?") + " (" + std::to_string(p[1]) + ", " +
               std::to_string(p[2]) + ")";
    }
    return {};
}

std::string PageSummaryText(const PageSummary& s, const PagePlanes& planes, std::span<const RemoteCommand> remote)
{
    std::ostringstream t;
    const PageSetup& u = s.setup;
    const PngResolution r = PlaneResolution(u);
    const int32_t pageUnit = u.unitPage;
    // Dots multiplies before it divides and drops the fraction: 2976 at unit 360 and 720 dpi is
    // 5952 dots. Without a page unit it returns 0, which the share calculation below takes as a
    // missing paper size.
    const int64_t paperDotsAcross = Dots(u.paperWidth, pageUnit, r.x);
    const int64_t paperLinesDown = Dots(u.paperLength, pageUnit, r.y);
    t << "page: " << s.number << "\n"
      << "printed resolution: " << r.x << " x " << r.y << " dpi (across x down)\n"
      << "media: " << MediaOfPaperCode(PaperCode(remote)) << "\n"
      << "paper: " << Mm(u.paperWidth, pageUnit) << " x " << Mm(u.paperLength, pageUnit) << " mm, " << paperDotsAcross
      << " x " << paperLinesDown << " dots\n"
      << "page length: " << Mm(u.pageLength, pageUnit) << " mm\n"
      << "page format: top margin at " << Mm(u.topMargin, pageUnit) << " mm, bottom margin at "
      << Mm(u.bottomMargin, pageUnit) << " mm from the top edge\n"
      << "printed area: " << Fixed(static_cast<double>(planes.width()) * kMmPerInch / r.x) << " x "
      << Fixed(static_cast<double>(planes.height()) * kMmPerInch / r.y) << " mm, " << planes.width() << " x "
      << planes.height() << " dots\n"
      << "colour: " << ColourModeText(u.colorMode) << "\n"
      << "print direction: " << DirectionText(u.direction) << "\n"
      << "passes: " << s.passes << "\n"
      << "paper feeds: " << s.feeds << " (" << Fixed(static_cast<double>(s.fedLines) * kMmPerInch / r.y) << " mm, "
      << s.fedLines << " lines)\n"
      << "raster commands: " << s.rasterCommands << "\n"
      << "dots off the paper (dropped): " << s.droppedDots << "\n"
      << "rightmost raster end: " << s.rightmostEnd << " of " << s.paperDots << " dots of the paper\n"
      << "off-paper raster blocks: " << s.offPaperBlocks << "\n"
      << "off-paper dots: " << s.offPaperDots << "\n";
    if (s.Wrong()) t << "error: " << PageErrorText(s) << "\n";
    // Shares of the dot positions of the paper (of the printed area when the
    // paper size did not come).
    const int64_t positions =
        paperDotsAcross > 0 && paperLinesDown > 0 ? paperDotsAcross * paperLinesDown : planes.width() * planes.height();
    for (int p = 0; p < kMaxPlanes; ++p) {
        const int64_t dots = planes.DotCount(p);
        // The first four planes are listed even with no dots; the others appear only when they
        // hold some.
        if (dots == 0 && p >= 4) continue;
        t << "dots " << kPlaneNames[p] << ": " << dots;
        // The area can still be zero when neither a paper size nor a printed area exists; then the
        // count stands without a percentage.
        if (positions > 0)
            t << " (" << Fixed(100.0 * static_cast<double>(dots) / static_cast<double>(positions), 2)
              << " % of the page)";
        t << "\n";
    }
    return t.str();
}

std::string JobSummaryText(const StreamParser& parser, bool complete)
{
    std::ostringstream t;
    t << "pages: " << parser.pages() << "\n"
      << "resets (ESC @): " << parser.jobResets() << "\n"
      << "preamble bytes: " << parser.preambleBytes() << "\n"
      << "complete: " << (complete ? "yes" : "no") << "\n";
    // The error line appears only when the parser has one, whereas `complete` is the caller's own
    // verdict and is printed either way.
    if (!parser.error().empty()) t << "error: " << parser.error() << "\n";
    t << "remote commands (two letters, parameter bytes in hex: meaning):\n";
    for (const RemoteCommand& c : parser.remoteCommands()) {
        const std::string meaning = RemoteCommandMeaning(c);
        t << "remote " << c.name << Hex(c.params) << ": "
          << (meaning.empty() ? "a command this printer does not know" : meaning) << "\n";
    }
    return t.str();
}

bool WritePage(const std::string& folder, const PageSummary& summary, const PagePlanes& planes,
               std::span<const RemoteCommand> remote)
{
    // The text report is written even for a page without ink, so a blank page still leaves a file.
    bool ok =
        WriteText(folder + "/" + Numbered("page-%03d.txt", summary.number), PageSummaryText(summary, planes, remote));
    const PngResolution resolution = PlaneResolution(summary.setup);
    bool inked = false;
    for (int p = 0; p < kMaxPlanes; ++p) {
        if (!planes.PlaneUsed(p)) continue;
        inked = true;
        // The writer stands left of `&& ok` on purpose: after an earlier failure the remaining
        // images are still written, while `ok` stays false. Swapping the operands would skip them.
        ok = WritePlanePng(folder + "/" + PlaneFileName(summary.number, p), planes, p, planes.width(), planes.height(),
                           resolution) &&
             ok;
    }
    // The composite is made only when at least one plane was used.
    if (inked) {
        const std::string name = Numbered("page-%03d-colour.png", summary.number);
        ok = WriteCompositePng(folder + "/" + name, planes, planes.width(), planes.height(), resolution) && ok;
    }
    return ok;
}

// The file name is fixed, so a second job written to the same folder replaces the first one's
// summary. The folder must already exist, as opening a file does not create it.
bool WriteJobSummary(const std::string& folder, const StreamParser& parser, bool complete)
{
    return WriteText(folder + "/job.txt", JobSummaryText(parser, complete));
}

}  // namespace vprinter
