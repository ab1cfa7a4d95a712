#pragma once
// Libraries loaded at run time. The system names them as on its original
// platform ("VnIO_Lib.DLL", "KTAPI.DLL", "LmHostE.dll"); each name maps to a
// shared object of ours: the extension ".dll" (any case) is dropped and the
// stem becomes "lib<stem>.so" ("VnIO_Lib.DLL" -> "libVnIO_Lib.so").
//
// A bare name is loaded from LibraryFolder(): $VB_LIBRARY_DIR, else the
// folder that holds this code (our own shared object or program). A name
// with a folder ("<common>\LmHostE.dll") is loaded from that folder.
#include <optional>
#include <string>
#include <string_view>

namespace vbp {

// "" for a name that cannot be mapped (empty, or "." / ".." as stem).
std::string MapLibraryName(std::string_view originalName);
std::string LibraryFolder();

class DynamicLibrary {
public:
    static std::optional<DynamicLibrary> Load(std::string_view originalName);
    // The dlerror text of the last failed Load on this thread.
    static std::string LastError();

    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    void* Symbol(const char* name) const;
    template <class Fn>
    Fn Function(const char* name) const
    {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    const std::string& path() const { return path_; }

private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace vbp
