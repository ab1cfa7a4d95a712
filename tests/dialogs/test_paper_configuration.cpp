// The Paper Configuration dialog through its export: the values shown and
// returned, clamping on focus loss, Enter and OK, key filtering, sliders,
// the Default button and the lists.
#include "dialog_fixture.h"

#include "dialogs/paper_configuration_dialog.h"
#include "host/option_info.h"

#include <array>
#include <cstring>

namespace {

using dialogtest::DialogFixture;
using vbdlg::HeadlessSession;
using namespace vbdialogs;

// The first eight values are density, thickness, drying, feed, suction, cut, roller and platen, in
// that order. The other ten, 1008 to 1017, have no control in these tests and serve as markers
// that show whether the dialog disturbs them.
PaperConfigValues Values()
{
    PaperConfigValues v{};
    const int16_t shown[8] = {10, 3, 20, -30, -2, 1, 1, 2};
    for (int i = 0; i < 8; ++i) v.values[i] = shown[i];
    for (int i = 8; i < 18; ++i) v.values[i] = static_cast<int16_t>(1000 + i);
    return v;
}

class PaperConfiguration : public DialogFixture {
protected:
    // The script has to be queued before the call, because the dialog is modal and the call
    // returns only once the script has ended it. The result is 1 after OK and 2 after Cancel;
    // values is both input and output.
    int Run(PaperConfigValues& values, vbdlg::HeadlessDriver::Script script, int media = 0)
    {
        driver_.Then(std::move(script));
        return CallPaperConfiguration(media, &values);
    }
};

TEST_F(PaperConfiguration, ShowsTheValuesAndReturnsThemOnOk)
{
    PaperConfigValues values = Values();
    const int result = Run(values, [](HeadlessSession& s) {
        EXPECT_EQ(s.Caption(), "Paper Configuration");
        EXPECT_EQ(s.Text(kDensityEdit), "10");
        EXPECT_EQ(s.Position(kDensitySlider), 10);
        EXPECT_EQ(s.Text(kThicknessEdit), "3");
        EXPECT_EQ(s.Text(kDryingEdit), "20");
        EXPECT_EQ(s.Position(kDryingSlider), 20);
        EXPECT_EQ(s.Text(kFeedEdit), "-30");
        EXPECT_EQ(s.Position(kFeedSlider), -30);
        // Suction is stored negated: the value -2 appears as slider position 2, and position 3 set
        // below comes back as -3.
        EXPECT_EQ(s.Position(kSuctionSlider), 2);
        EXPECT_EQ(s.Selection(kCutCombo), 1);
        EXPECT_EQ(s.Selection(kRollerCombo), 1);
        EXPECT_EQ(s.Selection(kPlatenCombo), 2);
        EXPECT_EQ(s.ItemCount(kCutCombo), 3);
        EXPECT_EQ(s.ItemText(kCutCombo, 2), "Double Cut");
        EXPECT_EQ(s.Text(3020), "Density");
        EXPECT_EQ(s.Text(3030), "-50");  // scale labels stay
        s.Slide(kSuctionSlider, 3);
        // Moving a slider rewrites the edit beside it, and it is this new number that OK returns.
        s.Slide(kDensitySlider, -7);
        EXPECT_EQ(s.Text(kDensityEdit), "-7");
        s.Select(kCutCombo, 0);
        s.Click(1);
    });
    EXPECT_EQ(result, 1);
    const int16_t expected[8] = {-7, 3, 20, -30, -3, 0, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(values.values[i], expected[i]) << i;
    // The values without a control have to come back unchanged even though OK rewrote others.
    for (int i = 8; i < 18; ++i) EXPECT_EQ(values.values[i], 1000 + i) << i;
}

TEST_F(PaperConfiguration, EditsAreClampedWhenTheyLoseTheFocus)
{
    struct Case {
        int edit;
        const char* typed;
        const char* shown;
        int slider;  // -1 none
        int position;
    };
    // Together the cases show density held to -50 to 50, thickness to 1 to 16, drying to at most
    // 50 and feed to at least -70. The twenty-digit number does not fit in 32 bits and still has
    // to end at the upper bound, not at a wrapped value.
    const Case cases[] = {
        {kDensityEdit, "99", "50", kDensitySlider, 50},
        {kDensityEdit, "-99", "-50", kDensitySlider, -50},
        {kDryingEdit, "77", "50", kDryingSlider, 50},
        {kFeedEdit, "-80", "-70", kFeedSlider, -70},
        {kFeedEdit, "", "0", kFeedSlider, 0},
        {kThicknessEdit, "0", "1", -1, 0},
        {kThicknessEdit, "20", "16", -1, 0},
        {kDensityEdit, "99999999999999999999", "50", kDensitySlider, 50},
    };
    for (const Case& c : cases) {
        PaperConfigValues values = Values();
        Run(values, [&](HeadlessSession& s) {
            s.Type(c.edit, c.typed);
            // Typing an empty string leaves the old number in place. The edit's text is selected
            // when it gets the focus, so one Backspace empties it, and an empty edit then reads as
            // 0.
            if (std::string(c.typed).empty()) s.Key(vbdlg::kVkBack);
            // Moving the focus away is what triggers the clamp; until then the edit shows what was
            // typed.
            s.Tab();
            EXPECT_EQ(s.Text(c.edit), c.shown) << c.typed;
            if (c.slider >= 0) {
                EXPECT_EQ(s.Position(c.slider), c.position) << c.typed;
            }
            // Ends the modal dialog so that Run can return and the next case can start.
            s.Click(2);
        });
    }
}

TEST_F(PaperConfiguration, EnterValidatesTheSliderEditsAndStaysOpen)
{
    PaperConfigValues values = Values();
    Run(values, [](HeadlessSession& s) {
        s.Type(kThicknessEdit, "20");
        // Typing here takes the focus from the thickness edit, so 20 becomes 16 before Enter is
        // pressed. Enter itself then brings the drying value from 60 to 50.
        s.Type(kDryingEdit, "60");
        s.Enter();
        EXPECT_EQ(s.Text(kDryingEdit), "50");
        EXPECT_EQ(s.Text(kThicknessEdit), "16");  // clamped when the focus left it
        s.Type(kThicknessEdit, "30");
        s.Enter();
        EXPECT_EQ(s.Text(kThicknessEdit), "30");  // Enter leaves the thickness alone
        // Even with the focus on the OK button, Enter does not close the dialog.
        s.Focus(1);
        s.Enter();
        EXPECT_FALSE(s.Ended());
        s.Click(2);
    });
}

// A command sent directly moves no focus, so the clamp on focus loss never runs and OK has to do
// its own. The clamp must come before the value is narrowed to 16 bits: 40000 would wrap to -25536
// and end at the lower bound 1 instead of 16.
TEST_F(PaperConfiguration, OkClampsValuesTypedWithoutLeavingTheEdit)
{
    PaperConfigValues values = Values();
    Run(values, [](HeadlessSession& s) {
        s.Type(kDensityEdit, "99999");  // would wrap to -31073 in 16 bits
        s.Command(1);                   // OK without a focus change
    });
    EXPECT_EQ(values.values[0], 50);
    // The first run wrote its results into values, so the second starts from a fresh set.
    values = Values();
    Run(values, [](HeadlessSession& s) {
        s.Type(kThicknessEdit, "40000");
        s.Command(1);
    });
    EXPECT_EQ(values.values[1], 16);
}

TEST_F(PaperConfiguration, KeyFiltering)
{
    struct Case {
        int edit;
        int key;
        char32_t character;
        bool shift;
        const char* shown;  // after "1" and the key
    };
    // Density and feed accept the minus of the main keyboard, even after a digit, but not the one
    // on the numeric pad. Drying takes no minus at all. Shift matters as well as the key code: '2'
    // with Shift yields a quotation mark and is rejected, although the key is a digit key.
    const Case cases[] = {
        {kDensityEdit, vbdlg::kVkMinus, '-', false, "1-"},
        {kDensityEdit, vbdlg::kVkNumpadMinus, '-', false, "1"},
        {kFeedEdit, vbdlg::kVkMinus, '-', false, "1-"},
        {kFeedEdit, vbdlg::kVkMinus, '_', true, "1"},
        {kDryingEdit, vbdlg::kVkMinus, '-', false, "1"},
        {kDryingEdit, 'A', 'a', false, "1"},
        {kDryingEdit, '2', '"', true, "1"},
        {kDryingEdit, '2', '2', false, "12"},
        {kThicknessEdit, vbdlg::kVkSpace, ' ', false, "1"},
        {kThicknessEdit, 190, '.', false, "1"},
        {kThicknessEdit, '5', '5', false, "15"},
    };
    for (const Case& c : cases) {
        PaperConfigValues values = Values();
        Run(values, [&](HeadlessSession& s) {
            // Replaces the number shown at the start, so each case begins with exactly "1" in the
            // edit.
            s.Type(c.edit, "1");
            s.Key(c.key, c.character, c.shift);
            EXPECT_EQ(s.Text(c.edit), c.shown) << c.edit << " key " << c.key;
            s.Click(2);
        });
    }
}

TEST_F(PaperConfiguration, MinusSignThenDigitsInTheDensityEdit)
{
    PaperConfigValues values = Values();
    Run(values, [](HeadlessSession& s) {
        // Complements the single-key cases: a leading minus passes the filter and the whole text
        // is read as a negative number.
        s.Type(kDensityEdit, "-12");
        s.Click(1);
    });
    EXPECT_EQ(values.values[0], -12);
}

TEST_F(PaperConfiguration, DefaultShowsFactoryValuesAndCancelKeepsTheCallers)
{
    // Factory records: media 0 and 1 of "cROMs\OptionInfo".
    std::vector<uint8_t> table{2, 5, 2, 40, 0xF6, 16, 2, 0, 1, 0xFB, 9, 0, 30, 51, 9, 9, 9};
    std::filesystem::create_directories(printer_ / "cROMs");
    FILE* f = std::fopen((printer_ / "cROMs" / "OptionInfo").c_str(), "wb");
    std::fwrite(table.data(), 1, table.size(), f);
    std::fclose(f);
    SetInkKind(0);
    PaperConfigValues values = Values();
    // A copy for the comparison after Cancel: Default changes the controls, and the caller's
    // values change only on OK.
    const PaperConfigValues before = values;
    int result = Run(values, [](HeadlessSession& s) {
        s.Click(kDefaultButton);
        EXPECT_EQ(s.Text(kDensityEdit), "5");
        EXPECT_EQ(s.Position(kDensitySlider), 5);
        EXPECT_EQ(s.Text(kThicknessEdit), "2");
        EXPECT_EQ(s.Text(kDryingEdit), "40");
        EXPECT_EQ(s.Text(kFeedEdit), "-10");
        EXPECT_EQ(s.Position(kSuctionSlider), 2);  // byte 16
        EXPECT_EQ(s.Selection(kCutCombo), 2);
        EXPECT_EQ(s.Selection(kRollerCombo), 0);
        EXPECT_EQ(s.Selection(kPlatenCombo), 1);
        s.Click(2);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(std::memcmp(&values, &before, sizeof values), 0);
    // Media 1: byte 51 puts the suction slider at 0, cut method 9 is no item.
    result = Run(
        values,
        [](HeadlessSession& s) {
            s.Click(kDefaultButton);
            // The two controls treat an unusual factory value differently: the slider still gets a
            // position, while the list is left without a selection, which OK returns as -1.
            EXPECT_EQ(s.Position(kSuctionSlider), 0);
            EXPECT_EQ(s.Selection(kCutCombo), -1);
            s.Click(1);
        },
        1);
    EXPECT_EQ(result, 1);
    // Here OK follows Default, so the factory values do reach the caller.
    EXPECT_EQ(values.values[0], -5);
    EXPECT_EQ(values.values[4], 0);
    EXPECT_EQ(values.values[5], -1);
    // A media the table does not hold leaves the controls as they were.
    values = Values();
    Run(
        values,
        [](HeadlessSession& s) {
            s.Click(kDefaultButton);
            // Still the caller's own 10: when no record is found, Default does not clear the
            // controls.
            EXPECT_EQ(s.Text(kDensityEdit), "10");
            s.Click(1);
        },
        7);
    EXPECT_EQ(values.values[0], 10);
}

TEST_F(PaperConfiguration, SuctionPositionsOfFactoryBytes)
{
    // The scale runs backwards, from byte 4 at position 4 to byte 51 at position 0. Byte 0 does
    // not continue it and gives position 0 too.
    const std::array<std::pair<int16_t, int>, 6> cases{{{4, 4}, {6, 3}, {16, 2}, {26, 1}, {51, 0}, {0, 0}}};
    for (const auto& [byte, position] : cases) EXPECT_EQ(SuctionPosition(byte), position) << byte;
}

TEST_F(PaperConfiguration, ListIndexBeyondItsItemsComesBackAsMinusOne)
{
    PaperConfigValues values = Values();
    // The cut list has three items, so 9 selects nothing. OK reads the control and not the
    // original value, so the 9 is lost and -1 comes back.
    values.values[5] = 9;
    Run(values, [](HeadlessSession& s) {
        EXPECT_EQ(s.Selection(kCutCombo), -1);
        s.Click(1);
    });
    EXPECT_EQ(values.values[5], -1);
}

TEST_F(PaperConfiguration, MissingListLeavesItsComboEmpty)
{
    // This is the platen list. It has to be removed before the dialog opens, and the cut list is
    // checked to show that one missing file does not affect another.
    std::filesystem::remove(common_ / "STR" / "E" / "STR06122");
    PaperConfigValues values = Values();
    Run(values, [](HeadlessSession& s) {
        EXPECT_EQ(s.ItemCount(kPlatenCombo), 0);
        EXPECT_EQ(s.ItemCount(kCutCombo), 3);
        s.Click(1);
    });
    // With no items nothing can be selected, so the caller's platen value of 2 is replaced by -1.
    EXPECT_EQ(values.values[7], -1);
}

}  // namespace
