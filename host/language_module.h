#pragma once
// Language resource modules: the numbered strings the back end and the
// settings dialogs show, one data file per language in the common folder
// ("LmHostE.vblang" for English, and F, G, I, J, P, S). They are data, never
// code: a module is read, not loaded and run.
//
// File format (UTF-8 text, lines ended by LF or CR LF):
//   - lines that are empty or begin with '#' are comments;
//   - the first other line is the signature "VBLANG 1";
//   - every further line is one string: its number in decimal (0 to 65535),
//     one space, and the text, in which "\\" stands for a backslash, "\n"
//     for a line feed, "\t" for a tab and "\r" for a carriage return.
// A number given twice, a line without its space, any other backslash
// sequence, a NUL byte or a text of more than 4095 bytes makes the file
// malformed; a malformed module is not loaded.
//
// The module's resources: while a dialog export runs, the language module it
// selected; otherwise the module of the system's language, read on first use
// (its own strings, such as the name of the added paper size, come from it).
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vbhost {

inline constexpr int kLanguageModuleCount = 7;
inline constexpr std::size_t kMaxLanguageText = 4095;
inline constexpr std::string_view kLanguageModuleSignature = "VBLANG 1";
inline constexpr std::string_view kLanguageModuleExtension = ".vblang";

using LanguageStrings = std::map<int32_t, std::string>;

// Reads a module's bytes; nullopt when they are malformed.
std::optional<LanguageStrings> ReadLanguageModule(std::span<const uint8_t> data);
// The file text of the strings (comment lines first, one a line).
std::string WriteLanguageModule(const LanguageStrings& strings, std::span<const std::string> comments = {});

// Index of the module for a primary language id: 1 French (12), 2 German
// (7), 3 Italian (16), 4 Japanese (17), 5 Portuguese (22), 6 Spanish (10),
// 0 English for any other.
int LanguageModuleIndex(unsigned primaryLanguage);
// "LmHostE.dll" ... : the module names of the original system, by index.
std::string_view LanguageModuleName(int index);
// Our file name of a module: "LmHostE.vblang".
std::string LanguageModuleFile(int index);

// Reads module `index` from the common folder and makes it the current
// resource module: true when it loaded.
bool LoadLanguageModule(int index);
// The module of the system's default language: 1 when it loaded, else 0.
int SelectLanguageModule();
// Frees the selected module: 1, or 0 when none was loaded. The module's own
// resources (the system language's module) are current again.
int FreeLanguageModule();
// Index of the selected module, or -1 when none is selected.
int SelectedLanguageModule();

// String id of the current resource module, or null when it has none.
const char* CurrentResourceString(int32_t id);
// Forgets the module's own resources, so the next look-up reads them anew
// (the common folder or the language changed).
void ResetLanguageResources();

}  // namespace vbhost
