/*
 * Opens, reads, seeks and closes data files through platform handles, reads text lines, and
 * deletes files and folder trees. Opening and closing write entries to the access log while a
 * registry value switches it on; the value is looked up anew each time, so no state is cached
 * here. The caller owns the File object and passes it by reference to the other calls, which
 * report failure through their return values. Deleting a tree recurses between DeleteFolderTree
 * and DeleteFolderContents, so the path checks run again for each subfolder.
 */
#include "host/file_utilities.h"

#include <cstdio>
#include <string>

#include "host/registry_utilities.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace {

constexpr const char* kDebugKey = "Software\\VORNE\\Lumo Host\\Debug";

void LogEntry(const std::string& entry)
{
    if (FileAccessLogEnabled()) {
        AppendTextToFile(kFileAccessLogName, entry);
    }
}

// Fills the two "%s" marks from left to right. The format must hold both: with one missing, find
// gives npos and replace throws std::out_of_range.
std::string Format(const char* format, std::string_view a, std::string_view b)
{
    std::string out(format);
    out.replace(out.find("%s"), 2, a);
    out.replace(out.find("%s"), 2, b);
    return out;
}

std::string HandleText(const vbp::File& handle)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(handle.Descriptor()));
    return text;
}

void LogOpened(std::string_view path, const vbp::File& handle, const char* how)
{
    // Tested before the entry is built, so a disabled log costs no formatting. The append below is
    // direct because LogEntry would look up the registry a second time.
    if (!FileAccessLogEnabled()) {
        return;
    }
    // "%s(%x)\r\n%s\r\n"
    std::string entry(path);
    entry += "(" + HandleText(handle) + ")\r\n";
    entry += how;
    entry += "\r\n";
    AppendTextToFile(kFileAccessLogName, entry);
}

}  // namespace

bool FileAccessLogEnabled()
{
    RegKey key;
    if (OpenRegKey(kDebugKey, &key) != vbp::kRegSuccess) {
        return false;
    }
    // Starts at 0, so a lookup that leaves it untouched counts as switched off.
    uint32_t value = 0;
    GetRegDword(key, "FileAccess", &value, 0);
    CloseRegKey(key);
    return value != 0;
}

vbp::File OpenDataFile(std::string_view path)
{
    const std::optional<bool> readOnly = vbp::IsReadOnly(path);
    // When the attribute cannot be determined the file is treated as read-only, and no open for
    // writing is tried.
    if (!readOnly.has_value() || *readOnly) {
        vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
        if (file.IsOpen()) {
            LogOpened(path, file, "Open Read Only 1");
        } else {
            LogEntry(Format("%s\r\n%s\r\n", path, "Open Failed!!"));
        }
        return file;
    }
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::ReadWrite);
    if (file.IsOpen()) {
        LogOpened(path, file, "Open Read Write");
        return file;
    }
    // Second attempt, for a file not marked read-only that still refuses writing. The digit in the
    // log text tells this path from the first one.
    file = vbp::File::Open(path, vbp::OpenMode::Read);
    if (file.IsOpen()) {
        LogOpened(path, file, "Open Read Only 2");
    } else {
        LogEntry(Format("%s\r\n%s\r\n", path, "Open Failed!!"));
    }
    return file;
}

int ReadDataFile(int n, std::span<uint8_t> buffer, vbp::File& handle)
{
    // n is known to be positive before the cast to size_t; a negative n would otherwise become a
    // huge size.
    if (n <= 0 || !handle.IsOpen() || static_cast<size_t>(n) > buffer.size()) {
        return -1;
    }
    const int64_t got = handle.Read(buffer.first(static_cast<size_t>(n)));
    return got < 0 ? -1 : static_cast<int>(got);
}

uint32_t SeekDataFile(vbp::File& handle, int distance, int* high, int method)
{
    constexpr uint32_t kInvalid = 0xFFFFFFFFu;
    if (method < 0 || method > 2) {
        return kInvalid;
    }
    // With a high half the distance is its low half as an unsigned value;
    // without it, a signed 32-bit distance.
    int64_t offset = distance;
    if (high != nullptr) {
        // Going through uint32_t stops sign extension from overwriting the high half. With *high 0
        // and distance -1 the offset is 4294967295, while a null high makes it one byte back.
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                      static_cast<uint32_t>(distance));
    }
    const vbp::SeekFrom from = method == 0   ? vbp::SeekFrom::Begin
                               : method == 1 ? vbp::SeekFrom::Current
                                             : vbp::SeekFrom::End;
    const int64_t position = handle.Seek(offset, from);
    // On failure *high keeps the value the caller passed in.
    if (position < 0) {
        return kInvalid;
    }
    if (high != nullptr) {
        *high = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(position) >> 32));
    }
    return static_cast<uint32_t>(position);
}

void CloseDataFile(vbp::File& handle)
{
    if (!handle.IsOpen()) {
        return;
    }
    // Taken before Close, while the handle still has the descriptor that the log entry names.
    const std::string text = HandleText(handle);
    handle.Close();
    LogEntry("fHandle : (" + text + ") Close\r\n");
}

// Reads byte by byte up to a CR, a LF or size - 1 characters. From "ab\r\n" it returns "ab" and
// consumes all four bytes. An empty line gives an empty string; null means bad arguments or no
// byte left to read.
char* ReadDataLine(vbp::File& handle, char* buffer, int size)
{
    if (size <= 1 || buffer == nullptr || !handle.IsOpen()) {
        return nullptr;
    }
    int stored = 0;
    bool lineEnd = false;
    while (stored < size - 1) {
        uint8_t byte = 0;
        if (handle.Read({&byte, 1}) != 1) {
            break;
        }
        buffer[stored++] = static_cast<char>(byte);
        if (byte == '\r' || byte == '\n') {
            lineEnd = true;
            break;
        }
    }
    if (stored == 0) {
        return nullptr;
    }
    // A LF right after the line (CR LF, LF LF) or after a full buffer belongs
    // to this line; any other byte is left for the next call.
    uint8_t next = 0;
    if (handle.Read({&next, 1}) == 1 && next != '\n') {
        handle.Seek(-1, vbp::SeekFrom::Current);
    }
    // The line end is overwritten by the terminator. After a full buffer the terminator takes the
    // last place, which the loop limit keeps free.
    buffer[lineEnd ? stored - 1 : stored] = '\0';
    return buffer;
}

int DeleteDataFile(std::string_view path) { return vbp::DeleteFile(path) ? 0 : kFailedDeleteCode; }

namespace {
int DeleteFolderContents(const std::string& folder)
{
    const auto entries = vbp::ListFolder(folder);
    if (!entries) {
        return kFailedDeleteCode;
    }
    for (const vbp::FolderEntry& entry : *entries) {
        const std::string path = vbp::JoinPath(folder, entry.name);
        if (entry.kind == vbp::EntryKind::Folder) {
            // Folders whose name starts with a dot are not entered, which also covers "." and
            // "..". The name must not be empty, as front() requires.
            if (entry.name.front() != '.') {
                DeleteFolderTree(path, 0);
            }
            continue;
        }
        // Files, links and anything else are unlinked: a link goes, its
        // target stays.
        if (DeleteDataFile(path) != 0) {
            return kFailedDeleteCode;
        }
    }
    return 0;
}
}  // namespace

int DeleteFolderTree(std::string_view folder, int keepFolder)
{
    if (!vbp::IsSafeToEmpty(folder)) {
        return kFailedDeleteCode;
    }
    std::string native = vbp::NativePath(folder);
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();  // "x/" would resolve a link named x
    }
    // The folder itself must be a real folder, not a link to one.
    if (vbp::KindOf(native) != vbp::EntryKind::Folder) {
        return kFailedDeleteCode;
    }
    // The contents go first; if that fails, the folder itself stays.
    if (DeleteFolderContents(native) != 0) {
        return kFailedDeleteCode;
    }
    // keepFolder concerns the top folder alone, as the recursion passes 0 for subfolders.
    if (keepFolder == 0) {
        vbp::RemoveFolder(native);
    }
    return 0;
}

void AppendTextToFile(std::string_view path, std::string_view text)
{
    // Mode "a" creates a missing file and writes at the end, so earlier entries are kept.
    vbp::Stream stream = vbp::OpenStream(path, "a");
    if (!stream) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream.get());
}
