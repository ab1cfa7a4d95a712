#pragma once
// Registry helpers over the machine-wide store (every path relative to
// HKEY_LOCAL_MACHINE). Answers are the store's result codes (0 success).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

using RegResult = int32_t;

// An open key: the key's path in the machine store. Closing forgets it.
class RegKey {
public:
    RegKey() = default;
    bool IsOpen() const { return open_; }
    const std::string& path() const { return path_; }
    void Close()
    {
        open_ = false;
        path_.clear();
    }

private:
    friend RegResult CreateRegKey(std::string_view path, RegKey* out);
    friend RegResult OpenRegKey(std::string_view path, RegKey* out);
    std::string path_;
    bool open_ = false;
};

// Creates or opens the key; *out is set only on success.
RegResult CreateRegKey(std::string_view path, RegKey* out);
// Opens an existing key; *out is set only on success.
RegResult OpenRegKey(std::string_view path, RegKey* out);
void CloseRegKey(RegKey& key);

RegResult SetRegDword(const RegKey& key, std::string_view name, uint32_t value);
RegResult SetRegString(const RegKey& key, std::string_view name, std::string_view value);
// *out is the value, or defaultValue when the query fails (also for a value
// that is not a DWORD).
RegResult GetRegDword(const RegKey& key, std::string_view name, uint32_t* out, uint32_t defaultValue);
// dst receives the value (at most 260 bytes with its terminator, and never
// more than dst holds), "" for a value of length 0, or defaultValue when the
// query fails. A value that does not fit answers kRegMoreData and gives the
// default.
RegResult GetRegString(const RegKey& key, std::string_view name, std::span<char> dst, const char* defaultValue);
// Subkey `index` of the key; *nameSize is the room of name (null means 256)
// and receives the name's length. kRegMoreData when it does not fit.
RegResult EnumRegSubKey(const RegKey& key, int index, std::span<char> name, unsigned* nameSize);
// Deletes the key with all its subkeys; 0 when the key does not open.
RegResult DeleteRegKeyTree(std::string_view path);
