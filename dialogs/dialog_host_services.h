#pragma once
// What the settings dialogs use of the host side: language strings, the ink
// kind of the job parameters, the factory media defaults, the printer's ink
// report and the "InkCombination" registry value.
#include <vorne_backend.h>

#include <cstdint>
#include <string>

namespace vbdialogs {

inline constexpr const char* kInkCombinationKey = "Software\\VORNE\\Lumo Host\\Printer";
inline constexpr const char* kInkCombinationValue = "InkCombination";

// Language string id through a buffer of `bufferBytes` (256 or 512): the
// text, or "" when the module lacks it (its message box is shown then).
std::string LangString(int id, int bufferBytes = 512);
// Job parameter 15 of bank 0, the ink kind.
int32_t InkKind();
// Byte k of the media's factory option record: 0, or the store's failure.
int16_t FactoryOptionByte(int mediaIndex, int k, int16_t* out);
// Asks the printer for its status; ink stays as it is when the module has
// no status parser.
void QueryPrinterInk(InkInfo& ink);
// Stores "InkCombination"; nothing when the key cannot be created.
void StoreInkCombination(uint32_t value);

// Translation text of option k of a group, bounded to the table: "" for k
// outside 0-49 or not below the group's option count.
std::string OptionTextBounded(const OptionGroup& group, int32_t k);
// A group's option count bounded to 0-50.
int BoundedOptionCount(const OptionGroup& group);

}  // namespace vbdialogs
