/*
 * Finds the build, sample and source folders for the tests and manages scratch folders.
 */
#include "support/test_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vbtest {

namespace {
// An empty variable counts as unset, so the path compiled in is used.
std::filesystem::path FromEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::filesystem::path(value) : std::filesystem::path(fallback);
}
}  // namespace

std::filesystem::path BuildDir() { return FromEnv("VB_BUILD_DIR", VB_BUILD_DIR); }
std::filesystem::path SampleDir() { return FromEnv("VB_SAMPLE_DIR", VB_SAMPLE_DIR); }
std::filesystem::path SourceDir() { return VB_SOURCE_DIR; }

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vbtest-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so pattern holds the real name only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing, as a destructor must not.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vbtest
