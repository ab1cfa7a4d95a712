// The Print Setting dialog through its export and the headless driver:
// selections in and out, the copies limits, conflicts blocking OK, the
// drop-down marks, the ink-information button and the frame of the export.
#include "dialog_fixture.h"

#include "dialogs/print_setting_dialog.h"

#include <array>
#include <cstring>

namespace {

using dialogtest::DialogFixture;
using vbdialogs::kPrintSettingRows;
using vbdlg::HeadlessSession;

// The export's answers use the same numbers: 1 after OK, and 2 after Cancel or the close box.
constexpr int kOk = 1;
constexpr int kCancel = 2;

// Turns a group's index in the record into the id of its combo, so the tests can address
// options[n] and its control by one number.
int Combo(int group) { return kPrintSettingRows[static_cast<std::size_t>(group)].comboId; }

// Gives every group the same option word and fills the pass-through tail with four distinct bytes,
// so a stray write past the copies field shows up in a comparison.
PrintSettingRecord Record(int16_t word = 1, int16_t copies = 1)
{
    PrintSettingRecord r{};
    for (auto& w : r.options) w = word;
    r.copies = copies;
    r.passThrough[0] = 0xA1;
    r.passThrough[1] = 0xB2;
    r.passThrough[2] = 0xC3;
    r.passThrough[3] = 0xD4;
    return r;
}

class PrintSetting : public DialogFixture {
protected:
    // Queues the script first, because the export shows the dialog and comes back only once it has
    // ended; the script does its work during that call. The return value is the export's own
    // answer.
    int Run(PrintSettingRecord& record, vbdlg::HeadlessDriver::Script script)
    {
        driver_.Then(std::move(script));
        return CallPrinterSetting(&record, table_.get());
    }
};

TEST_F(PrintSetting, SelectionsComeInAndGoOut)
{
    // Record words count options from 1 and combo selections from 0, so word 3 shows as selection
    // 2 and goes back as 3. A word without an offered option shows as -1 and is written back as 0.
    struct Case {
        int16_t word;  // record word of group 0 (paper size: A4, Letter, A3 shown)
        int shown;     // the combo's selection
        int16_t back;  // word 0 after OK
    };
    const Case cases[] = {
        {1, 0, 1},   {3, 2, 3}, {0, -1, 0}, {4, -1, 0},  // the option the loader added is not offered
        {60, -1, 0},                                     // beyond the table
        {-3, -1, 0},
    };
    for (const Case& c : cases) {
        PrintSettingRecord record = Record();
        record.options[0] = c.word;
        record.options[5] = 2;
        // -1 is a genuine answer (nothing selected), so -2 marks a script that did not run.
        int shown = -2;
        const int result = Run(record, [&](HeadlessSession& s) {
            shown = s.Selection(Combo(0));
            EXPECT_EQ(s.Selection(Combo(5)), 1);
            // Moves group 1 away and back, so the word 1 expected below comes from selection 0 at
            // the time of OK and not from the steps before it.
            s.Select(Combo(1), 2);
            s.Select(Combo(1), 0);  // Auto: no conflict with A3
            s.Click(kOk);
        });
        EXPECT_EQ(result, 1) << c.word;
        EXPECT_EQ(shown, c.shown) << c.word;
        EXPECT_EQ(record.options[0], c.back) << c.word;
        EXPECT_EQ(record.options[1], 1) << c.word;
        EXPECT_EQ(record.options[5], 2) << c.word;
    }
}

TEST_F(PrintSetting, PaperSizeOffersAllButTheAddedOption)
{
    PrintSettingRecord record = Record();
    const int result = Run(record, [](HeadlessSession& s) {
        // ASSERT leaves only the script, not the test: the checks after Run are still made.
        ASSERT_EQ(s.ItemCount(Combo(0)), 3);
        EXPECT_EQ(s.ItemText(Combo(0), 2), "A3 text");
        // The widest text, "Letter text", is 11 characters of 6 pixels.
        EXPECT_EQ(s.Control(Combo(0)).droppedWidth, 11 * 6 + 44);
        EXPECT_EQ(s.ItemCount(Combo(1)), 3);
        EXPECT_EQ(s.Text(3012), "Paper Size");
        EXPECT_EQ(s.Text(3026), "Plain 15");
        EXPECT_EQ(s.Caption(), "Print Setting");
        EXPECT_EQ(s.Text(kCancel), "Cancel");
        EXPECT_EQ(s.Text(3011), "Paper");
        EXPECT_EQ(s.Text(2016), "Copies:");
        EXPECT_EQ(s.Text(2017), "1");
        EXPECT_NE(s.Control(1011).bitmaps[0], nullptr);
        EXPECT_NE(s.Control(1011).bitmaps[3], nullptr);
        s.Select(Combo(0), 2);
        s.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record.options[0], 3);
}

TEST_F(PrintSetting, CopiesLimits)
{
    struct Case {
        const char* typed;
        bool accepted;
    };
    // Both ends of the range 1 to 999 and the first value outside each, then an empty edit, then a
    // text whose letter is dropped to leave 12.
    const Case cases[] = {{"1", true}, {"999", true}, {"0", false}, {"1000", false}, {"", false}, {"12a", true}};
    for (const Case& c : cases) {
        PrintSettingRecord record = Record();
        // The driver is shared by all the cases, so messages of an earlier refusal would break the
        // count of one expected below.
        driver_.ClearMessages();
        const int result = Run(record, [&](HeadlessSession& s) {
            s.Type(2017, c.typed);
            // The empty case adds a Backspace to the empty typing, and the OK that follows must be
            // refused.
            if (std::string(c.typed).empty()) s.Key(vbdlg::kVkBack);
            s.Click(kOk);
            EXPECT_EQ(s.Ended(), c.accepted) << c.typed;
            // A refused OK leaves the dialog open, so the script has to end it with a valid value.
            // Finding 7 in the record then shows that the second OK was the one that stored it.
            if (!s.Ended()) {
                s.Type(2017, "7");
                s.Click(kOk);
            }
        });
        EXPECT_EQ(result, 1) << c.typed;
        if (c.accepted) {
            EXPECT_TRUE(driver_.messages().empty()) << c.typed;
            // Letters never reach the digits-only edit.
            EXPECT_EQ(record.copies, std::stoi(std::string(c.typed).substr(0, 3))) << c.typed;
        } else {
            ASSERT_EQ(driver_.messages().size(), 1u) << c.typed;
            EXPECT_EQ(driver_.messages()[0], "Copies must be 1 to 999.") << c.typed;
            EXPECT_EQ(record.copies, 7) << c.typed;
        }
    }
}

TEST_F(PrintSetting, UpDownStepsTheCopiesInItsRange)
{
    // Starts one below the upper limit: the first step reaches 999 and the second must stay there
    // instead of wrapping or going to 1000.
    PrintSettingRecord record = Record(1, 998);
    Run(record, [](HeadlessSession& s) {
        s.Step(2018, 1);
        EXPECT_EQ(s.Text(2017), "999");
        s.Step(2018, 1);
        EXPECT_EQ(s.Text(2017), "999");
        // The arrow key goes to the edit, not to the up-down control, and must still step the
        // number.
        s.Focus(2017);
        s.Key(vbdlg::kVkDown);
        EXPECT_EQ(s.Text(2017), "998");
        s.Click(kOk);
    });
    EXPECT_EQ(record.copies, 998);
}

TEST_F(PrintSetting, ConflictBlocksOkUntilACleanChange)
{
    PrintSettingRecord record = Record();
    const int result = Run(record, [this](HeadlessSession& s) {
        s.Select(Combo(0), 2);  // A3
        s.Select(Combo(1), 2);  // Manual: "*PageSize A3 *InputSlot Manual"
        EXPECT_EQ(s.ItemImage(Combo(0), 2), 1);
        EXPECT_EQ(s.ItemImage(Combo(1), 2), 1);
        // Group 2 has no part in the conflict, so its items stay unmarked.
        EXPECT_EQ(s.ItemImage(Combo(2), 0), 0);
        s.Click(kOk);
        EXPECT_FALSE(s.Ended());
        // The messages are read while the dialog is still open, which ties this one to the OK just
        // clicked.
        ASSERT_EQ(driver_.messages().size(), 1u);
        EXPECT_EQ(driver_.messages()[0], "Settings conflict.");
        // Copies out of range as well: only the copies message.
        s.Type(2017, "0");
        s.Click(kOk);
        ASSERT_EQ(driver_.messages().size(), 2u);
        EXPECT_EQ(driver_.messages()[1], "Copies must be 1 to 999.");
        s.Type(2017, "2");
        s.Select(Combo(1), 0);  // Auto: the line no longer holds
        EXPECT_EQ(s.ItemImage(Combo(0), 2), 0);
        EXPECT_EQ(s.ItemImage(Combo(1), 0), 0);
        s.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    // The refused clicks must not lose the selections: A3 is still selection 2 and so word 3,
    // while Auto is selection 0 and so word 1.
    EXPECT_EQ(record.options[0], 3);
    EXPECT_EQ(record.options[1], 1);
    EXPECT_EQ(record.copies, 2);
}

// Words 3 and 3 are the same A3 and Manual pair that blocks OK when it is selected by hand. Coming
// in with the record, it neither gives a message nor stops OK, and it goes back unchanged.
TEST_F(PrintSetting, OpeningWithAConflictClosesAtOnce)
{
    PrintSettingRecord record = Record();
    record.options[0] = 3;  // A3
    record.options[1] = 3;  // Manual
    const int result = Run(record, [](HeadlessSession& s) { s.Click(kOk); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(driver_.messages().empty());
    EXPECT_EQ(record.options[1], 3);
}

TEST_F(PrintSetting, CancelAndTheCloseBoxLeaveTheRecord)
{
    // Both ways out must answer 2 and drop the edits made before them, so the record has to match
    // its copy byte for byte.
    for (const bool closeBox : {false, true}) {
        PrintSettingRecord record = Record(2, 5);
        const PrintSettingRecord before = record;
        const int result = Run(record, [&](HeadlessSession& s) {
            s.Select(Combo(3), 0);
            s.Type(2017, "9");
            closeBox ? s.Close() : s.Click(kCancel);
        });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
}

// Sixteen option words and the copies word make 17 * 2 = 34 bytes; the pass-through bytes come
// after them and must keep the values Record gave them.
TEST_F(PrintSetting, OkWritesTheFirst34BytesOnly)
{
    PrintSettingRecord record = Record(1, 5);
    Run(record, [](HeadlessSession& s) {
        s.Select(Combo(15), 0);
        s.Click(kOk);
    });
    EXPECT_EQ(record.options[15], 1);
    EXPECT_EQ(record.copies, 5);
    const std::array<uint8_t, 4> tail{0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(std::memcmp(record.passThrough, tail.data(), 4), 0);
}

TEST_F(PrintSetting, DialogThatCannotBeShownAnswersMinusOne)
{
    PrintSettingRecord record = Record(2, 5);
    const PrintSettingRecord before = record;
    // The export is called directly and not through Run, because a dialog that fails to open would
    // leave the queued script behind.
    driver_.FailNext();
    EXPECT_EQ(CallPrinterSetting(&record, table_.get()), -1);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_F(PrintSetting, TabVisitsTheCombosInIdOrder)
{
    PrintSettingRecord record = Record();
    Run(record, [](HeadlessSession& s) {
        EXPECT_EQ(s.FocusId(), kOk);
        std::vector<int> visited;
        // Twenty steps make one full round: Cancel, 1011, the sixteen combos, the copies edit, and
        // OK again. The up-down control 2018 is not a stop.
        for (int i = 0; i < 20; ++i) {
            s.Tab();
            visited.push_back(s.FocusId());
        }
        const std::vector<int> expected{2,    1011, 2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007,
                                        2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015, 2017, 1};
        EXPECT_EQ(visited, expected);
        s.Click(kCancel);
    });
}

TEST_F(PrintSetting, InkInformationShowsTheInkKindsOption)
{
    struct Case {
        int32_t kind;
        const char* name;
    };
    // The ink group is hidden from the combos; 60 lies outside the table,
    // 3 beyond the group's three options.
    const Case cases[] = {{0, "PhotoBlack text"}, {1, "MatteBlack text"}, {3, ""}, {60, ""}, {-1, ""}};
    for (const Case& c : cases) {
        SetInkKind(c.kind);
        PrintSettingRecord record = Record();
        // An empty text is a valid result for the kinds outside the group, so the start value has
        // to differ from it.
        std::string shown = "unset";
        // Scripts are used in the order they are queued: this one drives the main dialog, and its
        // click on the button opens the second dialog, which takes the next script.
        driver_.Then([](HeadlessSession& s) {
            s.Click(vbdialogs::kInkInfoButton);
            s.Click(kCancel);
        });
        driver_.Then([&](HeadlessSession& info) {
            EXPECT_EQ(info.Caption(), "Ink Combination");
            EXPECT_EQ(info.Text(3040), "Ink:");
            shown = info.Text(3041);
            info.Escape();
        });
        CallPrinterSetting(&record, table_.get());
        EXPECT_EQ(shown, c.name) << c.kind;
        // With no script left over, the ink dialog really did open, and its checks were made.
        EXPECT_EQ(driver_.pendingScripts(), 0);
    }
}

TEST_F(PrintSetting, MissingGroupGivesAnEmptyComboAndLabel)
{
    PpdDocument doc = dialogtest::TestPpd();
    // The document also holds a group without a combo, so its index 16 belongs to combo 15.
    doc.groups.erase(doc.groups.begin() + 16);  // *Plain15: fifteen visible groups
    // The option table has to be rebuilt before Run, which hands it to the export.
    Build(doc);
    PrintSettingRecord record = Record();
    Run(record, [](HeadlessSession& s) {
        EXPECT_EQ(s.ItemCount(Combo(15)), 0);
        // With no items there is no text to measure: 0 * 6 + 44.
        EXPECT_EQ(s.Control(Combo(15)).droppedWidth, 44);
        EXPECT_EQ(s.Text(3026), "");
        s.Click(kOk);
    });
    // The record came in with word 1; a combo without items has no selection, so OK writes 0.
    EXPECT_EQ(record.options[15], 0);
}

TEST_F(PrintSetting, MissingLanguageStringShowsItsMessage)
{
    vbhost::LanguageStrings strings = dialogtest::TestStrings();
    strings.erase(801);
    // Replaces the language module on disk before the dialog opens. Only the string behind the
    // caption is gone, so the dialog still opens, with an empty title and one message.
    WriteFile(common_ / vbhost::LanguageModuleFile(0), vbhost::WriteLanguageModule(strings));
    PrintSettingRecord record = Record();
    Run(record, [](HeadlessSession& s) {
        EXPECT_EQ(s.Caption(), "");
        s.Click(kCancel);
    });
    ASSERT_EQ(driver_.messages().size(), 1u);
    EXPECT_EQ(driver_.messages()[0], "Not Found String in Language DLL [ID:801]");
}

}  // namespace
