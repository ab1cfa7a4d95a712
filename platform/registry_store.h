#pragma once
// The machine-wide settings store (the part of the registry the system uses:
// HKEY_LOCAL_MACHINE only). Keys form a tree addressed by '\'-separated
// paths compared without regard to case; each key holds named DWORD and
// string values. The whole store lives in one file that is rewritten
// atomically on every change (temporary file, fsync, rename), so a crash
// leaves either the old or the new contents.
//
// Location: $VB_REGISTRY_FILE, else $XDG_DATA_HOME/vorne-backend/registry,
// else ~/.local/share/vorne-backend/registry.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vbp {

// Result codes with the values of the Win32 registry calls.
enum : int32_t {
    kRegSuccess = 0,
    kRegNotFound = 2,       // key or value missing
    kRegAccessDenied = 5,   // e.g. deleting a key that still has subkeys
    kRegInvalidHandle = 6,  // a closed or never opened key
    kRegWriteFault = 29,    // the store file could not be written
    kRegInvalidParameter = 87,
    kRegMoreData = 234,     // buffer too small
    kRegNoMoreItems = 259,  // enumeration past the last subkey
    kRegBadStore = 1009,    // the store file is malformed
    kRegKeyDeleted = 1018,  // the key was deleted while open
};

enum class RegType : uint32_t { String = 1, Dword = 4 };

struct RegValue {
    RegType type = RegType::String;
    uint32_t dword = 0;
    std::string text;  // for String
};

class RegistryStore {
public:
    // Loads the file when it exists (a missing file is an empty store).
    explicit RegistryStore(std::filesystem::path file);

    // The process-wide store at DefaultLocation(); when the location has
    // changed since the last call (tests set VB_REGISTRY_FILE), or another
    // process has replaced the file, the store is loaded afresh.
    static RegistryStore& Machine();
    static std::filesystem::path DefaultLocation();

    const std::filesystem::path& file() const { return file_; }
    // kRegSuccess, or kRegBadStore when the file existed but did not parse
    // (it is then moved aside, see AsideFile, and a new empty store starts)
    // or could not be read (the store is then empty and refuses changes, so
    // that the file is never replaced).
    int32_t LoadResult() const { return loadResult_; }
    // Where the last unparsable store file was moved: the store's name with
    // ".unreadable-" and the local time; empty when none was.
    const std::filesystem::path& AsideFile() const { return asideFile_; }

    bool KeyExists(std::string_view path) const;
    // Creates the key and its missing ancestors; kRegSuccess when it exists
    // afterwards.
    int32_t CreateKey(std::string_view path);
    int32_t SetDword(std::string_view key, std::string_view name, uint32_t value);
    int32_t SetString(std::string_view key, std::string_view name, std::string_view value);
    int32_t QueryValue(std::string_view key, std::string_view name, RegValue& out) const;
    // Name (in the case it was created with) of subkey `index` in name
    // order, or kRegNoMoreItems / kRegNotFound.
    int32_t EnumSubKey(std::string_view key, uint32_t index, std::string& name) const;
    // A key without subkeys; kRegAccessDenied when it has some.
    int32_t DeleteKey(std::string_view path);
    // The key with all its subkeys and values.
    int32_t DeleteTree(std::string_view path);

    // Loads the file again (after another process changed it).
    int32_t Reload();

    // Test hook: called after the temporary file is written and synced and
    // before it is renamed over the store; answering false abandons the
    // write as if the process had died there.
    using CommitHook = bool (*)(const std::filesystem::path& tempFile);
    void SetCommitHookForTests(CommitHook hook) { commitHook_ = hook; }

    struct KeyLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct Key {
        std::string name;  // as created
        std::map<std::string, RegValue, KeyLess> values;
        std::map<std::string, std::unique_ptr<Key>, KeyLess> subkeys;
    };

private:
    Key* Find(std::string_view path);
    const Key* Find(std::string_view path) const;
    int32_t Persist(const Key& root);
    template <class Change>
    int32_t ApplyAndPersist(Change&& change);

    // Identity of the file as last loaded or written (inode, size, time).
    struct FileStamp {
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp CurrentStamp() const;
    void SetAside();

    std::filesystem::path file_;
    FileStamp stamp_;
    std::unique_ptr<Key> root_;
    int32_t loadResult_ = kRegSuccess;
    bool writable_ = true;
    std::filesystem::path asideFile_;
    CommitHook commitHook_ = nullptr;
};

// Serialised form of a key tree; the reader answers nullptr for a
// malformed text. Kept public for the tests.
std::string RegistryStoreWrite(const RegistryStore::Key& root);
std::unique_ptr<RegistryStore::Key> RegistryStoreRead(std::string_view text);

}  // namespace vbp
