// The Print Setting dialog's constraint checks over "*UIConstraints:" lines:
// conflict flags after a selection change, and marks in a list that drops
// down. The fixture's PPD holds the lines these cases name.
#include "dialog_fixture.h"

#include "dialogs/print_setting_dialog.h"

#include <array>

namespace {

using dialogtest::DialogFixture;
using vbdialogs::kPrintSettingRows;
using vbdlg::HeadlessSession;

int Combo(int group) { return kPrintSettingRows[static_cast<std::size_t>(group)].comboId; }

// Groups 0 paper size (A4 Letter A3), 1 source (Auto Roll Manual), 2 media
// (P101 G301 S311), 4 the extra media group (P101 G301).
struct Choice {
    int group;
    int item;
};

class Constraints : public DialogFixture {
protected:
    // Opens the dialog with nothing chosen, makes the choices in order and
    // answers the current item's image of every combo (-1: no choice).
    std::array<int, 16> MarksAfter(const std::vector<Choice>& choices, int inkKind)
    {
        SetInkKind(inkKind);
        std::array<int, 16> marks{};
        driver_.Then([&](HeadlessSession& s) {
            for (const Choice& c : choices) s.Select(Combo(c.group), c.item);
            for (int g = 0; g < 16; ++g) {
                const int current = s.Selection(Combo(g));
                marks[static_cast<std::size_t>(g)] = current < 0 ? -1 : s.ItemImage(Combo(g), current);
            }
            s.Click(2);
        });
        PrintSettingRecord record{};
        CallPrinterSetting(&record, table_.get());
        return marks;
    }

    // Drops down a group's list and answers the images of its items.
    std::vector<int> DropMarks(const std::vector<Choice>& choices, int inkKind, int group)
    {
        SetInkKind(inkKind);
        std::vector<int> images;
        driver_.Then([&](HeadlessSession& s) {
            for (const Choice& c : choices) s.Select(Combo(c.group), c.item);
            s.DropDown(Combo(group));
            for (int k = 0; k < s.ItemCount(Combo(group)); ++k) images.push_back(s.ItemImage(Combo(group), k));
            s.Click(2);
        });
        PrintSettingRecord record{};
        CallPrinterSetting(&record, table_.get());
        return images;
    }
};

TEST_F(Constraints, SelectionChangeMarksTheChoicesOfAViolatedLine)
{
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        int inkKind;
        std::vector<int> marked;  // groups whose current item carries the mark
    };
    const Case cases[] = {
        {"paper size against source", {{0, 2}, {1, 2}}, 0, {0, 1}},
        {"one side only", {{0, 2}, {1, 1}}, 0, {}},
        {"ink against media type", {{2, 1}}, 1, {2}},
        {"other ink", {{2, 1}}, 0, {}},
        {"ink kind 10 is option 1", {{2, 1}}, 10, {2}},
        {"ink line with another second key", {{1, 1}}, 1, {}},
        {"hidden group never matches", {{0, 0}}, 0, {}},
        {"after the product line", {{0, 1}, {1, 1}}, 0, {}},
        {"no choice never completes a line", {{1, 2}}, 0, {}},
        {"the extra media group is its own group", {{4, 1}, {1, 1}}, 0, {4, 1}},
    };
    for (const Case& c : cases) {
        const auto marks = MarksAfter(c.choices, c.inkKind);
        for (int g = 0; g < 16; ++g) {
            const bool chosen =
                std::any_of(c.choices.begin(), c.choices.end(), [&](const Choice& x) { return x.group == g; });
            const bool expected = std::find(c.marked.begin(), c.marked.end(), g) != c.marked.end();
            EXPECT_EQ(marks[static_cast<std::size_t>(g)], chosen ? (expected ? 1 : 0) : -1) << c.name << " group " << g;
        }
    }
}

TEST_F(Constraints, DropDownMarksForbiddenOptions)
{
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        int inkKind;
        int group;
        std::vector<int> images;
    };
    const Case cases[] = {
        // "*MediaType S311 *Option1 MatteBlack"
        {"second key the installed ink", {}, 1, 2, {0, 0, 1}},
        {"other ink", {}, 0, 2, {0, 0, 0}},
        // "*MediaType P101 *InputSlot Roll" applies; the line of the longer
        // keyword "*MediaTypeEx G301 ..." does not (whole-word match).
        {"whole-word first key", {{1, 1}}, 0, 2, {1, 0, 0}},
        {"longer keyword's own list", {{1, 1}}, 0, 4, {0, 1}},
        // "*PageSize A3 *InputSlot Manual"
        {"paper size list", {{1, 2}}, 0, 0, {0, 0, 1}},
        {"no current choice", {}, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropMarks(c.choices, c.inkKind, c.group), c.images) << c.name;
    }
}

TEST_F(Constraints, DropDownMarksStayUntilTheNextDropDown)
{
    SetInkKind(1);
    driver_.Then([](HeadlessSession& s) {
        s.DropDown(Combo(2));
        EXPECT_EQ(s.ItemImage(Combo(2), 2), 1);
        s.Select(Combo(1), 0);  // a selection change rewrites current items only
        EXPECT_EQ(s.ItemImage(Combo(2), 2), 1);
        s.Click(1);  // the drop-down marks set no conflict flag
        EXPECT_TRUE(s.Ended());
    });
    PrintSettingRecord record{};
    record.copies = 1;
    EXPECT_EQ(CallPrinterSetting(&record, table_.get()), 1);
}

TEST_F(Constraints, MissingPpdLeavesFlagsAndMarks)
{
    driver_.Then([this](HeadlessSession& s) {
        s.Select(Combo(0), 2);
        s.Select(Combo(1), 2);
        ASSERT_EQ(s.ItemImage(Combo(1), 2), 1);
        std::filesystem::remove(printer_ / "cROMs" / "PPDFile");
        s.Select(Combo(1), 0);  // would clear the line, but the PPD is gone
        EXPECT_EQ(s.ItemImage(Combo(0), 2), 1);
        s.DropDown(Combo(0));
        EXPECT_EQ(s.ItemImage(Combo(0), 2), 1);
        s.Click(1);
        EXPECT_FALSE(s.Ended());
        s.Click(2);
    });
    PrintSettingRecord record{};
    EXPECT_EQ(CallPrinterSetting(&record, table_.get()), 2);
}

}  // namespace
