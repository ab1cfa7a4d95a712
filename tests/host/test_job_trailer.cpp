// The job trailer: its texts by colour model, its place and turn on the page,
// and a whole trailer at a fixed time.
#include "host/data_file_locator.h"
#include "host/job_trailer.h"
#include "host/page_device.h"
#include "host/profile_search.h"
#include "page_setup_fakes.h"
#include "platform/local_time.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace setupfakes;

// Fakes stand in for the store, the string tables and the profile lookup, so a test describes a
// page by filling in maps and parameters. RebuildJobTrailer then writes into the buffer of the
// exchange, which Build reads back.
class JobTrailerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each key is a table number and a one-based string number. Media index 0 therefore shows
        // {6112, 1}, "Plain Paper", and mode index 1 shows {6111, 2}, "Photo", while the CMYK and
        // RGB ids serve as string numbers directly.
        strings.strings = {
            {{5000, 2}, "Lumo (Test)"}, {{6112, 1}, "Plain Paper"}, {{6112, 2}, "Glossy"},
            {{6000, 2}, "CMYK_B.icc"},  {{6002, 1}, "sRGB.icc"},    {{6001, 1}, "Media_1.icc"},
            {{6111, 2}, "Photo"},       {{6003, 1}, "002"},         {{6011, 2}, "Media_MK2.icc"},
        };
        // Media 0 gets profile index 1, which leads to string 1 of table 6001 for ink kind 0. For
        // another kind, string 1 of table 6003 is "002", which leads to string 2 of table 6011.
        store.profileIndexOf[0] = 1;
        engine.colorModel = 3;
        engine.resolutionX = 720;
        engine.resolutionY = 720;
        engine.mediaWidth = 595;
        engine.mediaHeight = 842;
        engine.pixelWidth = 5860;
        engine.pixelHeight = 8300;
    }

    // Returns whatever the buffer holds afterwards, so when nothing is written the caller sees the
    // earlier text and not an empty one.
    std::string Build()
    {
        RebuildJobTrailer(context, state, &engine, &ex.exchange);
        return ex.text.data();
    }

    // The text inside the parentheses of the show, as written.
    std::string Shown()
    {
        const std::string text = Build();
        const auto open = text.find("( ");
        const auto close = text.rfind(" ) show grestore ");
        if (open == std::string::npos || close == std::string::npos) return "(no show text)";
        return text.substr(open + 2, close - open - 2);
    }

    // Fixes the time for the life of the fixture. The single digits show that the trailer does not
    // pad: 7:5:9, not 07:05:09.
    vbp::ScopedLocalTimeOverride clock{vbp::LocalTime{2026, 12, 26, 7, 5, 9}};
    Store store;
    Strings strings;
    Profiles profiles;
    // The context is built from the three fakes, so they must stay declared above it: members are
    // initialised in the order of their declaration.
    PageSetupContext context{store, strings, profiles, 0};
    PageSetupState state;
    Exchange ex;
    Engine engine{};
};

TEST_F(JobTrailerTest, WholeTrailerOfACmykPage)
{
    profiles.profiles = {"CMYK_B.icc"};
    // Parameter 8 is the CMYK profile id, so string {6000, 2} is shown. The RGB id stays 0, which
    // reads as "Off", and the media profile has a name but is not among the found ones, which
    // reads as "None".
    store.params[8] = 2;
    // Below the raster: 842 - (8300 x 72 / 720 + 9) + 2 = 5.
    EXPECT_EQ(Build(), "gsave initmatrix 10.000000 5.000000 moveto 0.000000 0.000000 0.000000 1.000000 setcmykcolor "
                       "/HeiseiMin-W3-UniJIS-UTF8-H findfont 6 scalefont setfont "
                       "( Model:Lumo \\(Test\\) Time:2026/12/26, 7:5:9 Mode:Plain Paper Profile[CMYK:CMYK_B.icc "
                       "RGB:!! Off Media!!None ID=0] ) show grestore ");
    EXPECT_EQ(ex.trailer.position, 0);
}

TEST_F(JobTrailerTest, ColourTextsByModelAndProfiles)
{
    struct Case {
        const char* what;
        int32_t model;
        int32_t cmykId, rgbId, modeIndex, inkKind, mediaIndex;
        std::set<std::string> found;
        std::set<std::string> luts;
        std::string shown;  // after the time
    };
    const std::string head = "Model:Lumo \\(Test\\) Time:2026/12/26, 7:5:9 ";
    // Model 0 is grey, 2 is RGB and 3 is CMYK; only the last lists profiles. Parts that do not
    // apply leave their separating spaces, hence the blanks at the end of the grey and RGB texts.
    // Mode index 9 would need string 10 of table 6111, which does not exist, so the id is shown.
    const Case cases[] = {
        {"grey", 0, 2, 1, 0, 0, 0, {}, {}, "Mode:Plain Paper   "},
        {"rgb with mode", 2, 0, 0, 1, 0, 1, {}, {}, "Mode:Glossy Mode : Photo  "},
        {"rgb without mode", 2, 0, 0, 9, 0, 0, {}, {}, "Mode:Plain Paper Mode : !! None ID=9  "},
        {"cmyk all found",
         3,
         2,
         1,
         0,
         0,
         0,
         {"CMYK_B.icc", "sRGB.icc", "Media_1.icc"},
         {},
         "Mode:Plain Paper Profile[CMYK:CMYK_B.icc RGB:sRGB.icc Media:Media_1.icc]"},
        {"cmyk none found",
         3,
         2,
         1,
         0,
         0,
         0,
         {},
         {},
         "Mode:Plain Paper Profile[CMYK!!None RGB!!None ID=1 Media!!None ID=0]"},
        {"rgb profile by its lut",
         3,
         0,
         1,
         0,
         0,
         0,
         {},
         {"sRGB.icc"},
         "Mode:Plain Paper Profile[CMYK:!! Off RGB:sRGB.icc Media!!None ID=0]"},
        {"other ink kind",
         3,
         0,
         0,
         0,
         1,
         0,
         {"Media_MK2.icc"},
         {},
         "Mode:Plain Paper Profile[CMYK:!! Off RGB:!! Off Media:Media_MK2.icc]"},
    };
    for (const Case& c : cases) {
        engine.colorModel = c.model;
        // Clearing all parameters first keeps one case from leaking into the next.
        store.params = {};
        store.params[8] = c.cmykId;
        store.params[4] = c.rgbId;
        store.params[22] = c.modeIndex;
        store.params[15] = c.inkKind;
        store.params[1] = c.mediaIndex;
        profiles.profiles = c.found;
        // A name known only as a lookup table counts as found too, as the case with "sRGB.icc" in
        // luts shows.
        profiles.luts = c.luts;
        EXPECT_EQ(Shown(), head + c.shown) << c.what;
    }
}

TEST_F(JobTrailerTest, MediaWithoutAProfileCode)
{
    // The "-" takes the place of a number such as "002", so there is no media profile name to look
    // up and the text must fall back to "None".
    strings.strings[{6003, 1}] = "-";
    store.params[15] = 2;
    profiles.profiles = {""};  // an empty name would be "found" by a careless lookup
    EXPECT_NE(Shown().find("Media!!None ID=0]"), std::string::npos);
}

// At 720 dpi the raster is 500 by 700 points on a page of 600 by 800. Position 1 starts 16 below
// the top edge, 800 - 16 = 784, and position 4 starts 10 in from the right edge, 600 - 10 = 590.
TEST_F(JobTrailerTest, PlaceAndTurnByPosition)
{
    engine.mediaWidth = 600;
    engine.mediaHeight = 800;
    engine.pixelWidth = 5000;
    engine.pixelHeight = 7000;
    // Y0 = 800 - (700 + 9) + 2 = 93; turned, position 4: 600 - (500 + 9) + 2 = 93.
    struct Case {
        int32_t position;
        int32_t longEdge, leading, inputSlot;
        const char* start;
    };
    // The matrices turn the font by a quarter: [0 1 -1 0 0 0] maps the x direction to upward y, [0
    // -1 1 0 0 0] to downward y. The plain text cannot match a turned one, because makefont stands
    // between findfont and the size.
    const char* plain = "findfont 6 scalefont";
    const char* up = "findfont [0 1 -1 0 0 0] makefont 6 scalefont";
    const char* down = "findfont [0 -1 1 0 0 0] makefont 6 scalefont";
    const Case cases[] = {
        {1, 0, 0, 0, "10.000000 784.000000"},  {2, 0, 0, 0, "10.000000 95.000000"},
        {3, 0, 0, 0, "16.000000 93.000000"},   {4, 0, 0, 0, "590.000000 93.000000"},
        {0, 0, 0, 0, "10.000000 93.000000"},   {3, 0, 0, 1, "16.000000 42.000000"},
        {1, 1, 0, 0, "784.000000 584.000000"}, {2, 1, 0, 0, "13.000000 584.000000"},
        {3, 1, 0, 0, "10.000000 584.000000"},  {4, 1, 0, 0, "10.000000 93.000000"},
        {7, 1, 0, 0, "10.000000 584.000000"},  {1, 1, 1, 0, "10.000000 784.000000"},
    };
    // Entry i belongs to cases[i], so a new case needs its turn at the same place. Scanning along
    // the long edge turns positions 1 and 2, but with the leading-edge origin set as well, the
    // last case equals the first.
    const char* turns[] = {plain, plain, up, up, plain, up, down, down, plain, plain, down, plain};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        store.params[20] = c.position;
        store.params[0] = c.inputSlot;
        engine.longEdgeScan = c.longEdge;
        engine.originLeadingEdge = c.leading;
        const std::string text = Build();
        const std::string name = "position " + std::to_string(c.position) + " case " + std::to_string(i);
        // Searching backwards from position 0 can match only at the very start, so this checks a
        // prefix.
        EXPECT_EQ(text.rfind(std::string("gsave initmatrix ") + c.start + " moveto", 0), 0u) << name << ": " << text;
        EXPECT_NE(text.find(turns[i]), std::string::npos) << name;
        EXPECT_EQ(ex.trailer.position, c.position) << name;
    }
}

// Walks a PostScript string from its opening parenthesis: the index just
// past its closing one, or npos.
std::size_t EndOfPostScriptString(const std::string& text, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        // A backslash takes the next character with it, so an escaped parenthesis does not change
        // the depth and an escaped backslash cannot escape what follows it.
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i + 1;
    }
    return std::string::npos;
}

TEST_F(JobTrailerTest, TableTextsCannotLeaveTheString)
{
    // Written without escapes, the first parenthesis of this model name would end the string and
    // the rest would run as operators. The second text ends in a single backslash, which must come
    // out doubled.
    strings.strings[{5000, 2}] = ") show (x) 0 0 moveto (";
    strings.strings[{6112, 1}] = "a\\";
    const std::string text = Build();
    const std::size_t open = text.find('(');
    ASSERT_NE(open, std::string::npos);
    // If the string were never closed, the index would be npos and substr would throw, which also
    // fails the test.
    EXPECT_EQ(text.substr(EndOfPostScriptString(text, open)), " show grestore ");
    EXPECT_NE(text.find("Mode:a\\\\ "), std::string::npos);
}

// Every text is 400 closing parentheses, or 800 bytes once escaped, so the trailer has to be cut.
// A cut between a backslash and its parenthesis, or one that dropped the closing mark, would
// change what follows the string.
TEST_F(JobTrailerTest, LongEscapedTextsAreCutAndStillCloseTheString)
{
    const std::string parens(400, ')');
    for (auto& [key, value] : strings.strings) value = parens;
    // Making the long name a found profile and setting both ids brings the CMYK, RGB and media
    // names into the text, in addition to the model and the medium.
    profiles.profiles = {parens};
    store.params[8] = 2;
    store.params[4] = 1;
    store.profileIndexOf[0] = 1;
    const std::string text = Build();
    EXPECT_LT(text.size(), static_cast<std::size_t>(VB_JOB_TRAILER_BYTES));
    const std::size_t open = text.find('(');
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(text.substr(EndOfPostScriptString(text, open)), " show grestore ");
}

TEST(PostScriptString, EscapesAndStopsAtWholeCharacters)
{
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
        bool whole;
    };
    // The limit counts bytes of output, escapes included. In "ab(" two bytes are used and the
    // escaped parenthesis needs two more, which exceeds 3, so the output stays "ab" and the answer
    // is false.
    const Case cases[] = {
        {"a(b)c\\d", 100, "a\\(b\\)c\\\\d", true},
        {"ab(", 3, "ab", false},       // the escape does not fit: nothing of it
        {"a\xC3\xA9", 2, "a", false},  // the two-byte character does not fit
        {"a\xC3\xA9z", 3, "a\xC3\xA9", false},
        {"", 0, "", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(vbhost::AppendPostScriptString(out, c.in, c.limit), c.whole) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// The exchange is made unusable in one way at a time: absent, with version 1, without a trailer,
// and without a text buffer. Each is put right before the next, so no case hides behind an earlier
// one.
TEST_F(JobTrailerTest, NothingIsWrittenWithoutAUsableExchange)
{
    std::strcpy(ex.text.data(), "old");
    RebuildJobTrailer(context, state, &engine, nullptr);
    ex.exchange.version = 1;
    Build();
    EXPECT_STREQ(ex.text.data(), "old");
    ex.exchange.version = 2;
    ex.exchange.trailer = nullptr;
    Build();
    ex.exchange.trailer = &ex.trailer;
    ex.trailer.text = nullptr;
    Build();
    ex.trailer.text = ex.text.data();
    EXPECT_STREQ(ex.text.data(), "old");
}

// The first Build leaves its texts in the page-setup state. Once the model name is gone, the
// second one shows those again, and the new media index has no effect on the text.
TEST_F(JobTrailerTest, WithoutTheModelTextTheOtherTextsStay)
{
    Build();
    strings.strings.erase({5000, 2});
    store.params[1] = 1;  // would show "Mode:Glossy"
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Model:Lumo"), std::string::npos);
    EXPECT_NE(shown.find("Mode:Plain Paper"), std::string::npos);
}

// The profile tests the trailer makes, over real folders.
TEST(ProfileSearch, FindsProfilesAndLutsInTheirFoldersOnly)
{
    vbtest::TempDir dir;
    namespace fs = std::filesystem;
    for (const char* folder : {"common/Color/icc_", "printer/Color/icc", "system", "common/Color/lut"})
        fs::create_directories(dir / folder);
    std::ofstream(dir / "common/Color/icc_/User.icc") << "x";
    std::ofstream(dir / "printer/Color/icc/Shipped.icc") << "x";
    std::ofstream(dir / "system/System.icc") << "x";
    std::ofstream(dir / "common/Color/lut/Table.lut") << "x";
    std::ofstream(dir / "common/Color/Outside.icc") << "x";  // reachable as "../Outside.icc"
    setenv("VB_COLOR_FOLDER", (dir / "system").c_str(), 1);
    CDataFileLocator locator;
    locator.SetRoots((dir.path().string() + "/printer/").c_str(), "", "Vozo000.bin",
                     (dir.path().string() + "/common/").c_str());
    struct Case {
        const char* name;
        int profile, lut;
    };
    // Outside.icc does exist one level above the profile folders, so its refusal comes from the
    // path in the name, with either kind of slash, and not from a missing file.
    const Case cases[] = {
        {"User.icc", 1, 0},    {"Shipped.icc", 1, 0},    {"System.icc", 1, 0},      {"Table.lut", 0, 1},
        {"Missing.icc", 0, 0}, {"../Outside.icc", 0, 0}, {"..\\Outside.icc", 0, 0}, {"", 0, 0},
        {"..", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vbhost::CheckUseProfile(c.name), c.profile) << c.name;
        EXPECT_EQ(vbhost::CheckUseLUT(c.name), c.lut) << c.name;
    }
    // A null name gives -1 from the profile check but 0 from the LUT check, so a caller that tests
    // the first for non-zero would take null as found.
    EXPECT_EQ(vbhost::CheckUseProfile(nullptr), -1);
    EXPECT_EQ(vbhost::CheckUseLUT(nullptr), 0);
    // The roots and the environment variable belong to the whole process, so both are undone for
    // the tests that run later.
    locator.ClearRoots();
    unsetenv("VB_COLOR_FOLDER");
}

}  // namespace
