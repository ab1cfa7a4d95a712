// The Ink Setting dialog through CallInitPrinterOptionInfo (without a
// printer report; the reported case runs against the virtual printer in the
// end-to-end tests) and the launcher's decision.
#include "dialog_fixture.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/ink_dialogs.h"
#include "host/calibration.h"
#include "host/dialog_exports.h"
#include "host/module_state.h"
#include "host/registry_utilities.h"

namespace {

using dialogtest::DialogFixture;
using vbdlg::HeadlessSession;
using namespace vbdialogs;

// Adds a registry file of the test's own and the real dialog launcher to the printer fixture.
// GoogleTest makes a new fixture object for each test, so a stored ink choice does not carry over
// to the next one.
class InkSetting : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        setenv("VB_REGISTRY_FILE", (temp_.path() / "registry").c_str(), 1);
        vbhost::SetInkSettingLauncher(&vbhost::RunInkSettingDialog);
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp, with the base fixture last.
        vbhost::SetInkSettingLauncher(nullptr);
        unsetenv("VB_REGISTRY_FILE");
        DialogFixture::TearDown();
    }

    // Reads the stored choice back from the registry. A missing key and a missing value both give
    // nullopt, which keeps "nothing stored" distinct from a stored 0, the first ink.
    std::optional<uint32_t> InkCombination()
    {
        RegKey key;
        if (OpenRegKey(kInkCombinationKey, &key) != 0) return std::nullopt;
        uint32_t value = 0;
        const bool found = GetRegDword(key, kInkCombinationValue, &value, 0) == 0;
        CloseRegKey(key);
        return found ? std::optional<uint32_t>(value) : std::nullopt;
    }

    // The qualification is needed: this member hides the namespace function of the same name, and
    // a plain call would recurse without end.
    void StoreInkCombination(uint32_t value) { vbdialogs::StoreInkCombination(value); }
};

TEST_F(InkSetting, WithoutAReportTheUserChooses)
{
    // A value other than the expected first selection, so that a dialog starting from the stored
    // choice would be noticed.
    StoreInkCombination(2);
    driver_.Then([](HeadlessSession& s) {
        EXPECT_EQ(s.Caption(), "Ink Combination");
        EXPECT_EQ(s.Text(kInkLabel), "Ink:");
        EXPECT_EQ(s.Text(kInkExplanation), "Choose the ink.");
        ASSERT_EQ(s.ItemCount(kInkCombo), 3);
        EXPECT_EQ(s.ItemText(kInkCombo, 1), "MatteBlack text");
        EXPECT_EQ(s.Selection(kInkCombo), 0);  // whatever was stored before
        // "MatteBlack text" is the widest, 15 characters.
        EXPECT_EQ(s.Control(kInkCombo).droppedWidth, 15 * 6 + 12);
        s.Select(kInkCombo, 1);
        s.Click(1);
    });
    EXPECT_EQ(vbhost::InitPrinterOptionInfo(table_.get()), 0);
    EXPECT_EQ(InkCombination(), 1u);
    EXPECT_EQ(driver_.opened(), 1);
}

TEST_F(InkSetting, EscapeAndCancelDoNothing)
{
    driver_.Then([](HeadlessSession& s) {
        s.Escape();
        EXPECT_FALSE(s.Ended());
        s.Close();  // no close box
        EXPECT_FALSE(s.Ended());
        // Sends the cancel command directly, without a button or key.
        s.Command(2);
        EXPECT_FALSE(s.Ended());
        s.Select(kInkCombo, 2);
        s.Enter();  // the default button
        EXPECT_TRUE(s.Ended());
    });
    vbhost::InitPrinterOptionInfo(table_.get());
    EXPECT_EQ(InkCombination(), 2u);
}

TEST_F(InkSetting, OptionCountDecidesWhetherTheDialogOpens)
{
    struct Case {
        int32_t count;
        bool opens;
    };
    // With fewer than two options there is nothing to choose, so no dialog opens and 0 is stored.
    // With two, the script confirms the initial selection, which is 0 as well.
    for (const Case c : {Case{1, false}, Case{0, false}, Case{-4, false}, Case{2, true}}) {
        // Starting from 7 proves that the 0 found afterwards was written by this call.
        StoreInkCombination(7);
        table_->groups[0].optionCount = c.count;
        if (c.opens) driver_.Then([](HeadlessSession& s) { s.Click(1); });
        // The driver's counter runs on across the cases, so the difference is compared.
        const int opened = driver_.opened();
        EXPECT_EQ(vbhost::InitPrinterOptionInfo(table_.get()), 0);
        EXPECT_EQ(driver_.opened() - opened, c.opens ? 1 : 0) << c.count;
        EXPECT_EQ(InkCombination(), 0u) << c.count;
        EXPECT_EQ(driver_.unexpected(), 0);
    }
}

TEST_F(InkSetting, OptionCountBeyondTheTableIsBounded)
{
    // The count claims far more options than the group was given; the list has to stop at 50
    // items.
    table_->groups[0].optionCount = 5000;
    driver_.Then([](HeadlessSession& s) {
        EXPECT_EQ(s.ItemCount(kInkCombo), 50);
        s.Click(1);
    });
    vbhost::InitPrinterOptionInfo(table_.get());
}

TEST_F(InkSetting, ExportBeforeTheModuleStartsAnswersMinusOne)
{
    // The precondition of the whole test: the -1 below is the answer for a module without a back
    // end.
    ASSERT_FALSE(vbhost::Module().backEnd);
    EXPECT_EQ(CallInitPrinterOptionInfo(table_.get()), -1);
    EXPECT_EQ(driver_.opened(), 0);
    EXPECT_EQ(vbhost::SelectedLanguageModule(), -1);
    // Not even a default of 0 may be stored when the export refuses.
    EXPECT_FALSE(InkCombination().has_value());
}

TEST_F(InkSetting, InkNameIsCutTo255Characters)
{
    CInkInformationDialog dialog(nullptr);
    // 300 characters go in and the first limit reached is 255, so 45 are dropped.
    dialog.SetInkName(std::string(300, 'k'));
    EXPECT_EQ(dialog.inkName().size(), 255u);
}

}  // namespace
