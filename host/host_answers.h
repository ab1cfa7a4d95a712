#pragma once
// The answers the back end's entry points give the host, and what each means
// in words. The reference host and the tests print an answer with its
// meaning from this one table, so that a code and its text never drift
// apart. Header only: the reference host uses it without linking the back
// end's internals.
#include <array>
#include <cstdint>
#include <string_view>

namespace vbhost {

inline constexpr int kAnswerGeneral = -1;
inline constexpr int kTransportBusy = -3259;
inline constexpr int kErrProfileMissing = -5102;
inline constexpr int kErrFileToSendMissing = -10006;
inline constexpr int kErrStringTableMissing = -11002;
inline constexpr int kErrDataMissing = -11003;
inline constexpr int kErrHalftoneEnd = -13002;
inline constexpr int kErrHalftoneStart = -13004;
inline constexpr int kErrWeaveStart = -13005;
inline constexpr int kErrHalftoneBand = -13006;
inline constexpr int kErrWeaveLine = -13007;
inline constexpr int kErrSpoolWrite = kAnswerGeneral;  // the copies spool could not keep the page

struct AnswerText {
    int32_t code;
    std::string_view text;
};

inline constexpr std::array kHostAnswerTexts{
    AnswerText{0, "done"},
    AnswerText{kAnswerGeneral, "failed (the back end's console line says which step)"},
    AnswerText{kTransportBusy, "the printer stayed busy"},
    AnswerText{kErrProfileMissing, "a colour profile is missing"},
    AnswerText{kErrFileToSendMissing, "the file to send was not found"},
    AnswerText{kErrStringTableMissing, "a string table is missing"},
    AnswerText{kErrDataMissing, "a printer data table is missing or malformed, or memory ran out"},
    AnswerText{kErrHalftoneEnd, "the screening engines could not be ended"},
    AnswerText{kErrHalftoneStart, "the screening engines could not be set up for the page"},
    AnswerText{kErrWeaveStart, "the weave engine could not be set up for the page"},
    AnswerText{kErrHalftoneBand, "a band could not be screened"},
    AnswerText{kErrWeaveLine, "a line could not be put into the print passes"},
};

// The meaning of an entry point's answer; an empty view for a code the
// table does not hold.
constexpr std::string_view HostAnswerText(int32_t code)
{
    for (const AnswerText& a : kHostAnswerTexts)
        if (a.code == code) return a.text;
    return {};
}

}  // namespace vbhost
