#pragma once
// Presence tests of colour profiles and their LUT files, as the job trailer
// uses them to tell whether the settings it prints can take effect.
#include <optional>
#include <string>
#include <string_view>

namespace vbhost {

// False for a name that could leave the folder it is looked up in: empty,
// "." or "..", or holding a path separator. Names come from the string
// tables, which are data.
bool IsPlainFileName(std::string_view name);

// The first place the profile opens for reading, in the order of
// CheckUseProfile; nullopt when none (lastTried, when given, then holds the
// last place tried) or for a name that is not a plain file name.
std::optional<std::string> FindProfilePath(std::string_view name, std::string* lastTried = nullptr);

// 1 when the ICC profile name exists in one of the profile folders (the
// user and the shipped profile folders of the common and then the printer
// folder, then the system colour folder), 0 when not, -1 for a null name.
// A name that is not a plain file name (empty, with a path separator, or
// "." / "..") is never looked up and answers 0.
int CheckUseProfile(const char* name);

// 1 when "Color\lut\" + name exists under the common or the printer folder,
// 0 when not (also for a null or non-plain name).
int CheckUseLUT(const char* name);

}  // namespace vbhost
