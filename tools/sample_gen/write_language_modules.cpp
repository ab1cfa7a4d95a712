// The language resource modules of the common folder ("LmHostE.vblang" and
// the other six languages): the numbered strings the back end and the
// settings dialogs show. No translation is at hand yet, so every language
// carries the English texts. Also the seed corpus of the module reader's
// fuzz target.
#include <string>
#include <vector>

#include "host/language_module.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

vbhost::LanguageStrings EnglishStrings()
{
    return {
        // Print Setting dialog.
        {801, "Print Setting"},
        {803, "Cancel"},
        {804, "Paper"},
        {805, "Print"},
        {813, "Copies:"},
        {10624, "Some settings conflict. Change the settings marked with the warning sign."},
        {10626, "Enter a number of copies from 1 to 999."},
        // The option the PPD loader adds to the paper-size group.
        {806, "User Defined Size"},
        {807, "UserDefined"},
        {808, "\n<</ImagingBBox null>> setpagedevice"},
        // Paper Configuration dialog.
        {1001, "Paper Configuration"},
        {1002, "OK"},
        {1003, "Cancel"},
        {1004, "Default"},
        {1005, "Color Density"},
        {1006, "%"},
        {1007, "Drying Time per Pass"},
        {1008, "(0.1 sec)"},
        {1009, "Paper Feed Adjustment"},
        {1010, "(0.01%)"},
        {1011, "Paper Thickness"},
        {1012, "(0.1 mm)"},
        {1013, "Paper Suction"},
        {1014, "Standard"},
        {1015, "Cut Method"},
        {1016, "Save"},
        {1017, "Load"},
        {1018, "Platen Gap"},
        {1019, "Feed Roller"},
        // Ink Information and Ink Setting dialogs.
        {1301, "Ink Combination"},
        {1305, "Ink combination:"},
        {1307, "The printer reported the ink combination it holds; it has been set."},
        {1308, "Choose the ink combination installed in the printer."},
    };
}

constexpr const char* kLanguageNames[vbhost::kLanguageModuleCount] = {
    "English", "French", "German", "Italian", "Japanese", "Portuguese", "Spanish",
};

void WriteLanguageModules(const SamplePrinter&, const SampleFolders& folders)
{
    const vbhost::LanguageStrings strings = EnglishStrings();
    for (int index = 0; index < vbhost::kLanguageModuleCount; ++index) {
        std::vector<std::string> comments{std::string("Language module: ") + kLanguageNames[index]};
        if (index != 0) comments.emplace_back("No translation is at hand: the English texts.");
        WriteSampleFile(folders.InCommon(vbhost::LanguageModuleFile(index)),
                        vbhost::WriteLanguageModule(strings, comments));
    }

    constexpr const char* kTarget = "language_module";
    auto seed = [&](const char* name, const std::string& text) {
        WriteFuzzSeed(folders, kTarget, name,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    const std::string sample = vbhost::WriteLanguageModule(strings);
    seed("sample", sample);
    seed("truncated", sample.substr(0, sample.size() / 2));
    seed("escapes", "VBLANG 1\r\n1 a\\\\b\\n\\t\\r\r\n2 \\x\n");
    seed("duplicate", "VBLANG 1\n5 one\n5 two\n");
    seed("no_signature", "1 text\n");
    seed("large_id", "VBLANG 1\n70000 big\n-1 negative\n");
    seed("long_text", "VBLANG 1\n9 " + std::string(5000, 'x') + "\n");
}

const SampleWriter registration{"language modules", &WriteLanguageModules};

}  // namespace
}  // namespace vbsample
