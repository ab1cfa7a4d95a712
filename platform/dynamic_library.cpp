/*
 * Turns a DLL-style name into the path of a shared object and owns the handle dlopen gives for it.
 * Load splits the name into folder and file, maps the file name, joins the two and opens the
 * result; a failure leaves its text in a per-thread string that LastError reads. One object owns a
 * handle at a time and closes it on destruction, so pointers from Symbol must not be used after
 * that.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/paths.h"

namespace vbp {

namespace {
// Written only when Load fails; a later success leaves the old text in place.
thread_local std::string lastError;

bool EndsWithDll(std::string_view name)
{
    if (name.size() < 4) {
        return false;
    }
    const std::string_view ext = name.substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'l' || ext[2] == 'L') &&
           (ext[3] == 'l' || ext[3] == 'L');
}

// Any address inside this code, for dladdr.
void Anchor() {}
}  // namespace

std::string MapLibraryName(std::string_view originalName)
{
    std::string_view stem = originalName;
    if (EndsWithDll(stem)) {
        stem.remove_suffix(4);
    }
    if (stem.empty() || stem == "." || stem == ".." || stem.find_first_of("/\\") != std::string_view::npos) {
        return {};
    }
    return "lib" + std::string(stem) + ".so";
}

std::string LibraryFolder()
{
    const char* env = std::getenv("VB_LIBRARY_DIR");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    // dladdr finds the loaded object that contains Anchor, and dli_fname is the path it was loaded
    // from.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Anchor), &info) != 0 && info.dli_fname != nullptr) {
        const std::string_view folder = FolderOf(info.dli_fname);
        if (!folder.empty()) {
            return std::string(folder);
        }
    }
    return ".";
}

std::optional<DynamicLibrary> DynamicLibrary::Load(std::string_view originalName)
{
    const std::string_view fileName = FileNameOf(originalName);
    const std::string_view folder = FolderOf(originalName);
    const std::string mapped = MapLibraryName(fileName);
    if (mapped.empty()) {
        lastError = "no library name";
        return std::nullopt;
    }
    // The path always holds a '/', so dlopen never searches the system's
    // library path for our stand-ins.
    std::string path = JoinPath(
        folder.empty() && fileName.size() == originalName.size() ? LibraryFolder() : std::string(folder), mapped);
    if (path.find('/') == std::string::npos) {
        path = "./" + path;
    }
    // RTLD_NOW resolves every function the library needs at once, so a missing one fails here and
    // not at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        lastError = why != nullptr ? why : "dlopen failed";
        return std::nullopt;
    }
    return DynamicLibrary(handle, std::move(path));
}

std::string DynamicLibrary::LastError() { return lastError; }

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        // The old handle is closed by now; clearing the other one keeps two destructors from
        // closing the same handle.
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr; }

}  // namespace vbp
