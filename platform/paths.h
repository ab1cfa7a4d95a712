#pragma once
// The system names its data files with relative paths in its own form
// ("cROMs\MediaInfo", "STR\E\STR06121"). These helpers turn such paths into
// the paths of this machine.
#include <string>
#include <string_view>

namespace vbp {

// Maps every '\' to '/'; nothing else changes.
std::string NativePath(std::string_view systemPath);

// folder + "/" + relative (relative mapped to native form); no separator is
// doubled, an empty folder gives the relative path alone.
std::string JoinPath(std::string_view folder, std::string_view relative);

// Last component of a path in either form (text after the last '/' or '\').
std::string_view FileNameOf(std::string_view path);

// Everything before the last component, without its trailing separator
// ("" when the path has no separator).
std::string_view FolderOf(std::string_view path);

}  // namespace vbp
