/*
 * Checks the line-by-line reader of ic_data texts, CcReadIcDataLines. Each test starts from the
 * valid spec of ThreeInks, changes the spec or swaps one line of the written text, and reads the
 * result through Read, which keeps the status and the filled record. Status 0 means accepted and
 * 768 refused, so with one change at a time the status can be traced to that change. The query
 * supplies the ink set, resolutions and name by which the reader picks a color_cnv line and a mode
 * row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ic_data_lines.h"

namespace {

// The vector gets no closing zero byte, so the reader has to stop by the size of the data.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ThreeInks carries the same ink set, name and resolutions; changing one side alone makes the
// valid text fail to match.
const IcDataLineQuery kQuery{9, 1440, 720, "K8SET"};

struct Read {
    IcDataLineRecord r{};
    // -1 is neither of the two statuses the tests expect, so it cannot pass for a result.
    int status = -1;
    explicit Read(const std::vector<std::uint8_t>& bytes, const IcDataLineQuery& q = kQuery)
    {
        status = CcReadIcDataLines(bytes, q, r);
    }
    // The temporary bytes live until the delegated constructor has finished, which is long enough
    // because the reading happens inside it.
    explicit Read(const std::string& text, const IcDataLineQuery& q = kQuery) : Read(Bytes(text), q) {}
};

IcDataLineSpec ThreeInks()
{
    IcDataLineSpec s;
    s.inkNum = 3;
    s.idRows = {{50, 51, 52}, {40, 41, 42}};
    // One pair of references per ink, as many as inkNum. Ink 1 has two different numbers, so a
    // reader that mixes up first and second is noticed.
    s.colourCnv = {{9, "K8SET", {{0, 0}, {1, 2}, {2, 2}}}};
    s.defaultIdStep = 10;
    s.defaultIdLowestValue = 50;
    s.defaultRankLowerLimit = 1;
    s.defaultRankUpperLimit = 99;
    s.defaultNcRange = 3;
    // The fields are kept as text, letter and number in turn, so that the tests can also write
    // tokens that are not valid.
    s.modeRows = {{"1440", "720", "single", {"m", "2"}}};
    return s;
}

// The text of ThreeInks with one line replaced (a line of the writer's
// output that begins with prefix).
std::string WithLine(const std::string& prefix, const std::string& line)
{
    const std::vector<std::uint8_t> bytes = CcWriteIcDataLines(ThreeInks());
    std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(prefix);
    // This function returns a value, so ASSERT cannot be used. If the prefix is missing, the test
    // is marked failed here and the replace below throws out_of_range.
    EXPECT_NE(at, std::string::npos) << prefix;
    // The search finds the end before the line break, so the break is kept and the new line needs
    // none. If no break follows, the rest of the text is replaced.
    const std::size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, line);
}

TEST(IcDataLines, ReadsEveryField)
{
    Read read(CcWriteIcDataLines(ThreeInks()));
    ASSERT_EQ(read.status, 0);
    const IcDataLineRecord& r = read.r;
    EXPECT_EQ(r.versionFlag, 0);
    EXPECT_EQ(r.inkNum, 3);
    EXPECT_EQ(r.rowCount, 2);
    EXPECT_EQ(r.idRows[0][2], 52);
    EXPECT_EQ(r.idRows[1][0], 40);
    EXPECT_STREQ(r.name, "K8SET");
    EXPECT_EQ(r.inkSetDigit, 9);
    // A single number is both references; "1,2" is 1 and 2 at the same index.
    EXPECT_EQ(r.firstRefs[0], 0);
    EXPECT_EQ(r.secondRefs[0], 0);
    EXPECT_EQ(r.firstRefs[1], 1);
    EXPECT_EQ(r.secondRefs[1], 2);
    // Ink 3 is the first one past inkNum, and -999 marks an entry that was not filled. Unfilled
    // mode groups use the same mark.
    EXPECT_EQ(r.firstRefs[3], -999);
    EXPECT_EQ(r.defaultIdStep, 10);
    EXPECT_EQ(r.defaultIdLowestValue, 50);
    EXPECT_EQ(r.defaultRankLowerLimit, 1);
    EXPECT_EQ(r.defaultRankUpperLimit, 99);
    EXPECT_EQ(r.defaultNcRange, 3);
    EXPECT_EQ(r.modeH, 1440);
    EXPECT_EQ(r.modeV, 720);
    EXPECT_EQ(r.modeKind, kIcModeSingle);
    EXPECT_EQ(r.modeGroups[0].letter, 'm');
    EXPECT_EQ(r.modeGroups[0].numbers[0], 2);
    EXPECT_EQ(r.modeGroups[1].letter, -999);
}

TEST(IcDataLines, ModeRows)
{
    struct Case {
        const char* what;
        std::vector<IcDataLineModeRow> rows;
        int status;
        int kind;
        IcModeGroup groups[3];
    };
    const IcModeGroup none{-999, {-999, -999, -999, -999}};
    // A single row takes one letter and one number, a dual row up to three such pairs, and smbrate
    // one letter with four numbers. In the second case 360 does not match 1440, so the dual row is
    // taken and the bogus kind after it does no harm; the same sort of error in a matching row
    // gives 768.
    const Case cases[] = {
        {"both wildcards match",
         {{"*", "*", "single", {"a", "1"}}},
         0,
         kIcModeSingle,
         {{'a', {1, -999, -999, -999}}, none, none}},
        {"first matching row wins, later ones unread",
         {{"360", "*", "single", {"n", "3"}},
          {"*", "720", "dual", {"a", "1", "m", "2", "n", "3"}},
          {"*", "*", "bogus", {}}},
         0,
         kIcModeDual,
         {{'a', {1, -999, -999, -999}}, {'m', {2, -999, -999, -999}}, {'n', {3, -999, -999, -999}}}},
        {"smbrate fills group 1",
         {{"*", "*", "smbrate", {"n", "1", "90", "100", "110"}}},
         0,
         kIcModeSmbRate,
         {{'n', {1, 90, 100, 110}}, none, none}},
        {"fields as far as present",
         {{"*", "*", "dual", {"a", "1"}}},
         0,
         kIcModeDual,
         {{'a', {1, -999, -999, -999}}, none, none}},
        {"no row matches", {{"360", "*", "single", {"n", "3"}}}, 768, 0, {}},
        {"bad kind", {{"*", "*", "triple", {"n", "3"}}}, 768, 0, {}},
        {"letter not a, m or n", {{"*", "*", "single", {"b", "3"}}}, 768, 0, {}},
        {"number not numeric", {{"*", "*", "single", {"n", "3x"}}}, 768, 0, {}},
        {"token after the fields", {{"*", "*", "single", {"n", "3", "4"}}}, 768, 0, {}},
        {"resolution neither * nor a number", {{"hi", "*", "single", {"n", "3"}}}, 768, 0, {}},
    };
    for (const Case& c : cases) {
        IcDataLineSpec s = ThreeInks();
        s.modeRows = c.rows;
        Read read(CcWriteIcDataLines(s));
        EXPECT_EQ(read.status, c.status) << c.what;
        // For refused rows the kind and groups in the table are placeholders and are not compared.
        if (c.status != 0) continue;
        EXPECT_EQ(read.r.modeKind, c.kind) << c.what;
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(read.r.modeGroups[g].letter, c.groups[g].letter) << c.what << " group " << g;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(read.r.modeGroups[g].numbers[k], c.groups[g].numbers[k]) << c.what;
        }
    }
    // A token after "&" is refused.
    EXPECT_EQ(Read(WithLine("1440 720", "1440 720 single m 2 & x")).status, 768);
    // Tabs and repeated blanks read as single blanks.
    Read tabs(WithLine("1440 720", "1440\t\t720   single \t m  2  &"));
    ASSERT_EQ(tabs.status, 0);
    EXPECT_EQ(tabs.r.modeGroups[0].numbers[0], 2);
}

TEST(IcDataLines, ColourCnvLines)
{
    struct Case {
        const char* what;
        std::vector<IcDataLineColourCnv> lines;
        IcDataLineQuery query;
        int status;
        int second1;  // second reference of ink 1 when read
    };
    // The lines carry different second references for ink 1 (9, 8, 5 and 2), so the number read
    // back tells which line was chosen.
    const IcDataLineColourCnv wrongSet{5, "K8SET", {{9, 9}, {9, 9}, {9, 9}}};
    const IcDataLineColourCnv wrongName{9, "OTHER", {{8, 8}, {8, 8}, {8, 8}}};
    const IcDataLineColourCnv noName{9, "", {{0, 0}, {4, 5}, {0, 0}}};
    const IcDataLineColourCnv mine{9, "K8SET", {{0, 0}, {1, 2}, {2, 2}}};
    const IcDataLineColourCnv tooFew{9, "K8SET", {{0, 0}, {1, 2}}};
    const IcDataLineColourCnv big{9, "K8SET", {{0, 0}, {21, 2}, {2, 2}}};
    // With an empty name in the query, only the ink set number decides. The line named OTHER comes
    // first and is taken, giving 8 instead of 2.
    const IcDataLineQuery anyName{9, 1440, 720, ""};
    // The first line that fits wins, so the line without a name beats the exact one after it. The
    // chosen line must then hold a reference for each of the three inks, and 21 is too large for a
    // reference.
    const Case cases[] = {
        {"other ink set and other name skipped", {wrongSet, wrongName, mine}, kQuery, 0, 2},
        {"a line without NAME matches any name", {noName, mine}, kQuery, 0, 5},
        {"an engine without a name matches any NAME", {wrongName, mine}, anyName, 0, 8},
        {"no line matches", {wrongSet, wrongName}, kQuery, 768, 0},
        {"references fewer than ink_num", {tooFew}, kQuery, 768, 0},
        {"a reference of 21", {big}, kQuery, 768, 0},
        {"no color_cnv line", {}, kQuery, 768, 0},
    };
    for (const Case& c : cases) {
        IcDataLineSpec s = ThreeInks();
        s.colourCnv = c.lines;
        Read read(CcWriteIcDataLines(s), c.query);
        EXPECT_EQ(read.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(read.r.secondRefs[1], c.second1) << c.what;
        }
    }
    // Once a line is chosen, a malformed later one is ignored.
    const std::string text = WithLine("<color_cnv=", "<color_cnv=9:K8SET::0:1,2:2>\r\n<color_cnv=9:K8SET::zz>");
    Read read(text);
    ASSERT_EQ(read.status, 0);
    // The 2 comes from the pair 1,2 of the first line; the zz of the next line was not parsed.
    EXPECT_EQ(read.r.secondRefs[1], 2);
    // The ink set must be a number, and a name starting with a digit is not accepted either.
    EXPECT_EQ(Read(WithLine("<color_cnv=", "<color_cnv=x:K8SET::0:1:2>")).status, 768);
    EXPECT_EQ(Read(WithLine("<color_cnv=", "<color_cnv=9:1BAD::0:1:2>")).status, 768);
}

TEST(IcDataLines, HeaderAndBodyLines)
{
    struct Case {
        const char* what;
        std::string prefix;
        std::string line;
        int status;
    };
    // Empty lines are skipped and a bare line feed ends a line too, but a line made of blanks and
    // tabs ends the whole text. The default_nc_range element is 20 characters long, so 107 more
    // make 127, the longest line accepted, and 108 make 128. Characters after the closing bracket
    // are ignored.
    const Case cases[] = {
        {"first line", "zzzz", "zzz", 768},
        {"start line", "<ic_data>", "<icdata>", 768},
        {"other version", "<version=", "<version=\"10_04\">", 768},
        {"ink_num 21", "<ink_num=", "<ink_num=21>", 768},
        {"ink_num not a number", "<ink_num=", "<ink_num=-3>", 768},
        {"id line out of order", "<id=1:", "<id=0:40-41-42>", 768},
        {"id line with two values", "<id=1:", "<id=1:40-41>", 768},
        {"id line with a blank value", "<id=1:", "<id=1:40--42>", 768},
        {"defaults out of order", "<default_id_lowest_value=", "<default_id_step=50>", 768},
        {"a default without its end", "<default_nc_range=", "<default_nc_range=3", 768},
        {"no mode start", "<mode>", "<modes>", 768},
        {"no end line", "</ic_data>", "</ic-data>", 768},
        {"blank lines between elements", "<ink_num=", "\r\n\r\n<ink_num=3>\n\n", 0},
        {"a line of blanks ends the text", "<ink_num=", "   \t ", 768},
        {"leading blanks and tabs", "<ink_num=", " \t <ink_num=3>", 0},
        {"a line of 127 characters", "<default_nc_range=", "<default_nc_range=3>" + std::string(107, 'x'), 0},
        {"a line of 128 characters", "<default_nc_range=", "<default_nc_range=3>" + std::string(108, 'x'), 768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(WithLine(c.prefix, c.line)).status, c.status) << c.what;
    }
}

// A count above three ends the reading early with status 0. The header fields are set, but the ink
// set digit, mode and defaults keep their unfilled values, so a caller has to look at rowCount
// before using the rest.
TEST(IcDataLines, MoreThanThreeRowsStopsEarly)
{
    IcDataLineSpec s = ThreeInks();
    s.idRowCount = 4;
    s.idRows = {};
    // With a row count of three or less, a missing color_cnv line would give 768. Status 0 here
    // shows that the reader stopped before looking for it.
    s.colourCnv = {};
    Read read(CcWriteIcDataLines(s));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.r.versionFlag, 0);
    EXPECT_EQ(read.r.inkNum, 3);
    EXPECT_EQ(read.r.rowCount, 4);
    EXPECT_EQ(read.r.inkSetDigit, -999);
    EXPECT_EQ(read.r.modeKind, kIcModeNone);
    EXPECT_EQ(read.r.defaultIdStep, 0);
}

// Every cut of a valid text answers 768 without reading past it.
TEST(IcDataLines, EveryTruncationAnswers768)
{
    const std::vector<std::uint8_t> full = CcWriteIcDataLines(ThreeInks());
    ASSERT_EQ(Read(full).status, 0);
    const std::size_t lastLine = std::string(full.begin(), full.end()).rfind("</ic_data>");
    // The longest cut keeps 8 of the 10 characters of the end line. Length 0, an empty chunk, is
    // included.
    for (std::size_t n = 0; n < lastLine + 9; ++n) {
        // Each cut is a vector of exactly n bytes, so a read past the end leaves its storage,
        // where a memory checker can notice it.
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(Read(cut).status, 768) << n;
    }
    // A zero byte ends the text like the chunk's end.
    std::vector<std::uint8_t> zero = full;
    // The middle lies before the end line, so the bytes after the zero, valid as they are, must
    // not be reached.
    zero[full.size() / 2] = 0;
    EXPECT_EQ(Read(zero).status, 768);
}

}  // namespace
