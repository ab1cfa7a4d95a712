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

// Names come from the string tables; one that could leave the profile
// folder is not looked up at all.
bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

bool Opens(const std::optional<std::string>& path)
{
    if (!path) return false;
    vbp::File file = vbp::File::Open(*path, vbp::OpenMode::Read);
    return file.IsOpen();
}

bool InFolder(int type, int useCommon, std::string_view name)
{
    const CDataFileLocator locator;
    return Opens(locator.MakePathWithName(type, useCommon, name));
}

}  // namespace

int CheckUseProfile(const char* name)
{
    if (name == nullptr) return -1;
    const std::string_view n(name);
    if (!IsPlainFileName(n)) return 0;
    for (const int useCommon : {1, 0}) {
        if (InFolder(kPathUserIccFolder, useCommon, n)) return 1;
        if (InFolder(kPathIccFolder, useCommon, n)) return 1;
    }
    return Opens(vbp::JoinPath(vbp::SystemColorFolder(), n)) ? 1 : 0;
}

int CheckUseLUT(const char* name)
{
    if (name == nullptr) return 0;
    const std::string_view n(name);
    if (!IsPlainFileName(n)) return 0;
    for (const int useCommon : {1, 0})
        if (InFolder(kPathLutFolder, useCommon, n)) return 1;
    return 0;
}

}  // namespace vbhost
