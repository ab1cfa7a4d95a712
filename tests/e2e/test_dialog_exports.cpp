// The dialog exports of the started module with the sample printer's data:
// a start shows no missing language string, the Print Setting dialog shows
// the sample PPD's visible groups, and the Ink Setting dialog takes the ink
// combination a printer reports through its status channel.
#include <gtest/gtest.h>

#include "e2e_rig.h"

#include "dialogs/dialog_host_services.h"
#include "dialogs/ink_dialogs.h"
#include "host/ppd_option_table.h"
#include "host/registry_utilities.h"
#include "platform/dialog/dialog_runtime.h"
#include "platform/dialog/headless_driver.h"
#include "platform/locale.h"
#include "tools/vprinter/status_server.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using vbdlg::HeadlessSession;

std::optional<uint32_t> InkCombination()
{
    RegKey key;
    if (OpenRegKey(vbdialogs::kInkCombinationKey, &key) != 0) return std::nullopt;
    uint32_t value = 0;
    const bool found = GetRegDword(key, vbdialogs::kInkCombinationValue, &value, 0) == 0;
    CloseRegKey(key);
    return found ? std::optional<uint32_t>(value) : std::nullopt;
}

class DialogExports : public ::testing::Test {
protected:
    vbp::ScopedLocaleOverride english_{"en_GB.UTF-8"};
    e2e::HostEnvironment environment_{"127.0.0.1:9"};
    vbdlg::HeadlessDriver driver_;
    vbdlg::ScopedView view_{driver_};
};

TEST_F(DialogExports, StartShowsNoMissingLanguageString)
{
    e2e::Host host;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int answer = host.Start();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(err.find("Not Found String"), std::string::npos) << err;
    EXPECT_EQ(out.find("Not Found String"), std::string::npos) << out;
}

TEST_F(DialogExports, PrintSettingShowsTheSampleGroups)
{
    e2e::Host host;
    ASSERT_EQ(host.Start(), 0);
    auto table = std::make_unique<PrinterOptionInfo>();
    ASSERT_EQ(LoadPrinterOptionInfo(table.get()), 0);
    PrintSettingRecord record{};
    for (auto& w : record.options) w = 1;
    record.copies = 1;
    driver_.Then([](HeadlessSession& s) {
        // The ink and quality groups are hidden: paper size comes first.
        EXPECT_EQ(s.Text(3012), "Paper Size");
        EXPECT_EQ(s.Text(3013), "Paper Source");
        EXPECT_EQ(s.Text(3015), "Media Type");
        EXPECT_EQ(s.Text(3026), "Job Trailer");
        EXPECT_EQ(s.ItemCount(2000), 8);  // the added user size is not offered
        EXPECT_EQ(s.ItemText(2003, 0), "Draft");
        s.Select(2000, 7);  // A3
        s.Select(2001, 2);  // Manual Feed: the sample forbids A3 there
        EXPECT_EQ(s.ItemImage(2000, 7), 1);
        s.Click(1);
        EXPECT_FALSE(s.Ended());
        s.Select(2001, 1);
        s.Click(1);
    });
    EXPECT_EQ(CallPrinterSetting(&record, table.get()), 1);
    EXPECT_EQ(record.options[0], 8);
    EXPECT_EQ(record.options[1], 2);
    ASSERT_EQ(driver_.messages().size(), 1u);
    EXPECT_EQ(driver_.messages()[0], "Some settings conflict. Change the settings marked with the warning sign.");
}

TEST_F(DialogExports, InkSettingTakesThePrintersReport)
{
    vprinter::ScriptedState state;
    state.block = true;  // the block reply names the photo black ink: ink kind 0
    vprinter::StatusServer printer({state});
    ASSERT_TRUE(printer.Start(0));
    setenv("VB_STATUS_ENDPOINT", ("127.0.0.1:" + std::to_string(printer.port())).c_str(), 1);
    e2e::Host host;
    ASSERT_EQ(host.Start(), 0);
    auto table = std::make_unique<PrinterOptionInfo>();
    ASSERT_EQ(LoadPrinterOptionInfo(table.get()), 0);
    vbdialogs::StoreInkCombination(5);
    driver_.Then([](HeadlessSession& s) {
        EXPECT_EQ(InkCombination(), 0u);  // written as the dialog opened
        EXPECT_EQ(s.Text(vbdialogs::kInkExplanation),
                  "The printer reported the ink combination it holds; it has been set.");
        ASSERT_EQ(s.ItemCount(vbdialogs::kInkCombo), 1);
        EXPECT_EQ(s.ItemText(vbdialogs::kInkCombo, 0), "CMYK with Photo Black");
        vbdialogs::StoreInkCombination(9);
        s.Click(1);
    });
    EXPECT_EQ(CallInitPrinterOptionInfo(table.get()), 0);
    unsetenv("VB_STATUS_ENDPOINT");
    EXPECT_EQ(driver_.opened(), 1);
    EXPECT_GE(printer.requests(), 1);
    EXPECT_EQ(InkCombination(), 9u);  // OK wrote nothing more
}

TEST_F(DialogExports, InkSettingWithASilentPrinterLetsTheUserChoose)
{
    setenv("VB_STATUS_ENDPOINT", "127.0.0.1:1", 1);
    e2e::Host host;
    ASSERT_EQ(host.Start(), 0);
    auto table = std::make_unique<PrinterOptionInfo>();
    ASSERT_EQ(LoadPrinterOptionInfo(table.get()), 0);
    driver_.Then([](HeadlessSession& s) {
        EXPECT_EQ(s.Text(vbdialogs::kInkExplanation), "Choose the ink combination installed in the printer.");
        ASSERT_EQ(s.ItemCount(vbdialogs::kInkCombo), 2);
        s.Select(vbdialogs::kInkCombo, 1);
        s.Click(1);
    });
    EXPECT_EQ(CallInitPrinterOptionInfo(table.get()), 0);
    unsetenv("VB_STATUS_ENDPOINT");
    EXPECT_EQ(InkCombination(), 1u);
}

}  // namespace
