/*
 * Writes small files under a printer root and a common root in a scratch folder, then compares the
 * paths, bytes, strings, lines and return codes that the locator and the language-text functions
 * give for them. The fixture sets the roots before a test body runs and clears them after it.
 * GetLangText and GetLangTextCopy take no locator and still find files under those roots, so
 * SetRoots has to come before them. The last test makes similar calls over generated sample
 * folders and skips itself when their string tables are absent.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "host/data_file_locator.h"
#include "host/quoted_string_table.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "support/test_paths.h"

namespace {

// A printer folder and a common folder in a scratch folder, set as the
// locator's roots for the life of the fixture.
class LocatorTest : public ::testing::Test {
protected:
    // Both roots end in a slash because the tests build their expected paths by plain joining,
    // such as printer_ + "STR\\...".
    void SetUp() override
    {
        std::filesystem::create_directories(dir_ / "printer");
        std::filesystem::create_directories(dir_ / "common");
        printer_ = (dir_ / "printer").string() + "/";
        common_ = (dir_ / "common").string() + "/";
        locator_.SetRoots(printer_.c_str(), "/tmp/", "Vozo000.bin", common_.c_str());
    }
    // The language functions reach the roots without a locator, so roots left set could lead a
    // later test into this folder.
    void TearDown() override { locator_.ClearRoots(); }

    // Takes the folder name "printer" or "common" as root, not the full printer_ path. Backslashes
    // become slashes so that tests can spell a path as the locator does. Missing parent folders
    // are created, and a file already there is overwritten.
    std::filesystem::path Put(const std::string& root, const std::string& relative, const std::string& bytes)
    {
        std::string native = relative;
        for (char& c : native) c = c == '\\' ? '/' : c;
        const std::filesystem::path path = dir_ / root / native;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before a test reads them. Binary mode keeps CR and LF as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Takes the strings without quotes and lets the table writer add them. Number 5003 gives
    // STR/STR05003.bin.
    void PutTable(const std::string& root, int number, std::vector<std::string> strings)
    {
        char name[32];
        std::snprintf(name, sizeof name, "STR/STR%05d.bin", number);
        Put(root, name, WriteQuotedStringTable(strings));
    }

    // Declared first, so it is built before the locator and destroyed after it.
    vbtest::TempDir dir_;
    std::string printer_;
    std::string common_;
    CDataFileLocator locator_;
};

// Uses the stored size instead of the end marker, so zero bytes inside the data take part in the
// comparison.
std::string Text(const LoadedFile& file) { return std::string(file.text(), file.size); }

// The second argument picks the root: 0 is the printer folder, 1 the common one. The part after
// the root keeps its backslashes.
TEST_F(LocatorTest, BuildsPathsUnderEitherRoot)
{
    EXPECT_EQ(locator_.MakePath(6, 0), printer_ + "cROMs\\MediaInfo");
    EXPECT_EQ(locator_.MakePath(6, 1), common_ + "cROMs\\MediaInfo");
    EXPECT_EQ(locator_.MakePathWithName(11, 0, "Vozo000.bin"), printer_ + "VpTh\\Vozo000.bin");
    EXPECT_EQ(locator_.MakeNumberedPath(2, 1, 5000), common_ + "STR\\STR05000.bin");
    // The number is written over the last places of a field of zeros. 12 gives 0012, and -5 takes
    // two characters, which leaves two zeros in front of the minus sign.
    EXPECT_EQ(locator_.MakeNumberedPath(3, 0, 12), printer_ + "PREC\\0012.BIN");
    EXPECT_EQ(locator_.MakeNumberedPath(3, 0, -5), printer_ + "PREC\\00-5.BIN");
    // Digits that would reach into the root are refused.
    EXPECT_FALSE(locator_.MakeNumberedPath(3, 0, 1234567890).has_value());
    EXPECT_FALSE(locator_.MakePath(-1, 0).has_value());
    EXPECT_FALSE(locator_.MakePath(kDataPathCount, 0).has_value());
    // TearDown clears the roots again after this, so ClearRoots must accept roots that are already
    // cleared.
    locator_.ClearRoots();
    EXPECT_FALSE(locator_.MakePath(6, 0).has_value());
    EXPECT_FALSE(locator_.LoadByType(6, 0));
}

TEST_F(LocatorTest, LoadsCommonFolderFirstThenPrinterFolder)
{
    Put("common", "STR\\STR05000.bin", "\"common\"");
    Put("printer", "STR\\STR05000.bin", "\"printer\"");
    // The length is given because the zero in the middle would otherwise end the string after one
    // byte.
    Put("printer", "cROMs\\MediaInfo", std::string("\x02\x00\x01", 3));
    LoadedFile table = locator_.LoadByType(2, 5000);
    ASSERT_TRUE(table);
    EXPECT_EQ(Text(table), "\"common\"");
    LoadedFile media = locator_.LoadByType(6, 0);
    ASSERT_TRUE(media);
    EXPECT_EQ(Text(media), std::string("\x02\x00\x01", 3));
    EXPECT_EQ(media.data()[media.size], 0);  // one zero byte appended
    char dst[64];
    // Strings count from 1 and come back without their quotes, while LoadByType above returns the
    // raw file text with them.
    ASSERT_EQ(locator_.ReadString(dst, 5000, 1), 0);
    EXPECT_STREQ(dst, "common");
}

TEST_F(LocatorTest, LoadByTypeCases)
{
    Put("printer", "PREC\\0123.BIN", "weave");
    // The file is put in place so that the refusal of the PPD type below cannot come from a
    // missing file.
    Put("printer", "cROMs\\PPDFile", "*PPD-Adobe: \"4.3\"\n");
    Put("printer", "cROMs\\SQW", "");
    Put("printer", "Color\\icc\\x", "icc");
    // On Linux a folder can be opened for reading and fails only when read, so a successful open
    // does not prove that there is a file.
    std::filesystem::create_directories(dir_ / "printer" / "cROMs" / "cROMs");  // a folder, not a file
    EXPECT_EQ(Text(locator_.LoadByType(3, 123)), "weave");
    EXPECT_FALSE(locator_.LoadByType(27, 0));  // the PPD is read line by line
    EXPECT_FALSE(locator_.LoadByType(13, 0));  // a folder type
    EXPECT_FALSE(locator_.LoadByType(0, 0));
    EXPECT_FALSE(locator_.LoadByType(34, 0));
    EXPECT_FALSE(locator_.LoadByType(1000, 0));
    EXPECT_FALSE(locator_.LoadByType(4, 0));  // names a folder
    EXPECT_FALSE(locator_.LoadByType(7, 0));  // missing under both roots
    // An empty file is a successful load of size 0 that still carries its zero byte. Callers can
    // tell it from a missing file, which tests false.
    const LoadedFile empty = locator_.LoadByType(32, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.data()[0], 0);
}

TEST_F(LocatorTest, FileTooLargeToLoadIsRefused)
{
    // A sparse file whose size does not fit an int is refused before any
    // allocation, as if it were missing: the printer folder's copy is taken.
    const auto path = Put("common", "cROMs\\MediaInfo", "");
    Put("printer", "cROMs\\MediaInfo", "small");
    // 0x80000000 is 2147483648, one more than the largest 32-bit int.
    std::filesystem::resize_file(path, 0x80000000ull);
    EXPECT_EQ(Text(locator_.LoadByType(6, 0)), "small");
    // This is 0x7FFFFFFF, which fits an int by itself. The zero byte appended after the data would
    // bring the total to 0x80000000, so this size is refused as well.
    std::filesystem::resize_file(path, 0x7FFFFFFEull + 1);
    EXPECT_EQ(Text(locator_.LoadByType(6, 0)), "small");
}

TEST_F(LocatorTest, NumberedFileLoadReportsMissingFiles)
{
    Put("printer", "VpTh\\Vozo012.bin", "chunk 12");
    Put("printer", "VpTh\\Vozo000.bin", "chunk 0");
    // The path serves as a pattern: LoadNumberedFile replaces the digits before the extension, so
    // Vozo000.bin with 12 opens Vozo012.bin.
    const std::string path = *locator_.MakePathWithName(11, 0, "Vozo000.bin");
    EXPECT_EQ(Text(locator_.LoadNumberedFile(path, 12)), "chunk 12");
    EXPECT_EQ(Text(locator_.LoadNumberedFile(path, 0)), "chunk 0");
    // The capture starts after the two good loads, so the text compared is what the failing call
    // alone printed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(locator_.LoadNumberedFile(path, 7));
    // The message names the file as this machine does, not in mixed separators.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File Open Error:" + printer_ + "VpTh/Vozo007.bin\n");
}

TEST_F(LocatorTest, PathsTriedNameBothFoldersInThisMachinesForm)
{
    // Neither file exists here. The text lists the common folder first, in the order in which
    // LoadByType searches.
    EXPECT_EQ(locator_.PathsTried(kPathWeaveParams, 1001),
              vbp::NativePath(common_ + "PREC\\1001.BIN") + " or " + vbp::NativePath(printer_ + "PREC\\1001.BIN"));
}

// A doubled quote inside a string stands for one quote. A string without its closing quote fails,
// yet the strings before it can still be read. A zero byte ends the table, so "b" in table 6005 is
// not found. Index 0, an index past the end and a missing table all give -1.
TEST_F(LocatorTest, ReadStringCases)
{
    Put("common", "STR\\STR06000.bin", "\"a\"\r\n\"b\"\"c\"\r\n\"d\"\r\n");
    Put("common", "STR\\STR06001.bin", "\"one\"\r\n\"tw");
    Put("common", "STR\\STR06002.bin", "\"" + std::string(600, 'x') + "\"");
    Put("common", "STR\\STR06003.bin", "");
    Put("common", "STR\\STR06004.bin", "no quotes at all\r\n");
    // Two quoted letters of three bytes each and the zero between them make 7 bytes.
    Put("common", "STR\\STR06005.bin", std::string("\"a\"\0\"b\"", 7));
    struct Case {
        int table;
        unsigned k;
        int rc;
        const char* text;  // checked when rc is 0
    };
    const Case cases[] = {
        {6000, 3, 0, "d"},   {6000, 2, 0, "b\"c"}, {6000, 4, -1, ""}, {6000, 0, -1, ""},
        {6001, 1, 0, "one"}, {6001, 2, -1, ""},    {6002, 1, -1, ""}, {6003, 1, -1, ""},
        {6004, 1, -1, ""},   {6005, 1, 0, "a"},    {6005, 2, -1, ""}, {6999, 1, -1, ""},
    };
    for (const Case& c : cases) {
        char dst[512];
        EXPECT_EQ(locator_.ReadString(dst, c.table, c.k), c.rc) << c.table << "/" << c.k;
        if (c.rc == 0) {
            EXPECT_STREQ(dst, c.text) << c.table << "/" << c.k;
        }
    }
    // An oversized string never writes past the buffer: the byte behind it stays.
    char guarded[17];
    // The span covers indexes 0 to 15 and the mark sits at 16. The call fails, but it has already
    // filled the buffer with 15 characters and a terminator, so a caller must not expect old
    // contents to survive a -1.
    guarded[16] = '#';
    EXPECT_EQ(locator_.ReadString(std::span<char>(guarded, 16), 6002, 1), -1);
    EXPECT_EQ(guarded[16], '#');
    EXPECT_EQ(std::string(guarded), std::string(15, 'x'));
}

// CR, LF and the pairs CR LF and LF LF each count as one line end. A line longer than size - 1
// characters is handed out in pieces: with size 4, "abcdef" arrives as "abc" and "def". A line
// that exactly fills the buffer is not followed by an extra empty one.
TEST_F(LocatorTest, ReadLineDeliversEveryLine)
{
    struct Case {
        const char* what;
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF, last line without line end", "ab\r\ncd", 64, {"ab", "cd"}},
        {"LF LF is one line end", "ab\n\ncd\n", 64, {"ab", "cd"}},
        {"lone CR", "ab\rcd\r", 64, {"ab", "cd"}},
        {"CR at the very end", "ab\r", 64, {"ab"}},
        {"long line continues", "abcdef\n", 4, {"abc", "def"}},
        {"line filling the buffer exactly", "abc\nde", 4, {"abc", "de"}},
        {"empty file", "", 64, {}},
        {"empty lines between", "a\r\n\r\nb", 64, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        const auto path = Put("printer", "lines.txt", c.bytes);
        vbp::Stream stream = locator_.Open(path.string(), "rb");
        ASSERT_TRUE(stream) << c.what;
        std::vector<std::string> lines;
        char buffer[64];
        // No case may give a size above 64, the length of buffer.
        while (locator_.ReadLine(stream.get(), buffer, c.size) != nullptr) {
            lines.emplace_back(buffer);
        }
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(locator_.Close(stream), 0);
    }
    const auto path = Put("printer", "lines.txt", "abc");
    vbp::Stream stream = locator_.Open(path.string(), "rb");
    char buffer[4];
    // One byte has room for the terminator alone, so the call answers null; an empty line each
    // time would keep a loop like the one above running without progress.
    EXPECT_EQ(locator_.ReadLine(stream.get(), buffer, 1), nullptr);
    EXPECT_EQ(locator_.GetFileSize(stream.get()), 3);
}

TEST_F(LocatorTest, LanguageTextsFollowTheThreadLanguage)
{
    vbp::ScopedLocaleOverride french("fr_FR.UTF-8");
    char path[512];
    ASSERT_EQ(MakeLangTextPath(common_.c_str(), path, 3), 0);
    // The path has no extension and ends in five zeros, the form over which PatchTrailingNumber
    // writes a table number.
    EXPECT_EQ(std::string(path), common_ + "STR\\F\\STR00000");
    // The byte 0xE9 must come back unchanged, even though the locale names UTF-8.
    Put("common", "STR\\F\\STR06122", "\"Papier ordinaire\"\r\n\"\"\r\n\"Glac\xE9\"");
    Put("printer", "STR\\F\\STR06121", "\"printer only\"");
    Put("printer", "STR\\F\\STR06122", "\"never read\"");
    struct Case {
        int table;
        int k;
        int rc;
        const char* text;
    };
    // An empty string and an index past the end both give 0 with an empty text. Index 0 gives 0 as
    // well but leaves the buffer alone, and a missing table gives -1 and leaves it alone. Table
    // 6121 shows the step to the printer folder.
    const Case cases[] = {
        {6122, 1, 0, "Papier ordinaire"}, {6122, 3, 0, "Glac\xE9"},   {6122, 2, 0, ""},          {6122, 9, 0, ""},
        {6121, 1, 0, "printer only"},     {6123, 1, -1, "untouched"}, {6122, 0, 0, "untouched"},
    };
    for (const Case& c : cases) {
        char dst[64] = "untouched";
        EXPECT_EQ(GetLangText(dst, c.table, static_cast<int16_t>(c.k)), c.rc) << c.table << "/" << c.k;
        EXPECT_STREQ(dst, c.text) << c.table << "/" << c.k;
    }
    // Nests inside the French override. The French tables are still on disk, but they do not stand
    // in for the missing German ones.
    vbp::ScopedLocaleOverride german("de_DE");
    char dst[64] = "untouched";
    EXPECT_EQ(GetLangText(dst, 6122, 1), -1);  // no German folder
}

// Stricter than GetLangText: an empty string or an index past the end gives -1 and leaves the
// buffer alone, where GetLangText gives 0 and an empty text.
TEST_F(LocatorTest, LangTextCopyCases)
{
    vbp::ScopedLocaleOverride english("en_US");
    Put("common", "STR\\E\\STR06121", "\"Plain\"\r\n\"\"\r\n\"" + std::string(700, 'y') + "\"");
    struct Case {
        int k;
        int rc;
        std::string text;
    };
    const Case cases[] = {
        {1, 0, "Plain"},      {2, -1, "untouched"},         {5, -1, "untouched"},
        {0, -1, "untouched"}, {3, 0, std::string(63, 'y')},  // through the 512-byte buffer, then cut to 64
    };
    for (const Case& c : cases) {
        char dst[64] = "untouched";
        EXPECT_EQ(GetLangTextCopy(dst, 6121, c.k), c.rc) << c.k;
        EXPECT_EQ(std::string(dst), c.text) << c.k;
    }
    char dst[64] = "untouched";
    // Compares the low 16 bits alone, so a -1 passes whether it comes back as 0xFFFF or
    // 0xFFFFFFFF.
    EXPECT_EQ(GetLangTextCopy(dst, 6199, 1) & 0xFFFF, 0xFFFF);
    EXPECT_STREQ(dst, "untouched");
}

TEST_F(LocatorTest, LangTextPathOfOtherKindsComesFromTable5003)
{
    // Kinds count from 0 and strings from 1, so kind 0 takes the first string and kind 2 would
    // need a third, which gives -1. A null root stands for the printer folder.
    PutTable("common", 5003, {"Media\\Thick\\", "Media\\Card\\"});
    char path[512];
    EXPECT_EQ(MakeLangTextPath(nullptr, path, 0), 0);
    EXPECT_EQ(std::string(path), printer_ + "Media\\Thick\\");
    EXPECT_EQ(MakeLangTextPath(common_.c_str(), path, 1), 0);
    EXPECT_EQ(std::string(path), common_ + "Media\\Card\\");
    EXPECT_EQ(MakeLangTextPath(common_.c_str(), path, 2), -1);
}

TEST(LanguageLetter, PrimaryLanguages)
{
    // A language without a letter of its own gets 'E', as 19 and 0 show.
    const std::pair<unsigned, char> cases[] = {{7, 'G'},  {10, 'S'}, {12, 'F'}, {16, 'I'}, {17, 'J'},
                                               {22, 'P'}, {9, 'E'},  {19, 'E'}, {0, 'E'}};
    for (const auto& [language, letter] : cases) {
        EXPECT_EQ(LanguageLetter(language), letter) << language;
    }
}

TEST(PatchTrailingNumber, WritesOverTheLastCharacters)
{
    std::string text = "STR\\E\\STR00000";
    EXPECT_TRUE(PatchTrailingNumber(text, 6121));
    EXPECT_EQ(text, "STR\\E\\STR06121");
    // Zero counts as having no digits: the call succeeds and writes nothing, so the old 06121
    // stays. A path must therefore carry zeros before a number is patched in, because a shorter
    // number also leaves the earlier digits in front of it.
    EXPECT_TRUE(PatchTrailingNumber(text, 0));
    EXPECT_EQ(text, "STR\\E\\STR06121");
    std::string tiny = "ab";
    // Five digits do not fit into two characters, so the text is left whole instead of partly
    // overwritten.
    EXPECT_FALSE(PatchTrailingNumber(tiny, 12345));
    EXPECT_EQ(tiny, "ab");
}

// Knows a single id and answers null for others, which drives both outcomes of LoadLangString.
const char* SampleLookup(int32_t id) { return id == 806 ? "User defined" : nullptr; }
std::string lastBox;
void RecordBox(const char* text) { lastBox = text; }

TEST(LoadLangString, FromTheInstalledModuleOrAMessage)
{
    SetLangStringLookup(&SampleLookup);
    SetLangMessageBox(&RecordBox);
    // Eight bytes hold seven characters and the terminator, hence "User de" below.
    char dst[8] = "keep";
    EXPECT_EQ(LoadLangString(dst, 806), 0);
    EXPECT_STREQ(dst, "User de");  // cut to the buffer
    std::strcpy(dst, "keep");
    EXPECT_EQ(LoadLangString(dst, 807), -1);
    EXPECT_STREQ(dst, "keep");
    EXPECT_EQ(lastBox, "Not Found String in Language DLL [ID:807]");
    // The hooks are not tied to an object, so they are taken out again before other tests run.
    SetLangStringLookup(nullptr);
    SetLangMessageBox(nullptr);
}

TEST(SampleData, LocatorReadsTheGeneratedFolders)
{
    const std::filesystem::path sample = vbtest::SampleDir();
    // Tests for one table only. When it exists, the other sample files used below are expected
    // too.
    if (!std::filesystem::exists(sample / "printer" / "STR" / "STR05000.bin")) {
        GTEST_SKIP() << "no generated string tables in " << sample;
    }
    const std::string printer = (sample / "printer").string() + "/";
    const std::string common = (sample / "common").string() + "/";
    CDataFileLocator locator;
    locator.SetRoots(printer.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
    char text[512];
    // Table 5000: model name, trailer text, second name, halftone data set.
    for (unsigned k = 1; k <= 4; ++k) {
        EXPECT_EQ(locator.ReadString(text, 5000, k), 0) << k;
        EXPECT_NE(text[0], '\0') << k;
    }
    EXPECT_EQ(locator.ReadString(text, 5001, 2), 0);
    EXPECT_STREQ(text, "3.21");
    // The Paper Configuration lists: string 1 the item count, then the items.
    vbp::ScopedLocaleOverride english("en_US.UTF-8");
    ASSERT_EQ(GetLangTextCopy(text, 6121, 1), 0);
    EXPECT_STREQ(text, "4");
    ASSERT_EQ(GetLangTextCopy(text, 6121, 2), 0);
    EXPECT_STREQ(text, "No Cut");
    EXPECT_TRUE(locator.LoadByType(kPathEngineTable, 0));
    EXPECT_TRUE(locator.LoadByType(kPathMediaInfo, 0));
    EXPECT_FALSE(locator.LoadByType(kPathPpdFile, 0));
    // LoadByType refuses this type, so the file is opened as a stream. Dereferencing the path
    // needs the roots to be set.
    vbp::Stream ppd = locator.Open(*locator.MakePath(kPathPpdFile, 0), "rb");
    ASSERT_TRUE(ppd);
    // Every line of the PPD arrives, the last one included.
    std::ifstream in(printer + "cROMs/PPDFile", std::ios::binary);
    std::vector<std::string> expected;
    // getline splits at LF alone, so the CR is removed by hand. Empty lines are dropped here and
    // in the ReadLine loop, because ReadLine takes LF LF as one line end and the two counts could
    // differ.
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) expected.push_back(l);
    }
    std::vector<std::string> lines;
    char line[1024];
    while (locator.ReadLine(ppd.get(), line, sizeof line) != nullptr) {
        if (line[0] != '\0') lines.emplace_back(line);
    }
    // Without this check two empty lists would pass as equal.
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines, expected);
    // No fixture stands behind this test, so it clears the roots itself.
    locator.ClearRoots();
}

}  // namespace
