#pragma once
// The job trailer: a line of PostScript that the host draws on the page with
// the model, the time, the print mode and the colour settings of the job. It
// is rebuilt after every job parameter the settings text sets and after every
// page geometry, and kept in the JobTrailerRecord of the ParamExchange.
#include <vorne_backend.h>

#include "host/print_stages.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vbhost {

// Presence tests of the profiles and LUT files the trailer names.
class ProfileProbe {
public:
    virtual ~ProfileProbe() = default;
    virtual int CheckUseProfile(const char* name) const = 0;
    virtual int CheckUseLUT(const char* name) const = 0;
};

// The services page set-up reads and writes: the job parameters and tables of
// the store, the string tables, the profile tests and the preview number of
// the job.
struct PageSetupContext {
    JobStore& store;
    DataLocator& strings;
    const ProfileProbe& profiles;
    int16_t previewNumber = 0;
};

// The texts of the trailer, each in a bounded buffer.
struct JobTrailerStrings {
    std::array<char, 32> font{};
    std::array<char, 32> time{};
    std::array<char, 192> model{};
    std::array<char, 64> mode{};
    std::array<char, 64> colour{};
    std::array<char, 64> profile{};
    std::array<char, 64> media{};
};

inline constexpr const char* kTrailerFontName = "HeiseiMin-W3-UniJIS-UTF8-H";

// Rewrites the texts for a page of that colour model. When the model text
// (string 2 of table 5000) is missing, only the font and the time change.
void BuildJobTrailerStrings(JobTrailerStrings& strings, int32_t colorModel, const PageSetupContext& context);

// Writes the trailer text of the page into the exchange's JobTrailerRecord
// (and its position, job parameter 20). Nothing happens without an engine,
// an exchange of version 2 or later, a trailer record or its text buffer.
void BuildJobTrailerText(const JobTrailerStrings& strings, const Engine* engine, ParamExchange* exchange,
                         const JobStore& store);

// Appends text to out as the inside of a PostScript string: backslash and
// both parentheses get a backslash before them. Stops before out would grow
// past limit bytes, never in the middle of an escape or of a UTF-8 sequence;
// answers false when it had to stop.
bool AppendPostScriptString(std::string& out, std::string_view text, std::size_t limit);

}  // namespace vbhost
