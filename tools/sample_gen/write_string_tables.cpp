// The string tables of the sample printer ("STR\STRnnnnn.bin" in the printer
// folder) and the language text files ("STR\<letter>\STRnnnnn" in the common
// folder, English texts for every language).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/quoted_string_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

using Strings = std::vector<std::string>;

std::string TablePath(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "STR\\STR%05d.bin", number);
    return name;
}

std::string LangTextPath(char letter, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "STR\\%c\\STR%05d", letter, number);
    return name;
}

void WriteStrings(const std::filesystem::path& path, const Strings& strings)
{
    std::filesystem::create_directories(path.parent_path());
    WriteQuotedStringTableFile(path, strings);
}

void WriteTable(const SampleFolders& folders, int number, const Strings& strings)
{
    WriteStrings(folders.InPrinter(TablePath(number)), strings);
}

template <typename Range>
Strings AsStrings(const Range& range)
{
    Strings out;
    for (const auto& s : range) out.emplace_back(s);
    return out;
}

// Groups whose keyword begins with these prefixes are not shown in the
// dialogs: the ink combination (set from the printer or the Ink Setting
// dialog) and the quality names, which replace the resolutions.
Strings HiddenKeywords() { return {"*Option_Installable", "*VN_Internal"}; }

// Model texts: 1 model name, 2 the job trailer's model text, 3 the second
// name, 4 the halftone data set of ink kind 0, 5-8 maker, device id, ink set
// and top resolution, 9 the halftone data set of ink kinds 1, 2 and 11.
Strings ModelTexts(const SamplePrinter& p)
{
    int top = 0;
    for (const auto& r : p.resolutions)
        for (const auto& m : p.media) top = std::max({top, PrintResolutionX(r, m), PrintResolutionY(r, m)});
    return {std::string(p.modelName),
            std::string(p.trailerModelText),
            std::string(p.secondName),
            std::string(p.halftoneDataSet),
            "VORNE",
            "LUMO4000",
            "CMYK",
            std::to_string(top) + " dpi",
            std::string(p.halftoneDataSetOther)};
}

Strings DriverTexts(const SamplePrinter& p)
{
    return {std::string(p.modelName) + " back end", "3.21", "Printer back end of the software RIP", "VORNE_BackEnd"};
}

Strings MediaNames(const SamplePrinter& p)
{
    Strings names;
    for (const auto& m : p.media) names.emplace_back(m.name);
    return names;
}

Strings MediaTexts(const SamplePrinter& p)
{
    Strings texts;
    for (const auto& m : p.media) texts.emplace_back(m.translation);
    return texts;
}

// Table 6001 (ink kind 0): the profile of media profile index n is string n.
Strings MediaProfilesKind0(const SamplePrinter& p)
{
    Strings names;
    for (const auto& m : p.media)
        if (m.profileFlags & 1) names.push_back(MediaProfileName(m, false));
    return names;
}

// Tables 6003 and 6011 (other ink kinds): string n of 6003 is a three-digit
// number into 6011, or "-" for a media without a profile.
void WriteMediaProfilesOther(const SampleFolders& folders, const SamplePrinter& p)
{
    Strings codes;
    Strings names;
    for (const auto& m : p.media) {
        if ((m.profileFlags & 2) == 0) continue;
        names.push_back(MediaProfileName(m, true));
        char code[8];
        std::snprintf(code, sizeof code, "%03d", static_cast<int>(names.size()));
        codes.emplace_back(code);
    }
    WriteTable(folders, 6003, codes);
    WriteTable(folders, 6011, names);
}

// Lists of the Paper Configuration dialog: string 1 the item count, then the
// items; item i is value i of the media adjustment.
Strings List(const Strings& items)
{
    Strings out{std::to_string(items.size())};
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

// Every language letter gets the lists; no translation is at hand, so all
// carry the English texts.
void WriteLanguageTexts(const SampleFolders& folders)
{
    for (const char letter : std::string_view("EFGIJPS")) {
        auto write = [&](int number, const Strings& items) {
            WriteStrings(folders.InCommon(LangTextPath(letter, number)), List(items));
        };
        write(6121, {"No Cut", "Single Cut", "Double Cut", "Perforated Cut"});
        write(6122, {"Narrow", "Standard", "Wide", "Widest"});
        write(6123, {"Standard Roller", "Soft Roller"});
    }
}

void WriteStringTables(const SamplePrinter& p, const SampleFolders& folders)
{
    WriteTable(folders, 1000, HiddenKeywords());
    WriteTable(folders, 4000, MediaNames(p));
    WriteTable(folders, 5000, ModelTexts(p));
    WriteTable(folders, 5001, DriverTexts(p));
    WriteTable(folders, 6000, AsStrings(p.cmykProfiles));
    WriteTable(folders, 6001, MediaProfilesKind0(p));
    WriteTable(folders, 6002, AsStrings(p.rgbProfiles));
    WriteMediaProfilesOther(folders, p);
    WriteTable(folders, 6111, AsStrings(p.printModes));
    WriteTable(folders, 6112, MediaTexts(p));
    WriteTable(folders, 21000, AsStrings(p.statusMessages));
    WriteLanguageTexts(folders);
}

const SampleWriter registration{"string tables", &WriteStringTables};

}  // namespace
}  // namespace vbsample
