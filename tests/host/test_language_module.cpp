// Language resource modules: the file format, the choice of module from the
// locale, and the strings LoadLangString finds while a module is selected
// and after it is freed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/data_file_locator.h"
#include "host/language_module.h"
#include "platform/locale.h"
#include "support/test_paths.h"

namespace {

using vbhost::LanguageStrings;

// The span points into the string's own storage, so the string must outlive the call that reads
// it. The length comes from text.size(), which counts embedded NUL bytes; the NUL case below
// depends on that.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(LanguageModuleFormat, WriterAndReaderAgree)
{
    // Ids 0 and 65535 are the two ends of the id range, and id 0 carries an empty text. Entry 808
    // holds the characters that must be escaped to stay on one line: line feed, tab, backslash and
    // carriage return.
    const LanguageStrings strings{
        {0, ""}, {801, "Print Setting"}, {808, "\n<<>> set\tpage\\device\r"}, {65535, "last"}};
    const std::string text = vbhost::WriteLanguageModule(strings, std::vector<std::string>{"a comment"});
    EXPECT_EQ(text.substr(0, 12), "# a comment\n");
    EXPECT_NE(text.find("808 \\n<<>> set\\tpage\\\\device\\r\n"), std::string::npos);
    const auto read = vbhost::ReadLanguageModule(Bytes(text));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, strings);
}

TEST(LanguageModuleFormat, MalformedModules)
{
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The limits sit between neighbouring values: id 65535 passes in the test above and 65536
    // fails here; 4095 characters pass and 4096 fail. The NUL row needs an explicit length, since
    // a string built from the bare literal would end after "7 a" and lose the byte under test.
    const Case cases[] = {
        {"signature only", "VBLANG 1\n", true},
        {"comments and CR LF", "# x\r\n\r\nVBLANG 1\r\n7 seven\r\n", true},
        {"no signature", "7 seven\n", false},
        {"other version", "VBLANG 2\n7 seven\n", false},
        {"empty", "", false},
        {"duplicate", "VBLANG 1\n7 a\n7 b\n", false},
        {"no space", "VBLANG 1\n7\n", false},
        {"not a number", "VBLANG 1\nx7 a\n", false},
        {"negative", "VBLANG 1\n-7 a\n", false},
        {"too large", "VBLANG 1\n65536 a\n", false},
        {"unknown escape", "VBLANG 1\n7 a\\q\n", false},
        {"escape at the end", "VBLANG 1\n7 a\\\n", false},
        {"NUL byte", std::string("VBLANG 1\n7 a\0b\n", 16), false},
        {"longest text", "VBLANG 1\n7 " + std::string(4095, 'x') + "\n", true},
        {"text too long", "VBLANG 1\n7 " + std::string(4096, 'x') + "\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(vbhost::ReadLanguageModule(Bytes(c.text)).has_value(), c.valid) << c.name;
}

TEST(LanguageModuleChoice, PrimaryLanguageGivesTheModule)
{
    struct Case {
        const char* locale;
        const char* file;
    };
    // Territory and encoding do not matter: de_CH.UTF-8 and de_DE give the same module. Dutch and
    // the C locale have no module of their own here and fall back to LmHostE.
    const Case cases[] = {
        {"de_CH.UTF-8", "LmHostG.vblang"}, {"de_DE", "LmHostG.vblang"}, {"nl_NL.UTF-8", "LmHostE.vblang"},
        {"fr_CA", "LmHostF.vblang"},       {"it_IT", "LmHostI.vblang"}, {"ja_JP.UTF-8", "LmHostJ.vblang"},
        {"pt_BR", "LmHostP.vblang"},       {"es_MX", "LmHostS.vblang"}, {"C", "LmHostE.vblang"},
    };
    for (const Case& c : cases) {
        const int index = vbhost::LanguageModuleIndex(vbp::PrimaryLanguageFromLocaleName(c.locale));
        EXPECT_EQ(vbhost::LanguageModuleFile(index), c.file) << c.locale;
    }
    EXPECT_EQ(vbhost::LanguageModuleName(2), "LmHostG.dll");
}

class LanguageResources : public ::testing::Test {
protected:
    // The modules go into the folder used as the common root, while the printer folder stays
    // empty. Module 2 lacks id 900, so a lookup that fell through to module 0 would show as
    // "english only".
    void SetUp() override
    {
        std::filesystem::create_directories(temp_.path() / "printer");
        Write(0, {{806, "User size"}, {900, "english only"}});
        Write(2, {{806, "Benutzergröße"}});
        const std::string printer = (temp_.path() / "printer").string() + "/";
        const std::string common = temp_.path().string() + "/";
        CDataFileLocator().SetRoots(printer.c_str(), "/tmp/", "Vozo000.bin", common.c_str());
        vbhost::ResetLanguageResources();
    }
    // Roots, selected module and message box belong to the process, not to the fixture, so they
    // are undone here, before temp_ removes the folder they refer to.
    void TearDown() override
    {
        vbhost::FreeLanguageModule();
        vbhost::ResetLanguageResources();
        CDataFileLocator().ClearRoots();
        SetLangMessageBox(nullptr);
    }
    void Write(int index, const LanguageStrings& strings)
    {
        const std::string text = vbhost::WriteLanguageModule(strings);
        FILE* f = std::fopen((temp_.path() / vbhost::LanguageModuleFile(index)).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // LoadLangString answers 0 when it finds the id; other answers become "missing", so that a
    // test compares one string instead of a code and a buffer.
    std::string Lang(int id)
    {
        char text[64] = "";
        return LoadLangString(text, id) == 0 ? std::string(text) : std::string("missing");
    }
    vbtest::TempDir temp_;
};

TEST_F(LanguageResources, SelectedModuleThenTheModulesOwn)
{
    vbp::ScopedLocaleOverride swiss("de_CH.UTF-8");
    // Static, because the lambda below captures nothing and can reach only variables of static
    // storage.
    static std::string box;
    SetLangMessageBox([](const char* text) { box = text; });
    EXPECT_EQ(Lang(806), "Benutzergröße");  // the module's own: the system language's
    EXPECT_EQ(vbhost::SelectLanguageModule(), 1);
    EXPECT_EQ(vbhost::SelectedLanguageModule(), 2);
    EXPECT_EQ(Lang(806), "Benutzergröße");
    EXPECT_EQ(Lang(900), "missing");
    EXPECT_EQ(box, "Not Found String in Language DLL [ID:900]");
    EXPECT_EQ(vbhost::FreeLanguageModule(), 1);
    // A second free has nothing to release and answers 0, and the selected index goes back to -1.
    EXPECT_EQ(vbhost::FreeLanguageModule(), 0);
    EXPECT_EQ(vbhost::SelectedLanguageModule(), -1);
}

TEST_F(LanguageResources, MissingOrMalformedModuleLoadsNothing)
{
    vbp::ScopedLocaleOverride italian("it_IT");
    EXPECT_EQ(vbhost::SelectLanguageModule(), 0);  // no LmHostI
    EXPECT_EQ(vbhost::FreeLanguageModule(), 0);
    {
        // The signature is right, but \z is no known escape, so the whole file is refused and not
        // just its one entry.
        FILE* f = std::fopen((temp_.path() / vbhost::LanguageModuleFile(3)).c_str(), "wb");
        std::fputs("VBLANG 1\n806 a\\z\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(vbhost::SelectLanguageModule(), 0);
    EXPECT_EQ(Lang(806), "missing");
    vbp::ScopedLocaleOverride dutch("nl_NL");
    vbhost::ResetLanguageResources();
    EXPECT_EQ(vbhost::SelectLanguageModule(), 1);
    EXPECT_EQ(vbhost::SelectedLanguageModule(), 0);
    EXPECT_EQ(Lang(900), "english only");
}

}  // namespace
