/*
 * Answers where the program's folders are and how much memory the machine has, and judges whether
 * a folder may be emptied. Folder lookups take an environment variable first and otherwise fall
 * back to a default, for the host and color folders one below the user data folder. The
 * environment is read again on each call, so nothing is cached, and the folders are only named
 * here, not created. The memory size comes from the system unless a scoped override is in force.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/paths.h"

namespace vbp {

namespace {
// Holds the override shared by TotalPhysicalMemory and ScopedPhysicalMemoryOverride; empty means
// the system is asked.
std::optional<uint64_t>& MemoryOverride()
{
    static std::optional<uint64_t> value;
    return value;
}

std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    return (value != nullptr) ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    std::string home = FromEnv("HOME");
    if (!home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r can return 0 with a null result when the user has no entry, so both are checked.
    // pw_dir points into `buffer`, and returning it as a string copies it before the buffer goes
    // away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return {};
}

std::string StripTrailingSeparators(std::string path)
{
    // Stopping at one character keeps the root "/" intact, while "/data//" becomes "/data".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

std::string SettingOr(const char* name, const char* sub)
{
    const std::string value = FromEnv(name);
    if (!value.empty()) {
        return StripTrailingSeparators(value);
    }
    return UserDataFolder() + "/" + sub;
}
}  // namespace

uint64_t TotalPhysicalMemory()
{
    if (MemoryOverride()) {
        return *MemoryOverride();
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 for a value it can't tell; callers then get 0 for "unknown".
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Remembers the override in force before it, so nested scopes restore correctly as long as they
// end in reverse order.
ScopedPhysicalMemoryOverride::ScopedPhysicalMemoryOverride(uint64_t bytes) : previous_(MemoryOverride())
{
    MemoryOverride() = bytes;
}

ScopedPhysicalMemoryOverride::~ScopedPhysicalMemoryOverride() { MemoryOverride() = previous_; }

std::string UserDataFolder()
{
    const std::string xdg = FromEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as XDG base directories must be absolute.
    if (!xdg.empty() && xdg.front() == '/') {
        return StripTrailingSeparators(xdg) + "/vorne-backend";
    }
    const std::string home = HomeFolder();
    if (!home.empty()) {
        return StripTrailingSeparators(home) + "/.local/share/vorne-backend";
    }
    // No home at all: a private folder below the temporary folder.
    return "/tmp/vorne-backend-" + std::to_string(::getuid());
}

std::string HostProgramFolder() { return SettingOr("VB_HOST_FOLDER", "host"); }

std::string SystemColorFolder() { return SettingOr("VB_COLOR_FOLDER", "color"); }

std::string SystemFolder()
{
    const std::string value = FromEnv("VB_SYSTEM_FOLDER");
    return value.empty() ? LibraryFolder() : StripTrailingSeparators(value);
}

bool IsSafeToEmpty(std::string_view path)
{
    const std::string native = NativePath(path);
    if (native.empty()) {
        return false;
    }
    // Lexically ("/a/..", "//", "/./") and through links: neither may end
    // at the root, and a relative path may not name the current folder.
    const std::filesystem::path normal = std::filesystem::path(native).lexically_normal();
    // "/a/.." normalises to "/" and "a/.." to ".", so both are refused here without touching the
    // disk.
    if (normal.empty() || normal == "." || normal == ".." || normal == normal.root_path()) {
        return false;
    }
    std::error_code ec;
    // Resolves links in the part of the path that exists, so a link pointing at "/" passes the
    // lexical test but is refused below. A path that can't be resolved is refused too.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(native, ec);
    if (ec) {
        return false;
    }
    return !(resolved.empty() || resolved == resolved.root_path());
}

}  // namespace vbp
