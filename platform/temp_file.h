#pragma once
// Temporary files: created with mkstemp (mode 0600) in the temporary folder,
// used through their descriptor only (never reopened by name) and deleted
// when closed.
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vbp {

// $TMPDIR when it names a folder, else "/tmp"; without a trailing '/'.
std::string TempFolder();

class TempFile {
public:
    // A new empty file "<folder>/<prefix>XXXXXX"; nullopt when it cannot be
    // made. An empty folder means TempFolder().
    static std::optional<TempFile> Create(std::string_view prefix, std::string_view folder = {});

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    File& file() { return file_; }
    const std::string& path() const { return path_; }
    // Closes and deletes the file; true when both succeeded.
    bool Close();

private:
    TempFile(File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    File file_;
    std::string path_;
};

}  // namespace vbp
