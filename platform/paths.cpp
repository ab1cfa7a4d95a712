/*
 * Converts and splits paths by text alone, without looking at the disk, and accepts both
 * separators as input.
 */
#include "platform/paths.h"

#include <algorithm>

namespace vbp {

std::string NativePath(std::string_view systemPath)
{
    std::string out(systemPath);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view relative)
{
    std::string out = NativePath(folder);
    std::string rel = NativePath(relative);
    if (out.empty()) {
        return rel;
    }
    const bool folderEnds = out.back() == '/';
    const bool relStarts = !rel.empty() && rel.front() == '/';
    // "a/" with "/b" loses one separator and "a" with "b" gains one; both give "a/b". An empty
    // relative part leaves the folder as it is.
    if (folderEnds && relStarts) {
        out.pop_back();
    } else if (!folderEnds && !relStarts && !rel.empty()) {
        out.push_back('/');
    }
    out += rel;
    return out;
}

namespace {
size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }
}  // namespace

// The view points into path and lives no longer than its text; "a/" gives "".
std::string_view FileNameOf(std::string_view path)
{
    const size_t cut = LastSeparator(path);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view FolderOf(std::string_view path)
{
    const size_t cut = LastSeparator(path);
    return cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
}

}  // namespace vbp
