/*
 * Reads and writes the numbered language strings and answers look-ups from them. Up to two parsed
 * modules live in one static LanguageResources: the one a caller selected and the one for the
 * system's language, which is read when a look-up first needs it. The selected module wins for as
 * long as it is set. Strings are handed out as pointers into these tables, so a pointer must not
 * be used after its module is replaced, freed or reset.
 */
#include "host/language_module.h"

#include "host/data_file_locator.h"
#include "platform/files.h"
#include "platform/locale.h"

#include <array>
#include <charconv>

namespace vbhost {
namespace {

// The order must match the numbers LanguageModuleIndex answers, since the index is the only link
// between a language and its file.
constexpr std::array<std::string_view, kLanguageModuleCount> kModuleNames = {
    "LmHostE.dll", "LmHostF.dll", "LmHostG.dll", "LmHostI.dll", "LmHostJ.dll", "LmHostP.dll", "LmHostS.dll",
};

struct LoadedModule {
    std::string path;
    LanguageStrings strings;
};

struct LanguageResources {
    std::optional<LoadedModule> selected;
    int selectedIndex = -1;
    // The module's own resources; ownTried with an empty ownPath means the
    // module did not load for that path.
    std::optional<LoadedModule> own;
    // The path of the last attempt, whether it succeeded or not. It keeps a missing or malformed
    // file from being read again at each look-up.
    std::string ownTriedPath;
};

LanguageResources& Resources()
{
    static LanguageResources resources;
    return resources;
}

bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    // The limit applies to the decoded text, so an escape written with two characters counts as
    // one byte.
    return out.size() <= kMaxLanguageText;
}

// The inverse of Unescape. Line ends must be escaped because the reader splits the file at each
// line feed and drops a carriage return at the end of a line.
std::string Escape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string ModulePath(int index)
{
    const std::string& common = LocatorCommonRoot();
    if (common.empty()) return {};
    return common + "\\" + LanguageModuleFile(index);
}

std::optional<LoadedModule> ReadModuleFile(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    const auto bytes = vbp::ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    auto strings = ReadLanguageModule(*bytes);
    if (!strings) return std::nullopt;
    return LoadedModule{path, std::move(*strings)};
}

// Works out the path anew on each call, so a change of the common folder or the system language
// leads to a fresh read. With no common folder the path is empty, nothing is read and the answer
// is null.
const LoadedModule* OwnResources()
{
    LanguageResources& r = Resources();
    const std::string path = ModulePath(LanguageModuleIndex(vbp::SystemDefaultLanguage()));
    if (path != r.ownTriedPath) {
        r.ownTriedPath = path;
        r.own = ReadModuleFile(path);
    }
    return r.own ? &*r.own : nullptr;
}

}  // namespace

// Accepts a file as a whole or not at all: the first bad line discards the strings read so far.
std::optional<LanguageStrings> ReadLanguageModule(std::span<const uint8_t> data)
{
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    LanguageStrings strings;
    bool signed_ = false;
    std::size_t at = 0;
    std::string value;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // After a last line without a line feed this lands one past the end of the text, which
        // ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!signed_) {
            if (line != kLanguageModuleSignature) return std::nullopt;
            signed_ = true;
            continue;
        }
        const std::size_t space = line.find(' ');
        // Five digits are enough for 65535, so a space further along means a malformed number.
        // Only the first space separates: in "12  a" the text is " a" with its leading space.
        if (space == std::string_view::npos || space == 0 || space > 5) return std::nullopt;
        int32_t id = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + space, id);
        // from_chars stops at the first character that is no digit, so the pointer test rejects
        // "12x". It does accept a minus sign, hence the test for a negative number.
        if (ec != std::errc() || ptr != line.data() + space || id < 0 || id > 65535) return std::nullopt;
        if (!Unescape(line.substr(space + 1), value)) return std::nullopt;
        // Duplicates are judged by value, so "7 a" followed by "007 b" is malformed.
        if (!strings.emplace(id, value).second) return std::nullopt;
    }
    // A file that is empty or holds only comments fails here, while a signature without strings
    // gives a valid empty table.
    if (!signed_) return std::nullopt;
    return strings;
}

std::string WriteLanguageModule(const LanguageStrings& strings, std::span<const std::string> comments)
{
    std::string out;
    // Each comment must be a single line: a line break inside one would start a line without '#',
    // which the reader would take for the signature.
    for (const std::string& c : comments) out += "# " + c + "\n";
    out += kLanguageModuleSignature;
    out += '\n';
    for (const auto& [id, text] : strings) out += std::to_string(id) + " " + Escape(text) + "\n";
    return out;
}

int LanguageModuleIndex(unsigned primaryLanguage)
{
    switch (primaryLanguage) {
    case 12: return 1;
    case 7: return 2;
    case 16: return 3;
    case 17: return 4;
    case 22: return 5;
    case 10: return 6;
    default: return 0;
    }
}

std::string_view LanguageModuleName(int index)
{
    return index >= 0 && index < kLanguageModuleCount ? kModuleNames[static_cast<std::size_t>(index)] : "";
}

std::string LanguageModuleFile(int index)
{
    std::string_view name = LanguageModuleName(index);
    if (name.empty()) return {};
    name.remove_suffix(4);  // ".dll"
    return std::string(name) + std::string(kLanguageModuleExtension);
}

bool LoadLanguageModule(int index)
{
    if (index < 0 || index >= kLanguageModuleCount) return false;
    // The file is read into a local first, so a failed load leaves the earlier selection and its
    // index in place.
    auto module = ReadModuleFile(ModulePath(index));
    if (!module) return false;
    LanguageResources& r = Resources();
    r.selected = std::move(module);
    r.selectedIndex = index;
    return true;
}

int SelectLanguageModule() { return LoadLanguageModule(LanguageModuleIndex(vbp::SystemDefaultLanguage())) ? 1 : 0; }

int FreeLanguageModule()
{
    LanguageResources& r = Resources();
    if (!r.selected) return 0;
    r.selected.reset();
    r.selectedIndex = -1;
    return 1;
}

int SelectedLanguageModule() { return Resources().selectedIndex; }

const char* CurrentResourceString(int32_t id)
{
    LanguageResources& r = Resources();
    const LoadedModule* module = r.selected ? &*r.selected : OwnResources();
    if (module == nullptr) return nullptr;
    const auto found = module->strings.find(id);
    // A number the selected module lacks answers null; the system language's module is not
    // searched as a second choice.
    return found != module->strings.end() ? found->second.c_str() : nullptr;
}

void ResetLanguageResources()
{
    LanguageResources& r = Resources();
    r.own.reset();
    // Emptying the path as well is what forces the next read; with the old path kept, OwnResources
    // would take the reset module for a failed load. The selected module is not touched.
    r.ownTriedPath.clear();
}

}  // namespace vbhost
