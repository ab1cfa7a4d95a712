#pragma once
// What the virtual printer leaves of a job: a PNG image of every ink plane
// of every page ("page-001-plane-0.png" ...), the page in colour
// ("page-001-colour.png"), a page summary
// ("page-001.txt") and a job summary ("job.txt") in one folder.
#include "tools/vprinter/stream_parser.h"

#include <string>

namespace vprinter {

inline constexpr const char* kPlaneNames[kMaxPlanes] = {
    "black", "cyan", "magenta", "yellow", "light-cyan", "light-magenta", "light-black", "light-light-black"};

// Why the page is printed wrong (empty when it is not).
std::string PageErrorText(const PageSummary& summary);
std::string PageSummaryText(const PageSummary& summary, const PagePlanes& planes);
std::string JobSummaryText(const StreamParser& parser, bool complete);

// Writes the page's planes that hold dots and its summary; false when a file
// could not be written.
bool WritePage(const std::string& folder, const PageSummary& summary, const PagePlanes& planes);
bool WriteJobSummary(const std::string& folder, const StreamParser& parser, bool complete);

}  // namespace vprinter
