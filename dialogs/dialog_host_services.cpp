/*
 * Thin wrappers through which the ink and paper dialogs reach host state. They cache nothing
 * between calls, so a dialog sees the current value each time it asks.
 */
#include "dialogs/dialog_host_services.h"

#include "host/data_file_locator.h"
#include "host/job_parameter_store.h"
#include "host/module_state.h"
#include "host/registry_utilities.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vbdialogs {

std::string LangString(int id, int bufferBytes)
{
    // A look-up that fails leaves the buffer as it started: empty.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(bufferBytes, 1)), '\0');
    LoadLangString(buffer, id);
    return std::string(buffer.data());
}

int32_t InkKind()
{
    const auto info = std::make_unique<CPrinterInfo>();
    return info->GetParam(JobParam::InkKind, 0);
}

int16_t FactoryOptionByte(int mediaIndex, int k, int16_t* out)
{
    // The status is passed on as it comes, because OnDefault in the paper dialog uses it to skip a
    // value it could not read.
    const auto info = std::make_unique<CPrinterInfo>();
    return info->GetOptionByte(mediaIndex, k, out);
}

void QueryPrinterInk(InkInfo& ink)
{
    auto& parser = vbhost::Module().statusParser;
    if (parser) parser->QueryPrinterStatus(nullptr, &ink);
}

void StoreInkCombination(uint32_t value)
{
    RegKey key;
    if (CreateRegKey(kInkCombinationKey, &key) != 0) return;
    SetRegDword(key, kInkCombinationValue, value);
    CloseRegKey(key);
}

int BoundedOptionCount(const OptionGroup& group) { return std::clamp(group.optionCount, 0, VB_GROUP_OPTIONS); }

std::string OptionTextBounded(const OptionGroup& group, int32_t k)
{
    // The count is clamped before it is used: an optionCount of 60 counts as 50, so k = 50 gives
    // an empty string instead of a read past the table.
    if (k < 0 || k >= BoundedOptionCount(group)) return {};
    const char* text = group.options[k].text;
    // strnlen stops at the field's size, so a text that fills its field without a terminator stays
    // within it.
    return std::string(text, strnlen(text, sizeof group.options[k].text));
}

}  // namespace vbdialogs
