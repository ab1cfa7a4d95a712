// The dialog model under the dialogs: notifications and their order, data
// exchange, focus and keys, and the number reading of the edits.
#include <gtest/gtest.h>

#include "platform/dialog/dialog_model.h"
#include "platform/dialog/dialog_runtime.h"
#include "platform/dialog/headless_driver.h"

#include <string>
#include <vector>

namespace {

using namespace vbdlg;

constexpr ControlTemplate kControls[] = {
    {1, ControlKind::DefaultPushButton, 10, 10, 50, 14, "OK", kTabStop},
    {2, ControlKind::PushButton, 70, 10, 50, 14, "Cancel", kTabStop},
    {10, ControlKind::Edit, 10, 30, 40, 12, "", kTabStop | kBorder},
    {11, ControlKind::UpDown, 50, 30, 10, 12, "", kSetBuddyInt | kAlignRight | kArrowKeys},
    {12, ControlKind::PushButton, 10, 50, 50, 14, "Off", kTabStop | kDisabled},
    {13, ControlKind::DropList, 70, 50, 50, 40, "", kTabStop},
};
constexpr DialogTemplate kTemplate{900, 130, 80, "Model", "Tahoma", 8, true, kControls};
const DialogTemplate* Find(int32_t id) { return id == 900 ? &kTemplate : nullptr; }
const ResourceTable kResources{&Find, nullptr};

// Logs every command it receives and exchanges one integer.
class LoggingDialog : public Dialog {
public:
    LoggingDialog() : Dialog(900, kResources) {}
    bool OnInitDialog() override
    {
        Dialog::OnInitDialog();
        ComboAdd(13, "a");
        ComboAdd(13, "b");
        UpDownSetRange(11, 10, 0);  // a range that runs downwards
        return true;
    }
    bool OnCommand(uint32_t wParam, intptr_t lParam) override
    {
        log.push_back(std::to_string(wParam & 0xFFFF) + ":" + std::to_string(wParam >> 16));
        return Dialog::OnCommand(wParam, lParam);
    }
    void DoDataExchange(DataExchange& dx) override { dx.Integer(10, number); }
    std::vector<std::string> log;
    int32_t number = 42;
};

TEST(DialogModel, NotificationsDataExchangeAndKeys)
{
    HeadlessDriver driver;
    ScopedView view(driver);
    LoggingDialog dialog;
    driver.Then([&](HeadlessSession& s) {
        EXPECT_EQ(s.Text(10), "42");
        EXPECT_EQ(s.FocusId(), 1);
        s.Type(10, "x7");  // not digits-only: the x stays
        s.Click(12);       // disabled: nothing
        s.Select(13, 1);   // the edit loses the focus first
        s.Click(1);        // "x7" is no integer: the exchange fails
        EXPECT_FALSE(s.Ended());
        EXPECT_EQ(s.FocusId(), 10);
        s.Key(kVkBack);  // the whole text was selected on focus
        EXPECT_EQ(s.Text(10), "");
        s.Type(10, "5");
        s.Key(kVkUp);  // the range runs from 10 down to 0: up is towards 0
        EXPECT_EQ(s.Text(10), "4");
        s.Focus(13);
        s.Enter();  // the default button
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.number, 4);
    const std::vector<std::string> expected{"10:512", "13:1", "1:0", "10:512", "1:0"};
    EXPECT_EQ(dialog.log, expected);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0], "Please enter an integer.");
}

TEST(DialogModel, NoViewNoTemplateMinusOne)
{
    HeadlessDriver driver;
    ScopedView view(driver);
    Dialog missing(901, kResources);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(driver.opened(), 0);
}

TEST(DialogModel, ParseDecimal)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"12", 12},
                          {"-12", -12},
                          {" +7x", 7},
                          {"", 0},
                          {"x", 0},
                          {"-", 0},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN},
                          {"1234567890123456789012", INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text, 19), c.value) << c.text;
    EXPECT_EQ(ParseDecimal("12345", 3), 123);
}

TEST(DialogModel, DialogUnitsToPixels)
{
    const BaseUnits units{7, 15};
    EXPECT_EQ(DuToPxX(4, units), 7);
    EXPECT_EQ(DuToPxX(100, units), 175);
    EXPECT_EQ(DuToPxY(8, units), 15);
    EXPECT_EQ(DuToPxY(404, units), 758);  // 757.5 rounds up
}

}  // namespace
