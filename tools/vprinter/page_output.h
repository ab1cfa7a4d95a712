#pragma once
// What the virtual printer leaves of a job: a PNG image of every ink plane
// of every page, named by its ink ("page-001-black.png", "page-001-cyan.png",
// ...), the page in colour ("page-001-colour.png"), a page summary
// ("page-001.txt") and a job summary ("job.txt") in one folder. The summaries
// are written for a person: a "name: value" line each, with units.
#include "tools/vprinter/stream_parser.h"

#include <span>
#include <string>

namespace vprinter {

inline constexpr const char* kPlaneNames[kMaxPlanes] = {
    "black", "cyan", "magenta", "yellow", "light-cyan", "light-magenta", "light-black", "light-light-black"};

// The file name of a plane's image: "page-NNN-<ink>.png".
std::string PlaneFileName(int page, int plane);

// remote: the job's remote commands so far (the media comes from them).
std::string PageSummaryText(const PageSummary& summary, const PagePlanes& planes,
                            std::span<const RemoteCommand> remote = {});
std::string JobSummaryText(const StreamParser& parser, bool complete);
// What a remote command does, in words; empty for one this printer does not know.
std::string RemoteCommandMeaning(const RemoteCommand& command);

// Writes the page's planes that hold dots and its summary; false when a file
// could not be written.
bool WritePage(const std::string& folder, const PageSummary& summary, const PagePlanes& planes,
               std::span<const RemoteCommand> remote = {});
bool WriteJobSummary(const std::string& folder, const StreamParser& parser, bool complete);

}  // namespace vprinter
