/*
 * Turns the printer's status and ink records into text for the host's output. StatusReport joins
 * the pieces: NeedsAttention decides on the heading line, then PrinterStateText and InkLevelsText
 * fill one line each. The functions keep no state between calls; StatusEndpointText stands apart
 * and works out where to ask for the status.
 */
#include "tools/refhost/status_text.h"

#include "platform/transport/sink_address.h"

#include <cstdlib>
#include <cstring>

namespace refhost {
namespace {

struct InkLevel {
    const char* name;
    uint8_t level;
    bool always;  // the four inks every page uses; the light ones only when reported
};

std::string Message(const PrinterStatus& s)
{
    // The length is bounded by the array, so a message that fills it without a terminating zero is
    // still read correctly.
    const std::size_t n = strnlen(s.message, sizeof s.message);
    return std::string(s.message, n);
}

// A record with zero status, zero error and no message counts as no answer, so PrinterStateText
// says "ready" only when a message came with status 0.
bool NoAnswer(const PrinterStatus& s) { return s.printerStatus == 0 && s.errorCode == 0 && Message(s).empty(); }

std::string Bar(int level)
{
    // One mark for each full 10 %: 47 gives four, 9 gives none. The cap at 100 keeps the count of
    // dots from going negative.
    const int filled = (level > 100 ? 100 : level) / 10;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(10 - filled), '.') + "]";
}

}  // namespace

std::string PrinterStateText(const PrinterStatus& s)
{
    std::string text;
    if (NoAnswer(s)) {
        text = "no status from the printer (it did not answer, or was not asked yet)";
    } else if (s.errorCode != 0) {
        // An error takes precedence over the status code, which is then not shown.
        text = "ERROR " + std::to_string(s.errorCode);
        const std::string message = Message(s);
        text += message.empty() ? " (the printer data has no message for it)" : " \"" + message + "\"";
    } else {
        switch (s.printerStatus) {
        case 0: text = "ready"; break;
        case 2: text = "busy"; break;
        case 3: text = "printing"; break;
        case 4: text = "idle"; break;
        case 5: text = "paused"; break;
        case 7: text = "cleaning the print head"; break;
        default: text = "status code " + std::to_string(s.printerStatus) + ", which this host does not name"; break;
        }
        // The message belongs to the last error report; while the printer
        // reports another state it may be an old one.
        const std::string message = Message(s);
        if (s.printerStatus == 0 && !message.empty()) text += " \"" + message + "\"";
    }
    text += s.state == 1 ? "; a job is printing" : "; no job printing";
    return text;
}

std::string InkLevelsText(const InkInfo& ink)
{
    if (ink.inkDataArrived != 1) return "no ink levels reported";
    const InkLevel levels[] = {
        {"cyan", ink.cyan, true},
        {"magenta", ink.magenta, true},
        {"yellow", ink.yellow, true},
        {ink.inkMode == 1   ? "black (photo black)"
         : ink.inkMode == 3 ? "black (matte black)"
                            : "black",
         ink.black, true},
        {"light cyan", ink.lightCyan, false},
        {"light magenta", ink.lightMagenta, false},
        {"light black", ink.lightBlack, false},
        {"light light black", ink.lightLightBlack, false},
    };
    std::string text;
    for (const InkLevel& l : levels) {
        // A light ink at 0 is left out as not reported, so EMPTY can only appear on the first
        // four.
        if (!l.always && l.level == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::string(l.name) + " " + Bar(l.level) + " " + std::to_string(l.level) + " %";
        if (l.level == 0)
            text += " EMPTY";
        else if (l.level <= kLowInkPercent)
            text += " LOW";
    }
    return text;
}

bool NeedsAttention(const PrinterStatus& s, const InkInfo& ink)
{
    if (s.errorCode != 0) return true;
    // Comes after the error test, so an error counts even without ink data, and before the levels,
    // which mean nothing until they have arrived.
    if (ink.inkDataArrived != 1) return false;
    for (uint8_t level : {ink.cyan, ink.magenta, ink.yellow, ink.black})
        if (level <= kLowInkPercent) return true;
    return false;
}

std::string StatusReport(const PrinterStatus& s, const InkInfo& ink, const std::string& prefix)
{
    std::string text;
    // When an error and a low ink occur together, the heading names the error; the ink line below
    // still marks the ink.
    if (NeedsAttention(s, ink))
        text += prefix + "*** ATTENTION: " + (s.errorCode != 0 ? "printer error" : "ink low") + " ***\n";
    text += prefix + "printer: " + PrinterStateText(s) + "\n";
    text += prefix + "ink: " + InkLevelsText(ink) + "\n";
    return text;
}

std::string StatusEndpointText(const std::string& output)
{
    // A variable that is set but empty counts as not set.
    if (const char* configured = std::getenv("VB_STATUS_ENDPOINT"); configured != nullptr && *configured != 0)
        return std::string(configured) + " ($VB_STATUS_ENDPOINT)";
    const vbxprt::SinkAddress a = vbxprt::ParseSinkAddress(output);
    // Port 65535 has no port after it, so it gives an empty text, as does an output that is not
    // TCP. Data port 9100 gives 9101.
    if (a.kind != vbxprt::SinkKind::Tcp || a.port == 65535) return {};
    return a.host + ":" + std::to_string(a.port + 1) + " (the data port + 1)";
}

}  // namespace refhost
