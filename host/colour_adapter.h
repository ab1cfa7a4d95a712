#pragma once
// The colour adapter: the colour-matching links from the job's ICC profiles
// (an RGB link and a CMYK link, each to the media profile) and the
// colour-adjust hook CSOCAAdjust, which converts the host's pixel runs
// through them. Around the conversion the hook leaves some runs alone,
// replaces pure white and breaks ties between the third and fourth sample.
#include <vorne_backend.h>

#include "host/back_end_base.h"
#include "host/colour_matching_library.h"
#include "host/print_stages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vbhost {

inline constexpr int kColourProfileMissing = -5102;
// String tables of the profile names.
inline constexpr int kCmykProfileTable = 6000;
inline constexpr int kMediaProfileTable = 6001;
inline constexpr int kRgbProfileTable = 6002;
inline constexpr int kMediaProfileCodeTable = 6003;
inline constexpr int kMediaProfileNameTable = 6011;

// Kinds of GetProfileName.
enum ProfileNameKind : int { kNameCmyk = 1, kNameRgb = 2, kNameMedia = 3 };
// Kinds of ReadProfileHeader.
enum ProfileHeaderKind : int { kHeaderRgb = 1, kHeaderCmyk = 2, kHeaderMedia = 3 };

struct ProfileHeaderValues {
    int32_t colourSpace = 0;
    int32_t connectionSpace = 0;
    int32_t intent = 0;
    int32_t spare = 0;
};

struct LogoSyncLinks {
    int32_t spare0 = 0;
    LgoLink rgbLink = nullptr;
    LgoLink cmykLink = nullptr;
    int32_t spare1 = 0;
    ProfileHeaderValues rgb;
    ProfileHeaderValues cmyk;
    ProfileHeaderValues media;
};

// The sixteen ways of converting a run, numbered 1 to 16: CMYK link before
// RGB link, 8 before 16 bits, interleaved before planar, CMYK output before
// three-sample output.
int MatchAdapterNumber(bool rgbLink, bool bits16, bool planar, bool cmykOutput);

// Colour kinds 1 and 5, one pixel: white (255, 255, 255) becomes
// 0, 0, 0, 255; 1 when it was replaced, else 0.
int ReplacePureWhite(OcaRun* run);
// Conversion kind 3 without the no-tie-break mark, 8 or 16 bits: every pixel
// whose third sample equals its fourth and is not 0 has its third lowered by 1.
void SplitEqualChannels(OcaRun* run);

class CBackEnd_LogoSync : public CBackEnd, public ModuleObject {
public:
    // Builds the links of the first profiles of each table (the answer is
    // not kept). owner, when given, keeps the library of api loaded.
    CBackEnd_LogoSync(std::shared_ptr<StatusRecords> records, JobStore& store, DataLocator& locator,
                      ColourMatchingApi api, std::unique_ptr<ColourMatchingLibrary> owner = nullptr);
    ~CBackEnd_LogoSync() override;
    CBackEnd_LogoSync(const CBackEnd_LogoSync&) = delete;
    CBackEnd_LogoSync& operator=(const CBackEnd_LogoSync&) = delete;

    // 0, -5102 when the media profile cannot be named or found, or the
    // library's error of the last link attempted.
    int16_t CreateLinks(int cmykId, int rgbId, int mediaId, ParamExchange* exchange);
    void DisposeLinks();

    // 1 with the profile's full path, 0 when it is nowhere (path holds the
    // last place tried), -1 for a null name.
    int CheckUseProfile(const char* name, std::string& path) const;
    // The profile name of a kind and id: the string table's answer (0 or
    // -1), -5102 for id 0, 0 (name empty) for another kind.
    int GetProfileName(int kind, int id, std::string& name);
    // Stores the header values of a profile kind: 0, -1 when the file does
    // not open or its header is short or states more bytes than the file
    // has (nothing stored), 1 for another kind.
    int ReadProfileHeader(const char* path, int kind);
    // Rewrites the name's extension to "lut" and answers 1 when that file
    // is in "Color\lut\" of the printer folder, 0 when not, -1 when the name
    // has no '.' four characters before its end.
    int CheckUseLUT(std::string& name) const;

    // Converts the run through the link of its colour kind: 0, or -1 (not
    // conversion kind 3, unknown colour kind, no link, or neither 8 nor 16
    // bits a sample).
    int MatchColors(OcaRun* run, ParamExchange* exchange);
    // The hook's work for one run.
    int32_t Adjust(OcaRun* run, ParamExchange* exchange);

    const LogoSyncLinks& links() const { return *links_; }
    int32_t linkStatus() const { return linkStatus_; }

private:
    // The library's answer for the link, or nullopt when its profile is
    // skipped (no id, not found, or a LUT stands in for it).
    std::optional<int16_t> BuildLink(bool rgb, int id, const std::string& mediaPath, int16_t intent, bool colourMatch);

    JobStore& store_;
    DataLocator& locator_;
    ColourMatchingApi api_;
    std::unique_ptr<ColourMatchingLibrary> owner_;
    std::unique_ptr<LogoSyncLinks> links_;
    // The answer of the last CreateLinks the hook ran; 0: the links may be used.
    int32_t linkStatus_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace vbhost
