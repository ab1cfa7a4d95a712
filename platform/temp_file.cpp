/*
 * Picks a folder, lets mkostemp make and open a unique file there in one step, and ties descriptor
 * and path into one TempFile. A non-empty path marks the object that still has a file to delete,
 * so moves clear the source's path and Close, which the destructor also runs, clears its own.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace vbp {

std::string TempFolder()
{
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env != nullptr && *env != '\0' && FolderExists(env)) ? env : "/tmp";
    // A TMPDIR of "/" keeps its one character instead of becoming empty.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::optional<TempFile> TempFile::Create(std::string_view prefix, std::string_view folder)
{
    // A prefix is a file-name part only.
    if (prefix.find_first_of("/\\") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string base = folder.empty() ? TempFolder() : NativePath(folder);
    std::string pattern = JoinPath(base, std::string(prefix) + "XXXXXX");
    // mkostemp writes the real name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemp creates the file with mode 0600 and O_EXCL.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return TempFile(File(fd), std::string(buffer.data()));
}

TempFile::TempFile(TempFile&& other) noexcept : file_(std::move(other.file_)), path_(std::move(other.path_))
{
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        Close();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() { Close(); }

bool TempFile::Close()
{
    if (path_.empty()) {
        return true;
    }
    const bool closed = file_.Close();
    const bool removed = ::unlink(path_.c_str()) == 0;
    // Cleared even when a step failed, so a second Close cannot unlink a newer file of that name.
    path_.clear();
    return closed && removed;
}

}  // namespace vbp
