/*
 * Builds a throwaway printer installation in a temporary directory and lets tests run the settings
 * dialogs against it without a window. SetUp passes TestPpd to Build, which writes the data files,
 * points the file locator at them and parses the same PPD text into table_. A test then queues a
 * script on driver_ and calls a dialog's entry point. The locator roots, the language module and
 * the hidden keywords outlive the fixture object, so TearDown resets them; a derived fixture that
 * overrides SetUp or TearDown has to call the base version too.
 */
#pragma once
// A small printer of the tests' own for the settings dialogs: a printer
// folder with a PPD and the hidden-keyword table, a common folder with a
// language module and the Paper Configuration lists, the option table the
// host would pass, and the headless driver in place of a window.
#include <vorne_backend.h>

#include "host/data_file_locator.h"
#include "host/job_parameter_store.h"
#include "host/language_module.h"
#include "host/ppd_option_table.h"
#include "host/quoted_string_table.h"
#include "platform/dialog/dialog_runtime.h"
#include "platform/dialog/headless_driver.h"
#include "platform/locale.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialogtest {

// The language strings of the fixture's module.
inline vbhost::LanguageStrings TestStrings()
{
    // Tests compare captions and labels with these texts literally, so changing one here means
    // changing the expectations too. 806 to 808 also have to agree with the custom texts Build
    // passes to ParsePpdOptionTable.
    return {
        {801, "Print Setting"},
        {803, "Cancel"},
        {804, "Paper"},
        {805, "Print"},
        {806, "Custom"},
        {807, "Custom"},
        {808, "\ncustom"},
        {813, "Copies:"},
        {10624, "Settings conflict."},
        {10626, "Copies must be 1 to 999."},
        {1001, "Paper Configuration"},
        {1002, "OK"},
        {1003, "Cancel"},
        {1004, "Default"},
        {1005, "Density"},
        {1006, "%"},
        {1007, "Drying"},
        {1008, "(0.1sec)"},
        {1009, "Feed"},
        {1010, "(0.01%)"},
        {1011, "Thickness"},
        {1012, "(0.1mm)"},
        {1013, "Suction"},
        {1014, "Standard"},
        {1015, "Cut"},
        {1018, "Platen"},
        {1019, "Roller"},
        {1301, "Ink Combination"},
        {1305, "Ink:"},
        {1307, "Reported by the printer."},
        {1308, "Choose the ink."},
    };
}

// Derives each option's display text from its keyword: "MatteBlack" is shown as "MatteBlack text",
// which is what tests read back from a combo.
inline PpdGroupText Group(std::string keyword, std::string text, std::vector<std::string> options)
{
    PpdGroupText g;
    g.keyword = std::move(keyword);
    g.translation = std::move(text);
    for (const std::string& o : options) g.options.push_back({o, o + " text", "inv"});
    return g;
}

// The fixture's PPD: the hidden ink group "*Option1" first, then sixteen
// visible groups (paper size, paper source, media type, resolution, a group
// whose keyword begins with the media type's, then eleven plain ones), and
// a hidden "*VNSecret" group.
inline PpdDocument TestPpd()
{
    PpdDocument doc;
    // Has to stay first: the ink tests reach this group as table_->groups[0].
    doc.groups.push_back(Group("*Option1", "Ink", {"PhotoBlack", "MatteBlack", "LightInk"}));
    doc.groups.push_back(Group("*PageSize", "Paper Size", {"A4", "Letter", "A3"}));
    doc.groups.push_back(Group("*InputSlot", "Paper Source", {"Auto", "Roll", "Manual"}));
    doc.groups.push_back(Group("*MediaType", "Media Type", {"P101", "G301", "S311"}));
    doc.groups.push_back(Group("*Resolution", "Resolution", {"360dpi", "720dpi"}));
    doc.groups.push_back(Group("*MediaTypeEx", "Media Extra", {"P101", "G301"}));
    // Numbers 5 to 15 continue the count of the five named visible groups, so "*Plain5" is visible
    // group 5 and the total is sixteen.
    for (int g = 5; g < 16; ++g)
        doc.groups.push_back(Group("*Plain" + std::to_string(g), "Plain " + std::to_string(g), {"Off", "On"}));
    doc.groups.push_back(Group("*VNSecret", "Secret", {"x", "y"}));
    doc.headerLines = {"*FormatVersion: \"4.3\"", "*UIConstraints: *PageSize *InputSlot"};
    // The ink option appears as the first key in some lines and as the second in another, so both
    // directions of a match are covered. "*MediaTypeEx" starts with "*MediaType" and catches a
    // comparison by prefix.
    doc.constraints = {
        {"*PageSize", "A3", "*InputSlot", "Manual"},
        {"*Option1", "MatteBlack", "*MediaType", "G301"},
        {"*Option1", "MatteBlack", "*InputSlot", "Roll"},
        {"*MediaType", "S311", "*Option1", "MatteBlack"},
        {"*MediaTypeEx", "G301", "*InputSlot", "Roll"},
        {"*MediaType", "P101", "*InputSlot", "Roll"},
        {"*VNSecret", "x", "*PageSize", "A4"},
    };
    // Kept apart from the constraints above: the constraint tests expect Letter with Roll to carry
    // no mark.
    doc.productLines = {"*UIConstraints: *PageSize Letter *InputSlot Roll"};
    return doc;
}

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override { Build(TestPpd()); }
    // Runs before the members are destroyed, so the roots are cleared while the temporary
    // directory still exists.
    void TearDown() override
    {
        vbhost::FreeLanguageModule();
        vbhost::ResetLanguageResources();
        ClearHiddenKeywords();
        CDataFileLocator().ClearRoots();
    }

    void Build(const PpdDocument& doc)
    {
        namespace fs = std::filesystem;
        printer_ = temp_.path() / "printer";
        common_ = temp_.path() / "common";
        fs::create_directories(printer_ / "cROMs");
        fs::create_directories(printer_ / "STR");
        fs::create_directories(common_ / "STR" / "E");
        // One text serves both the file and the option table, so the two cannot disagree.
        ppdText_ = WritePpdText(doc);
        WriteFile(printer_ / "cROMs" / "PPDFile", ppdText_);
        const std::vector<std::string> hidden{"*Option_ink", "*VN_quality"};
        WriteQuotedStringTableFile(printer_ / "STR" / "STR01000.bin", hidden);
        WriteFile(common_ / vbhost::LanguageModuleFile(0), vbhost::WriteLanguageModule(TestStrings()));
        // Puts the item count in front of the items, so three cut methods are written as "3", "No
        // Cut", "Single Cut", "Double Cut". The single "0" in the name suits four-digit numbers:
        // 6121 gives STR06121.
        auto list = [&](int number, std::vector<std::string> items) {
            items.insert(items.begin(), std::to_string(items.size()));
            WriteQuotedStringTableFile(common_ / "STR" / "E" / ("STR0" + std::to_string(number)), items);
        };
        list(6121, {"No Cut", "Single Cut", "Double Cut"});
        list(6122, {"Narrow", "Standard", "Wide"});
        list(6123, {"Standard Roller", "Soft Roller"});
        const std::string p = printer_.string() + "/";
        const std::string c = common_.string() + "/";
        CDataFileLocator().SetRoots(p.c_str(), "/tmp/", "Vozo000.bin", c.c_str());
        // Follows SetRoots, so that language resources start over with this fixture's folders in
        // place.
        vbhost::ResetLanguageResources();
        // The store's banks, so that the ink kind can be set.
        store_->Init(kJobParamBankBytes, 0);
        ParsePpdOptionTable(ppdText_, *table_, "Custom", "Custom", "\ncustom");
    }

    // Returns void because ASSERT_NE can only be used in such a function. A failed open ends this
    // function but not Build, which carries on with the file missing.
    static void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    void SetInkKind(int32_t kind) { store_->SetParam(kind, JobParam::InkKind, 0); }

    vbp::ScopedLocaleOverride english_{"en_US.UTF-8"};
    vbtest::TempDir temp_;
    std::filesystem::path printer_, common_;
    std::string ppdText_;
    std::unique_ptr<CPrinterInfo> store_ = std::make_unique<CPrinterInfo>();
    std::unique_ptr<PrinterOptionInfo> table_ = std::make_unique<PrinterOptionInfo>();
    // Declared before view_, which refers to it: members are destroyed in reverse order, so the
    // view goes first.
    vbdlg::HeadlessDriver driver_;
    vbdlg::ScopedView view_{driver_};
};

}  // namespace dialogtest
