/*
 * Finds colour profiles and LUT files by trying to open them in one candidate folder after
 * another, so a file that is present but cannot be read counts as absent. Both searches first put
 * the name through IsPlainFileName and then stop at the first place that opens. No result is kept,
 * so each call asks the file system again.
 */
#include "host/profile_search.h"

#include "host/data_file_locator.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"

#include <optional>
#include <string>
#include <string_view>

namespace vbhost {
namespace {

bool Opens(const std::string& path)
{
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
    return file.IsOpen();
}

}  // namespace

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<std::string> FindProfilePath(std::string_view name, std::string* lastTried)
{
    if (!IsPlainFileName(name)) return std::nullopt;
    const CDataFileLocator locator;
    std::optional<std::string> found;
    // A place that is nullopt is skipped without touching lastTried, which therefore keeps the
    // last path that was really tried.
    auto tryPlace = [&](std::optional<std::string> place) {
        if (!place) return false;
        if (lastTried != nullptr) *lastTried = *place;
        if (!Opens(*place)) return false;
        found = std::move(place);
        return true;
    };
    for (const int useCommon : {1, 0})
        for (const int type : {kPathUserIccFolder, kPathIccFolder})
            if (tryPlace(locator.MakePathWithName(type, useCommon, name))) return found;
    // The answer can be dropped here: found stays nullopt when this last place fails too.
    tryPlace(vbp::JoinPath(vbp::SystemColorFolder(), name));
    return found;
}

int CheckUseProfile(const char* name)
{
    if (name == nullptr) return -1;
    return FindProfilePath(name) ? 1 : 0;
}

int CheckUseLUT(const char* name)
{
    if (name == nullptr) return 0;
    const std::string_view n(name);
    if (!IsPlainFileName(n)) return 0;
    const CDataFileLocator locator;
    for (const int useCommon : {1, 0}) {
        const auto place = locator.MakePathWithName(kPathLutFolder, useCommon, n);
        if (place && Opens(*place)) return 1;
    }
    return 0;
}

}  // namespace vbhost
