#pragma once
// Files and folders. Every path may be given in the system's form ('\'
// separators); it is mapped to the native form before use.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbp {

enum class OpenMode {
    Read,             // existing file, read only
    ReadWrite,        // existing file, read and write
    CreateReadWrite,  // created or truncated, read and write (mode 0644)
    Append,           // created when missing, every write at the end
};

enum class SeekFrom { Begin, Current, End };

// An open file descriptor, closed on destruction. Movable, not copyable.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File();
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a regular file; an unopened File (IsOpen() false) on failure,
    // also when the path names a folder or a device.
    static File Open(std::string_view path, OpenMode mode);

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Bytes transferred, or -1 on failure. Read answers 0 at the end.
    int64_t Read(std::span<uint8_t> buffer);
    int64_t Write(std::span<const uint8_t> data);
    // Positioned transfers that leave the file position alone; they answer
    // true only when all bytes were transferred.
    bool ReadAt(uint64_t position, std::span<uint8_t> buffer);
    bool WriteAt(uint64_t position, std::span<const uint8_t> data);
    // New position, or -1 on failure.
    int64_t Seek(int64_t offset, SeekFrom from);
    // Size in bytes, or -1.
    int64_t Size() const;
    bool Sync();
    // Closes the descriptor; true when the close succeeded (also true when
    // nothing was open).
    bool Close();

private:
    int fd_ = -1;
};

// Reads a whole regular file; nullopt when it does not open or a read fails.
std::optional<std::vector<uint8_t>> ReadWholeFile(std::string_view path);

// Buffered C streams, for the callers that want stdio semantics.
struct StreamCloser {
    void operator()(std::FILE* stream) const;
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
// fopen with the path mapped; a folder does not open.
Stream OpenStream(std::string_view path, const char* mode);

enum class EntryKind { File, Folder, Link, Other };
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;  // of the entry itself: a link is never followed
};
// The entries of a folder without "." and ".."; nullopt when the folder
// cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(std::string_view folder);

// The kind of the path itself (a link is reported as Link), nullopt when
// it does not exist.
std::optional<EntryKind> KindOf(std::string_view path);
bool FileExists(std::string_view path);    // a regular file (links followed)
bool FolderExists(std::string_view path);  // a folder (links followed)

bool DeleteFile(std::string_view path);     // unlink: a link is removed as a link
bool CreateFolder(std::string_view path);   // one level; true when it exists afterwards
bool CreateFolders(std::string_view path);  // with its parents
bool RemoveFolder(std::string_view path);   // an empty folder only

// The read-only mark: a file whose owner may not write it. nullopt when the
// attributes cannot be read.
std::optional<bool> IsReadOnly(std::string_view path);
bool SetReadOnly(std::string_view path, bool readOnly);

}  // namespace vbp
