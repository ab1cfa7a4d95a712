#pragma once
// Presence tests of colour profiles and their LUT files, as the job trailer
// uses them to tell whether the settings it prints can take effect.
namespace vbhost {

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
