// "cROMs\PPDFile": the printer's PPD with the option groups a user of the
// sample printer sees, in the order the Print Setting dialog shows them, and
// the seed corpus of the PPD option-table fuzz target.
#include <string>
#include <vector>

#include "host/ppd_option_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Settings that reach the back end as job-settings items: a letter naming the
// job parameter (A = 0, B = 1, ...) and a value character.
std::string JobSetting(std::string_view items)
{
    // The items land inside a PostScript string, so they must not hold unbalanced parentheses or
    // backslashes. "F1" becomes <</VBJobSettings (F1)>> setpagedevice.
    return "<</VBJobSettings (" + std::string(items) + ")>> setpagedevice";
}

// One character a value: 9 gives "9", 10 gives "a" and 35 gives "z". The range is 0 to 35; nothing
// here checks it, and a larger value would yield a character past "z".
std::string ValueChar(int value)
{
    return std::string(1, static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10));
}

PpdGroupText Group(std::string keyword, std::string translation, int order)
{
    PpdGroupText g;
    g.keyword = std::move(keyword);
    g.translation = std::move(translation);
    g.orderDependency = order;
    return g;
}

// A group whose options set one job parameter to 0, 1, 2 ...
PpdGroupText SettingGroup(std::string keyword, std::string translation, int order, char letter,
                          std::vector<SampleChoice> choices)
{
    PpdGroupText g = Group(std::move(keyword), std::move(translation), order);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The position in the list is the value sent, so inserting or reordering choices changes
        // what existing options mean. The third choice of letter R, for example, sends "R2".
        g.options.push_back({std::string(choices[i].keyword), std::string(choices[i].translation),
                             JobSetting(std::string(1, letter) + ValueChar(static_cast<int>(i)))});
    }
    return g;
}

// A group whose first option is "None" and whose option k is profile k.
PpdGroupText ProfileGroup(std::string keyword, std::string translation, int order, char letter,
                          std::span<const std::string_view> profiles)
{
    PpdGroupText g = Group(std::move(keyword), std::move(translation), order);
    // Value 0 is taken by "None", which is why the profiles below are numbered from i + 1.
    g.options.push_back({"None", "None", JobSetting(std::string(1, letter) + "0")});
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        std::string name(profiles[i]);
        // Cuts at the first dot, so "a.b.icc" gives "a"; without a dot, find returns npos and the
        // whole name is kept. Profiles that differ only after the first dot would get the same
        // option keyword.
        std::string key = name.substr(0, name.find('.'));
        g.options.push_back({key, key, JobSetting(std::string(1, letter) + ValueChar(static_cast<int>(i + 1)))});
    }
    return g;
}

PpdGroupText InkGroup(const SamplePrinter& p)
{
    PpdGroupText g = Group("*Option1", "Ink Combination", 5);
    // Replaces the section that Group leaves at its default; no other group in the document does
    // so.
    g.section = "JCLSetup";
    for (std::size_t k = 0; k < p.inkCombinations.size(); ++k) {
        const auto& ink = p.inkCombinations[k];
        g.options.push_back(
            {std::string(ink.keyword), std::string(ink.translation), JobSetting("P" + ValueChar(static_cast<int>(k)))});
    }
    return g;
}

PpdGroupText PageSizeGroup(const SamplePrinter& p)
{
    PpdGroupText g = Group("*PageSize", "Paper Size", 10);
    for (const auto& size : p.paperSizes) {
        // An ImagingBBox of null tells PostScript that no bounding box is given for the page's
        // marks, so a box set earlier does not carry over to the new size.
        g.options.push_back({std::string(size.keyword), std::string(size.translation),
                             "<</PageSize [" + std::to_string(size.width) + " " + std::to_string(size.height) +
                                 "] /ImagingBBox null>> setpagedevice"});
    }
    return g;
}

// Sheets select media group 0, the roll media group 1 (job parameter 11);
// the values of InputSlot (job parameter 0) are 0, 1 and 3.
PpdGroupText InputSlotGroup(const SamplePrinter& p)
{
    // Indexed by slot position, not by slot value: position 2 sends A3. Slot and media group
    // travel in one string, so choosing a paper source sets both together.
    static constexpr const char* kItems[] = {"A0,L0", "A1,L1", "A3,L0"};
    PpdGroupText g = Group("*InputSlot", "Paper Source", 20);
    // The second bound matches the three entries of kItems; a fourth input slot would read past
    // the array, so it gets no option.
    for (std::size_t i = 0; i < p.inputSlots.size() && i < 3; ++i) {
        g.options.push_back(
            {std::string(p.inputSlots[i].keyword), std::string(p.inputSlots[i].translation), JobSetting(kItems[i])});
    }
    return g;
}

// One option a media name; the roll media share the names of their sheets.
PpdGroupText MediaTypeGroup(const SamplePrinter& p)
{
    PpdGroupText g = Group("*MediaType", "Media Type", 30);
    for (const auto& m : p.media) {
        // Without this skip, a roll media would add a second option with the keyword its sheet
        // already uses.
        if (m.group != 0) continue;
        g.options.push_back({std::string(m.name), std::string(m.translation),
                             "<</MediaType (" + std::string(m.name) + ")>> setpagedevice"});
    }
    return g;
}

// Shared by the resolution and quality groups, so that an entry sends the same PostScript
// whichever of the two the user picks from.
std::string ResolutionInvocation(const SampleResolution& r)
{
    return "<</HWResolution [" + std::to_string(r.x) + " " + std::to_string(r.y) + "]>> setpagedevice";
}

PpdGroupText ResolutionGroup(const SamplePrinter& p)
{
    PpdGroupText g = Group("*Resolution", "Print Quality", 40);
    for (const auto& r : p.resolutions) {
        g.options.push_back({std::string(r.keyword), std::string(r.translation), ResolutionInvocation(r)});
    }
    return g;
}

// The quality names that the dialogs show in place of the resolutions.
PpdGroupText QualityGroup(const SamplePrinter& p)
{
    PpdGroupText g = Group("*VNQuality", "Quality", 41);
    for (const auto& r : p.resolutions) {
        // Keeps the keyword of the matching resolution option and changes only the displayed text,
        // so a choice can be carried from one group to the other by keyword.
        g.options.push_back({std::string(r.keyword), std::string(r.quality), ResolutionInvocation(r)});
    }
    return g;
}

PpdGroupText ColorModelGroup()
{
    PpdGroupText g = Group("*ColorModel", "Color Mode", 50);
    g.options.push_back({"CMYK", "Color", "<</ProcessColorModel /DeviceCMYK>> setpagedevice"});
    g.options.push_back({"Gray", "Grayscale", "<</ProcessColorModel /DeviceGray>> setpagedevice"});
    return g;
}

// "Off" comes first because SettingGroup numbers by position: Off sends 0 and On sends 1.
std::vector<SampleChoice> OffOn() { return {{"Off", "Off"}, {"On", "On"}}; }

// Gathers the document in the order the groups are to appear. The order numbers rise along with
// the pushes, from 5 for the ink group to 160 for the job trailer, so a group inserted between two
// others needs a number between theirs.
PpdDocument SamplePpd(const SamplePrinter& p)
{
    PpdDocument doc;
    // The model name is placed between double quotes as it stands, so it must not contain a double
    // quote itself.
    doc.headerLines = {
        "*FormatVersion: \"4.3\"",
        "*FileVersion: \"1.0\"",
        "*LanguageVersion: English",
        "*LanguageEncoding: ISOLatin1",
        "*PCFileName: \"VBLUMO4.PPD\"",
        "*Manufacturer: \"VORNE\"",
        "*ModelName: \"" + std::string(p.modelName) + "\"",
        "*NickName: \"" + std::string(p.modelName) + "\"",
        "*ColorDevice: True",
        "*DefaultColorSpace: CMYK",
        "*% The option groups below are in the order of the Print Setting dialog.",
    };
    doc.groups.push_back(InkGroup(p));
    doc.groups.push_back(PageSizeGroup(p));
    doc.groups.push_back(InputSlotGroup(p));
    doc.groups.push_back(MediaTypeGroup(p));
    doc.groups.push_back(ResolutionGroup(p));
    doc.groups.push_back(QualityGroup(p));
    doc.groups.push_back(ColorModelGroup());
    // The list is reversed against OffOn: here On sends F0 and Off sends F1. Swapping in OffOn
    // would invert the setting.
    doc.groups.push_back(SettingGroup("*BiDirection", "Bi-Direction", 60, 'F', {{"On", "On"}, {"Off", "Off"}}));
    doc.groups.push_back(ProfileGroup("*CMYKSimulation", "CMYK Simulation", 70, 'I', p.cmykProfiles));
    doc.groups.push_back(SettingGroup("*PureBlack", "Pure Black", 80, 'S', OffOn()));
    doc.groups.push_back(ProfileGroup("*RGBSimulation", "RGB Simulation", 90, 'E', p.rgbProfiles));
    doc.groups.push_back(SettingGroup("*ColorIntent", "Color Intent", 100, 'R',
                                      {{"Perceptual", "Perceptual"},
                                       {"Saturation", "Saturation"},
                                       {"Relative", "Relative Colorimetric"},
                                       {"Absolute", "Absolute Colorimetric"}}));
    doc.groups.push_back(SettingGroup("*AutoTurn", "Auto Rotate", 110, 'T', OffOn()));
    doc.groups.push_back(SettingGroup("*AutoCut", "Auto Sheet Cut", 120, 'G', OffOn()));
    doc.groups.push_back(SettingGroup("*CutLine", "Draw Cut Line", 130, 'V', OffOn()));
    doc.groups.push_back(SettingGroup(
        "*NoMargin", "Borderless", 140, 'M',
        {{"Normal", "With Margins"}, {"Borderless", "Borderless"}, {"BorderlessWide", "Borderless (Extended)"}}));
    doc.groups.push_back(SettingGroup("*JobHold", "Job Hold", 150, 'X', OffOn()));
    doc.groups.push_back(SettingGroup("*JobTrailer", "Job Trailer", 160, 'U',
                                      {{"Off", "Off"}, {"Top", "Top of Page"}, {"Bottom", "Bottom of Page"}}));
    // Each entry pairs two options that exclude each other, spelled by keyword as in the groups
    // above. An entry states one direction; some pairs, such as F341 with 360x360dpi, are listed
    // both ways, others only once.
    doc.constraints = {
        {"*MediaType", "F341", "*Resolution", "360x360dpi"}, {"*Resolution", "360x360dpi", "*MediaType", "F341"},
        {"*MediaType", "G301", "*Resolution", "360x360dpi"}, {"*AutoCut", "On", "*InputSlot", "AutoSheet"},
        {"*NoMargin", "Borderless", "*MediaType", "P101"},   {"*Option1", "MatteBlack", "*MediaType", "G301"},
        {"*Option1", "MatteBlack", "*MediaType", "S311"},    {"*MediaType", "S311", "*Option1", "MatteBlack"},
        {"*PageSize", "A3", "*InputSlot", "Manual"},         {"*InputSlot", "Manual", "*PageSize", "A3"},
    };
    doc.productLines = {
        "*Product: \"(" + std::string(p.secondName) + ")\"",
        "*PSVersion: \"(3010) 0\"",
    };
    return doc;
}

// Seeds: the sample PPD and small texts for the parser's limits.
void WritePpdSeeds(const SampleFolders& folders, const std::string& sample)
{
    constexpr const char* kTarget = "ppd_option_table";
    // The span only views the text, without a copy. A literal passed in becomes a temporary string
    // that lives until the call ends, long enough for the write.
    auto seed = [&](const char* name, const std::string& text) {
        WriteFuzzSeed(folders, kTarget, name,
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    seed("sample", sample);
    seed("truncated", sample.substr(0, sample.size() / 3));
    // The text ends right after the closing keyword, without a line end, and the option's quoted
    // value starts on the line after its opening quote.
    seed("no_newline", "*OpenUI *PageSize/Paper Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
                       "*PageSize A4/A4: \"\n<</PageSize [595 842]>> setpagedevice\"\n*End\n*CloseUI: *PageSize");
    // Hex escapes in three states: complete pairs, a single digit between the brackets, and a lone
    // opening bracket as the very last character. The option's quote is also left open before the
    // end marker.
    seed("hex", "*OpenUI *Media/Paper<E3><E3>Type<E>: PickOne\n*OrderDependency: 1\n*Media A/<4>: \"\n*End\n"
                "*CloseUI: *Media\n<");
    // The group has no translation, its option line has neither a space nor a colon after the
    // keyword, and the closing line names no group.
    seed("no_separator", "*OpenUI *G: PickOne\n*OrderDependency: 1\n*Gx\n*End\n*CloseUI\n");
    // The quoted value never closes and no end marker follows, so the closing line may be taken as
    // part of the value.
    seed("unended", "*OpenUI *X: PickOne\n*OrderDependency: 1 x\n*X a: \"\nline\n*CloseUI: *X\n");

    // More groups than the table holds; the first with more options and
    // longer texts than it holds.
    PpdDocument many;
    // Group 0 gets an 80-character translation and 52 options; the other 26 get four characters
    // and one option each. The 300-character invocation belongs to option 0 of each group, not
    // just of the first. That makes 78 options in all.
    for (int g = 0; g < 27; ++g) {
        PpdGroupText group = Group("*G" + std::to_string(g), std::string(g == 0 ? 80 : 4, 'T'), g);
        const int options = g == 0 ? 52 : 1;
        for (int k = 0; k < options; ++k) {
            group.options.push_back({"O" + std::to_string(k) + std::string(70, 'k'), std::string(70, 't'),
                                     std::string(k == 0 ? 300 : 8, 'i')});
        }
        many.groups.push_back(group);
    }
    seed("limits", WritePpdText(many));
    seed("long_line", "*OpenUI *" + std::string(700, 'L') + ": PickOne\n");
}

void WritePpd(const SamplePrinter& p, const SampleFolders& folders)
{
    // The text is generated once and used twice, so the "sample" seed holds the same text as the
    // PPD written for the printer.
    const std::string text = WritePpdText(SamplePpd(p));
    WriteSampleFile(folders.InPrinter("cROMs\\PPDFile"), text);
    WritePpdSeeds(folders, text);
}

const SampleWriter registration{"PPD", &WritePpd};

}  // namespace
}  // namespace vbsample
