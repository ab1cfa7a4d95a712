/*
 * Gives access to the machine-wide registry store through key objects that hold only a path. A key
 * is filled by CreateRegKey or OpenRegKey, and each later call passes its path to the store again,
 * so closing a key releases nothing in the store. A key that is not open answers
 * kRegInvalidHandle, and the two getters then still hand out their default. DeleteRegKeyTree
 * builds on the open, enumerate and close helpers.
 */
#include "host/registry_utilities.h"

#include "host/text_utilities.h"

namespace {
vbp::RegistryStore& Store() { return vbp::RegistryStore::Machine(); }

// Longest string value the helpers read, terminator included.
constexpr size_t kMaxRegString = 260;
}  // namespace

RegResult CreateRegKey(std::string_view path, RegKey* out)
{
    const RegResult rc = Store().CreateKey(path);
    if (rc == vbp::kRegSuccess && out != nullptr) {
        out->path_ = std::string(path);
        out->open_ = true;
    }
    return rc;
}

RegResult OpenRegKey(std::string_view path, RegKey* out)
{
    if (!Store().KeyExists(path)) {
        return vbp::kRegNotFound;
    }
    // With a null out the call is a plain existence test.
    if (out != nullptr) {
        out->path_ = std::string(path);
        out->open_ = true;
    }
    return vbp::kRegSuccess;
}

void CloseRegKey(RegKey& key) { key.Close(); }

RegResult SetRegDword(const RegKey& key, std::string_view name, uint32_t value)
{
    if (!key.IsOpen()) {
        return vbp::kRegInvalidHandle;
    }
    return Store().SetDword(key.path(), name, value);
}

RegResult SetRegString(const RegKey& key, std::string_view name, std::string_view value)
{
    if (!key.IsOpen()) {
        return vbp::kRegInvalidHandle;
    }
    return Store().SetString(key.path(), name, value);
}

RegResult GetRegDword(const RegKey& key, std::string_view name, uint32_t* out, uint32_t defaultValue)
{
    vbp::RegValue value;
    RegResult rc = key.IsOpen() ? Store().QueryValue(key.path(), name, value) : vbp::kRegInvalidHandle;
    if (rc == vbp::kRegSuccess && value.type != vbp::RegType::Dword) {
        rc = vbp::kRegMoreData;  // a string where 4 bytes were asked for
    }
    if (out != nullptr) {
        *out = rc == vbp::kRegSuccess ? value.dword : defaultValue;
    }
    return rc;
}

RegResult GetRegString(const RegKey& key, std::string_view name, std::span<char> dst, const char* defaultValue)
{
    vbp::RegValue value;
    RegResult rc = key.IsOpen() ? Store().QueryValue(key.path(), name, value) : vbp::kRegInvalidHandle;
    if (rc == vbp::kRegSuccess && value.type != vbp::RegType::String) {
        rc = vbp::kRegInvalidParameter;
    }
    // With a 300-byte dst room is 260, so 259 characters fit with their terminator and 260 answer
    // kRegMoreData. An empty dst fits nothing, not even an empty value.
    const size_t room = dst.size() < kMaxRegString ? dst.size() : kMaxRegString;
    if (rc == vbp::kRegSuccess && value.text.size() >= room) {
        rc = vbp::kRegMoreData;
    }
    if (rc == vbp::kRegSuccess) {
        CopyBounded(dst, value.text);
    } else {
        CopyBounded(dst, defaultValue == nullptr ? "" : defaultValue);
    }
    return rc;
}

RegResult EnumRegSubKey(const RegKey& key, int index, std::span<char> name, unsigned* nameSize)
{
    if (!key.IsOpen()) {
        return vbp::kRegInvalidHandle;
    }
    // Stopped here because the cast below would turn a negative index into a very large one.
    if (index < 0) {
        return vbp::kRegNoMoreItems;
    }
    std::string found;
    const RegResult rc = Store().EnumSubKey(key.path(), static_cast<uint32_t>(index), found);
    if (rc != vbp::kRegSuccess) {
        return rc;
    }
    // The smaller of the room the caller states and the real size of name counts. A name of 5
    // characters needs a room of 6, for the terminator.
    size_t room = nameSize == nullptr ? 256 : *nameSize;
    room = room < name.size() ? room : name.size();
    if (found.size() >= room) {
        return vbp::kRegMoreData;
    }
    CopyBounded(name, found);
    if (nameSize != nullptr) {
        *nameSize = static_cast<unsigned>(found.size());
    }
    return vbp::kRegSuccess;
}

RegResult DeleteRegKeyTree(std::string_view path)
{
    RegKey key;
    if (OpenRegKey(path, &key) != vbp::kRegSuccess) {
        return vbp::kRegSuccess;
    }
    // Subkey 0 is deleted until none is left (each deletion moves the next
    // one to index 0).
    char child[256];
    for (;;) {
        // Set again in each round, because EnumRegSubKey overwrites it with the length of the name
        // found, which would shrink the room for the next name.
        unsigned size = sizeof child;
        if (EnumRegSubKey(key, 0, child, &size) != vbp::kRegSuccess) {
            break;
        }
        std::string childPath(path);
        childPath += '\\';
        childPath += child;
        // The recursion answers success for a key that does not open, so a listed child that its
        // path does not reach would come back as subkey 0 forever.
        if (!Store().KeyExists(childPath)) {
            break;
        }
        // The child's own subkeys go first. The answer is not used, since the existence test below
        // decides whether to go on.
        DeleteRegKeyTree(childPath);
        if (Store().KeyExists(childPath)) {
            break;  // could not be deleted: stop rather than loop
        }
    }
    CloseRegKey(key);
    return Store().DeleteKey(path);
}
