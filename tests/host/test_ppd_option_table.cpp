// The PPD option table: parsing, the hex escapes, the hidden keywords and the
// visible-group accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/data_file_locator.h"
#include "host/file_utilities.h"
#include "host/ppd_option_table.h"
#include "host/quoted_string_table.h"
#include "host/registry_utilities.h"
#include "support/test_paths.h"

namespace {

// Owns one parsed table on the heap, so passing it around moves a pointer and not the whole
// fixed-size structure. It can be moved but not copied, because of the unique_ptr.
struct Table {
    std::unique_ptr<PrinterOptionInfo> info = std::make_unique<PrinterOptionInfo>();
    PrinterOptionInfo* operator->() { return info.get(); }
    PrinterOptionInfo* get() { return info.get(); }
};

// One string stands for all three language strings of the appended option, so a test can recognise
// that option by a single word. Passing nullptr plays the case where the language strings are
// missing.
Table Parse(const std::string& text, const char* custom = "Custom")
{
    Table t;
    ParsePpdOptionTable(text, *t.info, custom, custom, custom);
    return t;
}

// Numbers options from zero in all three fields: option 2 is "opt2", "Option 2", "inv2". A test
// can therefore tell from any field which source option landed in a slot. A count of 0 gives a
// group without options.
PpdGroupText MakeGroup(const std::string& keyword, const std::string& translation, int options)
{
    PpdGroupText g;
    g.keyword = keyword;
    g.translation = translation;
    for (int k = 0; k < options; ++k) {
        g.options.push_back({"opt" + std::to_string(k), "Option " + std::to_string(k), "inv" + std::to_string(k)});
    }
    return g;
}

// Builds its input with WritePpdText, so tests that use it check the writer and the parser against
// each other. Malformed input has to be written by hand instead.
std::string Ppd(std::vector<PpdGroupText> groups)
{
    PpdDocument doc;
    doc.groups = std::move(groups);
    return WritePpdText(doc);
}

// Fills a local table from a list, leaving the module-wide keywords alone. The callback is asked
// for strings by 1-based number, hence the k - 1, and answers false once k passes the end; with an
// empty list that is the very first call.
HiddenKeywordTable Hidden(std::vector<std::string> strings)
{
    HiddenKeywordTable hidden;
    FillHiddenKeywords(hidden, [&](int k, std::string& out) {
        if (k > static_cast<int>(strings.size())) return false;
        out = strings[static_cast<std::size_t>(k - 1)];
        return true;
    });
    return hidden;
}

// Sets the module-wide hidden keywords for one test and clears them after.
class ModuleHidden {
public:
    // The steps depend on their order: the string file must exist and the roots must point at its
    // folder before LoadHiddenKeywords looks for it. The "c" folder is never created, so the
    // strings can only come from "p".
    explicit ModuleHidden(const std::vector<std::string>& strings)
    {
        vbtest::TempDir* dir = &dir_;
        std::filesystem::create_directories(dir->path() / "p" / "STR");
        WriteQuotedStringTableFile(dir->path() / "p" / "STR" / "STR01000.bin",
                                   std::vector<std::string>(strings.begin(), strings.end()));
        const std::string root = (dir->path() / "p").string() + "/";
        const std::string common = (dir->path() / "c").string() + "/";
        CDataFileLocator().SetRoots(root.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
        LoadHiddenKeywords();
    }
    // Undoes both module-wide settings so that later tests start without them. The dir_ member is
    // destroyed after this body, so the folder still exists while the roots are being cleared.
    ~ModuleHidden()
    {
        ClearHiddenKeywords();
        CDataFileLocator().ClearRoots();
    }

private:
    vbtest::TempDir dir_;
};

}  // namespace

// Checks names, fallbacks and invocations on a handwritten text. The group with order dependency
// 20 stands before the one with 10 and still ends up as group 0: the table keeps file order and
// does not sort by that number.
TEST(PpdOptionTable, GroupAndOptionNames)
{
    const std::string text = "*OpenUI *InputSlot: PickOne\n"
                             "*OrderDependency: 20 AnySetup *InputSlot\n"
                             "*InputSlot Roll/Roll Paper: \"\n"
                             "(A1) first\n"
                             "second\"\n"
                             "*End\n"
                             "*InputSlot Manual: \"x\"\n"
                             "*End\n"
                             "*CloseUI: *InputSlot\n"
                             "*OpenUI *PageSize/Paper Size: PickOne\n"
                             "*OrderDependency: 10 AnySetup *PageSize\n"
                             "*CloseUI: *PageSize\n";
    auto t = Parse(text);
    const OptionGroup& slot = t->groups[0];
    EXPECT_STREQ(slot.keyword, "*InputSlot");
    // The group line has no "/translation" part, so the keyword serves as the visible text too.
    // The option "Manual" below falls back in the same way.
    EXPECT_STREQ(slot.text, "*InputSlot");
    EXPECT_EQ(slot.orderDependency, 20);
    ASSERT_EQ(slot.optionCount, 2);
    EXPECT_STREQ(slot.options[0].keyword, "Roll");
    EXPECT_STREQ(slot.options[0].text, "Roll Paper");
    // Collection begins after the option line, and each further line is added with a line feed in
    // front, which is why the result starts with one. The closing quote is dropped.
    EXPECT_STREQ(slot.options[0].invocation, "\n(A1) first\nsecond");
    EXPECT_STREQ(slot.options[1].text, "Manual");
    // Text on the option line itself is not part of the invocation.
    EXPECT_STREQ(slot.options[1].invocation, "");
    EXPECT_STREQ(t->groups[1].keyword, "*PageSize");
    EXPECT_STREQ(t->groups[1].text, "Paper Size");
    // The appended option of the page-size group.
    EXPECT_EQ(t->groups[1].optionCount, 1);
    EXPECT_STREQ(t->groups[1].options[0].keyword, "Custom");
}

// An escape is exactly '<', two hex digits and '>'. Anything else is copied as it stands,
// including an escape cut off by the end of the text.
TEST(PpdOptionTable, HexEscapes)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    // In "<<41>>" the first '<' is not followed by two digits and '>', so it is copied; "<41>"
    // then becomes 'A' and the last '>' is copied, giving "<A>". The split literal in the first
    // case keeps the 'B' from being read as a further digit of the \xE3 escape.
    const Case cases[] = {
        {"A<E3>B", "A\xE3"
                   "B"},
        {"<41><42>", "AB"},
        {"<e3>", "\xE3"},
        {"a<E>b", "a<E>b"},
        {"<zz>", "<zz>"},
        {"end<4", "end<4"},  // the text ends before the '>' could be
        {"end<", "end<"},
        {"<<41>>", "<A>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodePpdHex(std::string_view(c.text)), c.decoded) << c.text;
        // The raw form reads only up to the text's terminator.
        const std::size_t n = std::strlen(c.text);
        // Allocated to the exact size, so that a read beyond the terminator leaves the block and a
        // memory checker can report it. The output needs no more room than the input, since
        // decoding turns four characters into one and never lengthens the text.
        auto exact = std::make_unique<char[]>(n + 1);
        std::memcpy(exact.get(), c.text, n + 1);
        auto out = std::make_unique<char[]>(n + 1);
        DecodePpdHex(exact.get(), out.get());
        EXPECT_STREQ(out.get(), c.decoded) << c.text;
    }
    // The round trip covers a colon, which ends a translation in the file, a byte above 0x7F, and
    // angle brackets that must not be taken for an escape afterwards.
    EXPECT_EQ(DecodePpdHex(std::string_view(EncodePpdHex("Paper: \xE3 <x>"))), "Paper: \xE3 <x>");
}

// Here the '/' is present but nothing follows it, unlike a line with no '/' at all. Both must fall
// back to the keyword, for groups and for options.
TEST(PpdOptionTable, AnEmptyTranslationGivesTheKeyword)
{
    auto t = Parse("*OpenUI *Media/: PickOne\n*OrderDependency: 1\n*Media Plain/: \"\nx\"\n*End\n*CloseUI\n");
    EXPECT_STREQ(t->groups[0].text, "*Media");
    EXPECT_STREQ(t->groups[0].options[0].text, "Plain");
}

TEST(PpdOptionTable, TranslationsAreDecodedWhenStored)
{
    // The colon would end the translation if it stood in the file unescaped, so the stored text
    // only matches if the parser decodes what the writer encoded. The literal is split after \xE9
    // because the following 'd' is itself a hex digit.
    auto t = Parse(Ppd({MakeGroup("*MediaType",
                                  "M\xE9"
                                  "dia: type",
                                  1)}));
    EXPECT_STREQ(t->groups[0].text, "M\xE9"
                                    "dia: type");
}

TEST(PpdOptionTable, AnOptionWithoutEndBeforeCloseIsNotCounted)
{
    // The option of *X has neither a closing quote nor an *End, so its collection is still open
    // when *CloseUI arrives. The complete group *Y follows to show that parsing recovers.
    const std::string text = "*OpenUI *X/X: PickOne\n*OrderDependency: 1 AnySetup *X\n"
                             "*X a/A: \"\nlost invocation\n*CloseUI: *X\n"
                             "*OpenUI *Y/Y: PickOne\n*OrderDependency: 2 AnySetup *Y\n"
                             "*Y b/B: \"\nkept\"\n*End\n*CloseUI: *Y\n";
    auto t = Parse(text);
    // Without a "*PageSize" group the custom option goes to group 0; the
    // unfinished option is not counted, so the custom one takes its place.
    EXPECT_EQ(t->groups[0].optionCount, 1);
    EXPECT_STREQ(t->groups[0].options[0].keyword, "Custom");
    ASSERT_EQ(t->groups[1].optionCount, 1);
    // The unfinished invocation of *X does not leak into *Y's option.
    EXPECT_STREQ(t->groups[1].options[0].invocation, "\nkept");
}

TEST(PpdOptionTable, MalformedTextsParseToWhatTheyHold)
{
    // Group 0 takes the appended option, so the cases look at group 1.
    const std::string head = "*OpenUI *PageSize: PickOne\n*CloseUI: *PageSize\n";
    // Each case states what group 1 must hold after the damaged text. The shared check that group
    // 2 has no keyword makes sure the damage does not open an extra group.
    struct Case {
        const char* name;
        std::string text;
        const char* keyword;
        const char* groupText;
        int options;
    };
    // An *OpenUI without a keyword uses up no slot, so *B is still group 1. The zero-byte case
    // passes its length, 34, because the string would otherwise end at the embedded zero; the
    // parser itself stops the keyword there. An option that reaches its *End counts even without a
    // separator, as "*Gx" shows, while one cut off inside its invocation does not.
    const Case cases[] = {
        {"cut inside an invocation", "*OpenUI *A/Alpha: PickOne\n*OrderDependency: 1\n*A x/X: \"\nabc", "*A", "Alpha",
         0},
        {"OpenUI without a keyword", "*OpenUI\n*OpenUI *B: PickOne\n*OrderDependency: 1\n*CloseUI\n", "*B", "*B", 0},
        {"line longer than the buffer",
         "*OpenUI *C/" + std::string(600, 'x') + ": PickOne\n*OrderDependency: 1\n*CloseUI\n", "*C",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
        {"zero byte in a line", std::string("*OpenUI *D\0junk: PickOne\n*CloseUI\n", 34), "*D", "*D", 0},
        {"CR line ends", "*OpenUI *E: PickOne\r*OrderDependency: 3\r*E a/A: \"\rx\"\r*End\r*CloseUI: *E\r", "*E", "*E",
         1},
        {"option line without a separator", "*OpenUI *G: PickOne\n*OrderDependency: 1\n*Gx\n*End\n*CloseUI\n", "*G",
         "*G", 1},
        {"order dependency without a number", "*OpenUI *F: PickOne\n*OrderDependency:\n*F a: \"\n*End\n*CloseUI\n",
         "*F", "*F", 1},
    };
    for (const auto& c : cases) {
        auto t = Parse(head + c.text);
        EXPECT_STREQ(t->groups[1].keyword, c.keyword) << c.name;
        EXPECT_STREQ(t->groups[1].text, c.groupText) << c.name;
        EXPECT_EQ(t->groups[1].optionCount, c.options) << c.name;
        EXPECT_STREQ(t->groups[2].keyword, "") << c.name;
    }
}

// The appended option goes to the "*PageSize" group wherever it stands, here group 1. Ten options
// come from the file, so the new one has index 10 and the count becomes 11, even with no strings
// to fill it.
TEST(PpdOptionTable, PageSizeGetsOneOptionAppended)
{
    auto t = Parse(Ppd({MakeGroup("*InputSlot", "Source", 2), MakeGroup("*PageSize", "Paper Size", 10)}), nullptr);
    EXPECT_EQ(t->groups[1].optionCount, 11);
    // Missing language strings leave the appended option's fields empty.
    EXPECT_STREQ(t->groups[1].options[10].keyword, "");
}

// Texts of "*VNQuality" are laid over the "*Resolution" options by index. With two qualities and
// three resolutions, options 0 and 1 take the new texts, option 2 keeps its own, and the count
// stays 3.
TEST(PpdOptionTable, QualityOptionsReplaceResolutionOptions)
{
    auto resolution = MakeGroup("*Resolution", "Resolution", 3);
    auto quality = MakeGroup("*VNQuality", "Quality", 2);
    quality.options[0].translation = "Draft";
    quality.options[1].translation = "Fine";
    auto t = Parse(Ppd({resolution, quality, MakeGroup("*PageSize", "Paper Size", 1)}));
    const OptionGroup& r = t->groups[0];
    EXPECT_EQ(r.optionCount, 3);
    EXPECT_STREQ(r.options[0].text, "Draft");
    EXPECT_STREQ(r.options[1].text, "Fine");
    EXPECT_STREQ(r.options[2].text, "Option 2");
}

// Overfills each limit at once: 30 groups, 60 options, and names longer than their fields. Names
// are cut to 63 characters plus the terminator, and surplus groups and options are dropped without
// disturbing those already stored.
TEST(PpdOptionTable, GroupsOptionsAndTextsBeyondTheTableAreDropped)
{
    std::vector<PpdGroupText> groups;
    for (int g = 0; g < 30; ++g) groups.push_back(MakeGroup("*G" + std::to_string(g), "Group", 2));
    groups[0] = MakeGroup("*Big", std::string(100, 'T'), 60);
    groups[0].options[0].keyword = std::string(90, 'k');
    groups[0].options[0].invocation = std::string(400, 'i');
    groups[1] = MakeGroup("*PageSize", "Paper Size", 55);
    auto t = Parse(Ppd(groups));
    // No option is appended here, because a "*PageSize" group exists further on. All 50 slots
    // therefore hold options from the file, up to "opt49".
    EXPECT_EQ(t->groups[0].optionCount, 50);
    EXPECT_EQ(std::string(t->groups[0].text), std::string(63, 'T'));
    EXPECT_EQ(std::string(t->groups[0].options[0].keyword), std::string(63, 'k'));
    EXPECT_STREQ(t->groups[0].options[49].keyword, "opt49");
    // The collected text holds 255 characters: a line feed and 254 of the line.
    EXPECT_EQ(std::string(t->groups[0].options[0].invocation), "\n" + std::string(254, 'i'));
    // 49 options from the file and the appended one.
    EXPECT_EQ(t->groups[1].optionCount, 50);
    EXPECT_STREQ(t->groups[1].options[48].keyword, "opt48");
    EXPECT_STREQ(t->groups[1].options[49].keyword, "Custom");
    // Group 24 is the last one kept; "*G25" to "*G29" from the file are dropped.
    EXPECT_STREQ(t->groups[24].keyword, "*G24");
    EXPECT_EQ(t->groups[24].optionCount, 2);
}

// Hidden entries match by the start of the keyword: "*VN_x" hides by "*VN", the part before the
// underscore. Which group is shown depends on the order of the entries as well as on their text.
TEST(PpdOptionTable, VisibleWalkSkipsHiddenGroups)
{
    auto t = Parse(Ppd({MakeGroup("*Option1", "Ink", 2), MakeGroup("*PageSize", "Paper Size", 2),
                        MakeGroup("*VNQuality", "Quality", 1), MakeGroup("*VNOther", "Other", 1),
                        MakeGroup("*MediaType", "Media", 1)}));
    const auto hidden = Hidden({"*VN_x", "*Option_y"});
    struct Case {
        int visible;
        int group;
    };
    // Each entry skips at most one group per step, in list order: *VNQuality
    // is skipped by "*VN", then *VNOther is shown (only "*Option" is left).
    const Case cases[] = {{0, 1}, {1, 3}, {2, 4}, {3, 5}, {-1, -1}, {24, -1}};
    // Visible 0 starts at group 0: "*VN" does not match *Option1, "*Option" does, so the walk
    // moves to group 1. Visible 3 gives group 5, which was never filled: the walk goes by keywords
    // and does not check that a group holds anything. Visible 24 would lie past the last group and
    // gives -1.
    for (const auto& c : cases) EXPECT_EQ(FindVisibleGroup(*t.info, hidden, c.visible), c.group) << c.visible;
    // An empty hidden table must hide nothing; its blank entries may not count as a match for
    // every keyword. Visible and real numbers then agree up to 24, the last group.
    const Case noHidden[] = {{0, 0}, {4, 4}, {24, 24}, {25, -1}};
    for (const auto& c : noHidden) EXPECT_EQ(FindVisibleGroup(*t.info, Hidden({}), c.visible), c.group) << c.visible;
}

// Checks the end of the table, where skipping a group could step past the last one. Groups 0 to 23
// start with "*VN" and only group 24 does not.
TEST(PpdOptionTable, VisibleWalkStopsAtTheLastGroup)
{
    std::vector<PpdGroupText> groups;
    for (int g = 0; g < 25; ++g) groups.push_back(MakeGroup("*VN" + std::to_string(g), "Hidden", 1));
    groups[24] = MakeGroup("*Last", "Last", 1);
    auto t = Parse(Ppd(groups));
    // One entry skips one group a step: visible i is group 2i + 1.
    EXPECT_EQ(FindVisibleGroup(*t.info, Hidden({"*VN_a"}), 11), 23);
    EXPECT_EQ(FindVisibleGroup(*t.info, Hidden({"*VN_a"}), 12), 24);
    EXPECT_EQ(FindVisibleGroup(*t.info, Hidden({"*VN_a"}), 13), -1);
    // Hiding the last group too leaves the walk nowhere to step to.
    EXPECT_EQ(FindVisibleGroup(*t.info, Hidden({"*VN_a", "*Last_b"}), 12), -1);
}

// The keyword is the text before the underscore, and the value runs from there to the first space,
// so " rest" is left out. Twelve strings are supplied and the tenth is checked to have its own
// slot.
TEST(PpdOptionTable, HiddenKeywordsTakeTheTextAroundTheUnderscore)
{
    std::vector<std::string> strings;
    for (int k = 1; k <= 12; ++k) strings.push_back("*K" + std::to_string(k) + "_value" + std::to_string(k) + " rest");
    const auto hidden = Hidden(strings);
    EXPECT_STREQ(hidden.entries[0].keyword, "*K1");
    EXPECT_STREQ(hidden.entries[0].value, "value1");
    EXPECT_STREQ(hidden.entries[9].keyword, "*K10");
    // Without an underscore the whole string becomes the keyword and the value stays empty. The
    // next entry stays blank because the callback had no second string.
    const auto plain = Hidden({"*NoUnderscore"});
    EXPECT_STREQ(plain.entries[0].keyword, "*NoUnderscore");
    EXPECT_STREQ(plain.entries[0].value, "");
    EXPECT_STREQ(plain.entries[1].keyword, "");
}

// The accessors take visible group numbers and look them up through the module-wide hidden
// keywords. They return 0 on success and -1 on failure, but differ in what they leave in the
// output buffer when they fail.
TEST(PpdOptionTable, AccessorsUnderModuleHiddenKeywords)
{
    auto t = Parse(Ppd({MakeGroup("*Option1", "Ink", 2), MakeGroup("*VNQuality", "Quality", 1),
                        MakeGroup("*PageSize", "Paper Size", 3), MakeGroup("*Empty", "", 0)}));
    // The order of these two strings matters. At group 0 "*Option" skips to *VNQuality, and "*VN"
    // then skips that as well, so visible 0 is *PageSize. With the strings swapped, "*VN" would be
    // used up before *VNQuality was reached, and that group would be shown.
    ModuleHidden hidden({"*Option_installable", "*VN_internal"});
    char out[64] = "untouched";
    EXPECT_EQ(GetGroupKeyword(t.get(), out, 0), 0);
    EXPECT_STREQ(out, "*PageSize");
    EXPECT_EQ(GetGroupText(t.get(), out, 0), 0);
    EXPECT_STREQ(out, "Paper Size");
    EXPECT_EQ(GetOptionText(t.get(), out, 0, 2), 0);
    EXPECT_STREQ(out, "Option 2");
    // The file gave three options, so index 3 is the appended one and the count below is 4.
    EXPECT_EQ(GetOptionKeyword(t.get(), out, 0, 3), 0);
    EXPECT_STREQ(out, "Custom");
    int count = -5;
    EXPECT_EQ(GetOptionCount(t.get(), &count, 0), 0);
    EXPECT_EQ(count, 4);
    // Group 1 is "*Empty" (its text is its keyword) with no options.
    count = -5;
    // A group without options is reported as a failure, and the caller's count is left as it was.
    EXPECT_EQ(GetOptionCount(t.get(), &count, 1), -1);
    EXPECT_EQ(count, -5);
    // A group past the filled ones is all zero: no text.
    std::strcpy(out, "untouched");
    EXPECT_EQ(GetGroupText(t.get(), out, 5), -1);
    EXPECT_STREQ(out, "untouched");
    // The three values are an index beyond the table's 50 slots, a negative one, and the first one
    // past the four filled options. Unlike GetGroupText above, GetOptionText empties the buffer
    // when it fails.
    for (int16_t option : {int16_t{50}, int16_t{-1}, int16_t{4}}) {
        std::strcpy(out, "untouched");
        EXPECT_EQ(GetOptionText(t.get(), out, 0, option), -1) << option;
        EXPECT_STREQ(out, "") << option;
    }
    // Hidden groups are still found by the ink-option accessor.
    EXPECT_EQ(GetOption1Keyword(t.get(), out, 1), 0);
    EXPECT_STREQ(out, "opt1");
    EXPECT_EQ(GetOption1Keyword(t.get(), out, 2), -1);
    EXPECT_EQ(GetOption1Keyword(t.get(), out, 50), -1);
    EXPECT_EQ(GetOption1Keyword(t.get(), out, -1), -1);
}

// Overwrites whole fields, terminators included. The accessors must bound the copy by the field
// size, giving 63 characters and a terminator, which just fits the 64-byte buffer.
TEST(PpdOptionTable, AccessorsNeverReadPastAnUnterminatedField)
{
    auto t = Parse(Ppd({MakeGroup("*PageSize", "Paper Size", 1)}));
    std::memset(t->groups[0].text, 'x', sizeof t->groups[0].text);
    std::memset(t->groups[0].options[0].keyword, 'y', sizeof t->groups[0].options[0].keyword);
    char out[64];
    EXPECT_EQ(GetGroupText(t.get(), out, 0), 0);
    EXPECT_EQ(std::string(out), std::string(63, 'x'));
    EXPECT_EQ(GetOptionKeyword(t.get(), out, 0, 0), 0);
    EXPECT_EQ(std::string(out), std::string(63, 'y'));
}

// Runs the real load path through the file locator instead of parsing a string.
TEST(PpdOptionTable, LoadsTheReadOnlyPpdOfThePrinterFolder)
{
    vbtest::TempDir dir;
    const auto ppd = dir.path() / "printer" / "cROMs" / "PPDFile";
    std::filesystem::create_directories(ppd.parent_path());
    {
        std::FILE* f = std::fopen(ppd.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string text = Ppd({MakeGroup("*InputSlot", "Source", 1), MakeGroup("*PageSize", "Paper Size", 2)});
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Without write permission on the file, an open that insists on writing fails for an ordinary
    // user, so the load must manage with reading alone.
    std::filesystem::permissions(ppd, std::filesystem::perms::owner_read);
    const std::string root = (dir.path() / "printer").string() + "/";
    const std::string common = (dir.path() / "common").string() + "/";
    CDataFileLocator().SetRoots(root.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
    auto table = std::make_unique<PrinterOptionInfo>();
    EXPECT_EQ(LoadPrinterOptionInfo(table.get()), 0);
    EXPECT_STREQ(table->groups[0].keyword, "*InputSlot");
    // Two options from the file and the appended one.
    EXPECT_EQ(table->groups[1].optionCount, 3);
    std::filesystem::remove(ppd);
    // With the file gone the same call must report -1, which also shows that it reads the file
    // again each time.
    EXPECT_EQ(LoadPrinterOptionInfo(table.get()), -1);
    CDataFileLocator().ClearRoots();
}

// Checks the sample printer folder from end to end. The list holds the groups in visible order, so
// it depends on both the PPD and the hidden keywords found under the sample roots; changing either
// can shift the numbers.
TEST(PpdOptionTable, SamplePpdShowsTheDialogGroupsInOrder)
{
    const std::string root = (vbtest::SampleDir() / "printer").string() + "/";
    const std::string common = (vbtest::SampleDir() / "common").string() + "/";
    CDataFileLocator().SetRoots(root.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
    auto table = std::make_unique<PrinterOptionInfo>();
    ASSERT_EQ(LoadPrinterOptionInfo(table.get()), 0);
    // The roots must already be set, because the keywords are looked up through the same locator
    // as the PPD.
    LoadHiddenKeywords();
    const char* expected[] = {"*PageSize",      "*InputSlot",   "*MediaType",      "*Resolution",
                              "*ColorModel",    "*BiDirection", "*CMYKSimulation", "*PureBlack",
                              "*RGBSimulation", "*ColorIntent", "*AutoTurn",       "*AutoCut",
                              "*CutLine",       "*NoMargin",    "*JobHold",        "*JobTrailer"};
    char out[64];
    for (int16_t g = 0; g < 16; ++g) {
        ASSERT_EQ(GetGroupKeyword(table.get(), out, g), 0) << g;
        EXPECT_STREQ(out, expected[g]) << g;
    }
    EXPECT_EQ(GetGroupKeyword(table.get(), out, 16), -1);
    // The first table group is the ink combination, with two inks.
    EXPECT_STREQ(table->groups[0].keyword, "*Option1");
    EXPECT_EQ(table->groups[0].optionCount, 2);
    // Resolution shows the quality names.
    EXPECT_EQ(GetOptionText(table.get(), out, 3, 2), 0);
    EXPECT_STREQ(out, "Normal");
    EXPECT_EQ(GetOptionKeyword(table.get(), out, 3, 2), 0);
    EXPECT_STREQ(out, "720x720dpi");
    ClearHiddenKeywords();
    CDataFileLocator().ClearRoots();
}

// Loads a PPD with file logging switched on and then reads the log. The test changes the registry
// variable, the locator roots and the working directory, and puts them all back before it checks
// the result.
TEST(PpdOptionTable, OpeningAndClosingThePpdIsLogged)
{
    vbtest::TempDir dir;
    const char* oldRegistry = std::getenv("VB_REGISTRY_FILE");
    // Copied now because the setenv call below may invalidate the pointer that getenv returned.
    // Afterwards the pointer is only tested for null.
    const std::string savedRegistry = oldRegistry ? oldRegistry : "";
    ::setenv("VB_REGISTRY_FILE", (dir.path() / "registry").c_str(), 1);
    // Created after the variable is set, so the logging switch goes into the registry file in the
    // temporary folder and not into the user's own.
    RegKey key;
    ASSERT_EQ(CreateRegKey("Software\\VORNE\\Lumo Host\\Debug", &key), 0);
    SetRegDword(key, "FileAccess", 1);
    CloseRegKey(key);

    const auto ppd = dir.path() / "printer" / "cROMs" / "PPDFile";
    std::filesystem::create_directories(ppd.parent_path());
    {
        const std::string text = Ppd({MakeGroup("*PageSize", "Paper Size", 1)});
        std::FILE* f = std::fopen(ppd.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const std::string root = (dir.path() / "printer").string() + "/";
    const std::string common = (dir.path() / "common").string() + "/";
    CDataFileLocator().SetRoots(root.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
    const auto oldCwd = std::filesystem::current_path();
    // FileAccess.Log is written to the current directory, so the load runs from the temporary
    // folder, where the log is read back below.
    std::filesystem::current_path(dir.path());
    auto table = std::make_unique<PrinterOptionInfo>();
    // The answer is kept and asserted only after the clean-up, since a failing ASSERT_EQ leaves
    // the test at once and would skip the lines that restore the process state.
    const int answer = LoadPrinterOptionInfo(table.get());
    std::filesystem::current_path(oldCwd);
    CDataFileLocator().ClearRoots();
    // A variable that was not set before must be removed again, not set to an empty string;
    // savedRegistry alone cannot tell the two apart.
    if (oldRegistry) {
        ::setenv("VB_REGISTRY_FILE", savedRegistry.c_str(), 1);
    } else {
        ::unsetenv("VB_REGISTRY_FILE");
    }
    ASSERT_EQ(answer, 0);

    std::FILE* log = std::fopen((dir.path() / "FileAccess.Log").c_str(), "rb");
    ASSERT_NE(log, nullptr);
    std::string text(4096, '\0');
    // Shrinks the buffer to the bytes actually read, so the searches below do not run over
    // trailing zeros.
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    // The entries read as those of the read-write open: path(handle), the
    // open kind, then the close.
    const std::string path = root + "cROMs\\PPDFile";
    // Position 0 means the log begins with this entry. The handle after the bracket can differ
    // from run to run, so it is not compared.
    EXPECT_EQ(text.find(path + "("), 0u) << text;
    EXPECT_NE(text.find(")\r\nOpen Read Write\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(") Close\r\n"), std::string::npos) << text;
}
