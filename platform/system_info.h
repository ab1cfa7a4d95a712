#pragma once
// Facts about the machine and the folders the system uses outside its data
// folders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vbp {

// Total physical memory in bytes (sysconf), or the override.
uint64_t TotalPhysicalMemory();

// Test hook: while alive, TotalPhysicalMemory() answers `bytes`.
class ScopedPhysicalMemoryOverride {
public:
    explicit ScopedPhysicalMemoryOverride(uint64_t bytes);
    ~ScopedPhysicalMemoryOverride();
    ScopedPhysicalMemoryOverride(const ScopedPhysicalMemoryOverride&) = delete;
    ScopedPhysicalMemoryOverride& operator=(const ScopedPhysicalMemoryOverride&) = delete;

private:
    std::optional<uint64_t> previous_;
};

// The user's data folder of this system: $XDG_DATA_HOME/vorne-backend, else
// ~/.local/share/vorne-backend (home from $HOME or the password database).
std::string UserDataFolder();

// The host's program folder, under which "SpoolDir" and "PreviewDir" lie:
// $VB_HOST_FOLDER, else UserDataFolder() + "/host". No trailing separator.
std::string HostProgramFolder();

// The system colour folder (ICC profiles installed for the whole system):
// $VB_COLOR_FOLDER, else UserDataFolder() + "/color". No trailing separator.
std::string SystemColorFolder();

// The system folder in which the status library lies: $VB_SYSTEM_FOLDER,
// else the library folder of dynamic_library.h.
std::string SystemFolder();

// False for a path that must never be emptied or removed: empty, or the
// root (also in forms like "//", "/./", "\").
bool IsSafeToEmpty(std::string_view path);

}  // namespace vbp
