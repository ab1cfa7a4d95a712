/*
 * Wraps the POSIX file calls for paths with either separator; each function that takes a path maps
 * it with NativePath or hands it to one that does. File owns one descriptor, opens regular files
 * only and repeats reads and writes that a signal interrupts. A failed system call comes back as
 * -1, false, nullopt or an unopened File, and the methods of an unopened File fail in the same
 * way, so ReadWholeFile can open, ask the size and check once.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/paths.h"

namespace vbp {

File::~File() { Close(); }

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak when fd_ is overwritten.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::Open(std::string_view path, OpenMode mode)
{
    const std::string native = NativePath(path);
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared below
    // for the regular files we keep.
    const int fd = ::open(native.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) {
        return File();
    }
    // The File owns the descriptor from here on, so each return below closes it or passes it on.
    File file(fd);
    struct stat st {};
    // The check is made on the open descriptor and not on the path, so the path cannot come to
    // name something else between check and use.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return File();
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) {
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return file;
}

int64_t File::Read(std::span<uint8_t> buffer)
{
    if (fd_ < 0) {
        return -1;
    }
    // May return fewer bytes than asked for; only an interrupted call is repeated.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

int64_t File::Write(std::span<const uint8_t> data)
{
    if (fd_ < 0) {
        return -1;
    }
    // A single write may take only part of the data, so the loop goes on from done. After a
    // failure -1 is returned even if some bytes were already written.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool File::ReadAt(uint64_t position, std::span<uint8_t> buffer)
{
    // off_t is signed: a position above INT64_MAX would turn negative in the cast.
    if (fd_ < 0 || position > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 means the end of the file. Reading 10 bytes at position 95 of a 100-byte file gets 5,
        // then 0, and answers false with those 5 bytes already in the buffer.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::WriteAt(uint64_t position, std::span<const uint8_t> data)
{
    if (fd_ < 0 || position > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // As in ReadAt, false can follow a partial transfer: the bytes before done are already in
        // the file.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int64_t File::Seek(int64_t offset, SeekFrom from)
{
    if (fd_ < 0) {
        return -1;
    }
    const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

int64_t File::Size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return st.st_size;
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool File::Close()
{
    if (fd_ < 0) {
        return true;
    }
    const int rc = ::close(fd_);
    // Cleared even when close reports an error. The number may already belong to another file, so
    // a second close could hit the wrong one.
    fd_ = -1;
    return rc == 0;
}

// The size is taken once, after opening: bytes appended during the read are left out, and a file
// that shrinks gives a shorter result.
std::optional<std::vector<uint8_t>> ReadWholeFile(std::string_view path)
{
    File file = File::Open(path, OpenMode::Read);
    const int64_t size = file.Size();
    if (size < 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const int64_t n = file.Read(std::span(bytes).subspan(done));
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            bytes.resize(done);  // the file shrank while we read it
            break;
        }
        done += static_cast<size_t>(n);
    }
    return bytes;
}

void StreamCloser::operator()(std::FILE* stream) const
{
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

Stream OpenStream(std::string_view path, const char* mode)
{
    const std::string native = NativePath(path);
    struct stat st {};
    // Only regular files (or files still to be created) are streams here.
    if (::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return Stream();
    }
    // A null result from fopen makes an empty Stream, so callers test the Stream itself.
    return Stream(std::fopen(native.c_str(), mode));
}

namespace {
EntryKind KindFromMode(mode_t mode)
{
    // Link can only come out for a mode read without following links, as lstat does; a mode from
    // stat describes the target.
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(std::string_view folder)
{
    const std::string native = NativePath(folder);
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // From here the DIR owns fd and closedir closes it too. Only when fdopendir fails must fd be
    // closed by hand.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        FolderEntry item{std::string(name), EntryKind::Other};
        // lstat-like: the entry itself, relative to the folder we opened.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            item.kind = KindFromMode(st.st_mode);
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

std::optional<EntryKind> KindOf(std::string_view path)
{
    struct stat st {};
    if (::lstat(NativePath(path).c_str(), &st) != 0) {
        return std::nullopt;
    }
    return KindFromMode(st.st_mode);
}

bool FileExists(std::string_view path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(std::string_view path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool CreateFolder(std::string_view path)
{
    const std::string native = NativePath(path);
    // EEXIST alone is not enough, since a plain file may hold the name; the folder check tells the
    // two apart.
    return ::mkdir(native.c_str(), 0755) == 0 || (errno == EEXIST && FolderExists(native));
}

bool CreateFolders(std::string_view path)
{
    std::string native = NativePath(path);
    // Trailing separators go first, or the last component would be empty; a lone "/" is kept.
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    if (native.empty() || FolderExists(native)) {
        return !native.empty();
    }
    // Starts at 1 to skip a leading "/". For "/a/b/c" the loop makes "/a" and "/a/b", and the last
    // call makes the whole path. Parents made before a failure stay.
    for (size_t cut = native.find('/', 1); cut != std::string::npos; cut = native.find('/', cut + 1)) {
        const std::string part = native.substr(0, cut);
        if (!FolderExists(part) && !CreateFolder(part)) {
            return false;
        }
    }
    return CreateFolder(native);
}

bool RemoveFolder(std::string_view path) { return ::rmdir(NativePath(path).c_str()) == 0; }

std::optional<bool> IsReadOnly(std::string_view path)
{
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Only the owner's write bit counts, whatever the group and others may do.
    return (st.st_mode & S_IWUSR) == 0;
}

bool SetReadOnly(std::string_view path, bool readOnly)
{
    const std::string native = NativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Setting the mark clears all three write bits, but lifting it gives back the owner's alone:
    // 0664 becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    return ::chmod(native.c_str(), mode) == 0;
}

}  // namespace vbp
