// Seeds of the job-settings fuzz target: settings texts as the host sends
// them for the sample printer (media, input slot, margin mode, profiles and
// the footer position), and the edge cases of the item forms.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

char ValueCharacter(int value) { return static_cast<char>(value < 10 ? '0' + value : 'a' + (value - 10)); }

// "Lv" for job parameter letter L set to value v.
std::string Item(char letter, int value) { return std::string{letter, ValueCharacter(value)}; }

void WritePageSetupSeeds(const SamplePrinter& p, const SampleFolders& folders)
{
    std::vector<std::string> texts;
    // One text a media of the sample printer: media index B, media group L,
    // every input slot, and the profile ids of the tables.
    for (std::size_t m = 0; m < p.media.size(); ++m) {
        const int slot = static_cast<int>(m % p.inputSlots.size());
        texts.push_back("12," + Item('A', slot == 2 ? 3 : slot) + "," + Item('B', static_cast<int>(m)) + "," +
                        Item('L', p.media[m].group) + "," +
                        Item('E', static_cast<int>(m % (p.rgbProfiles.size() + 1))) + "," +
                        Item('I', static_cast<int>(m % (p.cmykProfiles.size() + 1))) + "," +
                        Item('M', static_cast<int>(m % 4)) + "," + Item('U', static_cast<int>(m % 5)));
    }
    const std::vector<std::string_view> edges = {
        "A1,B2",
        "12,A1",
        "12,#1",
        "O0297",
        "Cz",
        "ABCD,E1",
        "a5,b6,c7,z9",
        "_1,0x,11",
        "A",
        "O12",
        ",,,,",
        "A1B2",
        "12,O12x4,A1",
        "0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,0x,ABCD,A1",
    };
    for (std::string_view e : edges) texts.emplace_back(e);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        WriteFuzzSeed(folders, "job_settings", "text_" + std::to_string(i),
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
    }
}

const SampleWriter registration{"page set-up seeds", &WritePageSetupSeeds};

}  // namespace
}  // namespace vbsample
