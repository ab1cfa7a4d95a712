#pragma once
// Paths the tests use: the build folder, the generated sample data and a
// scratch folder of their own that is removed when the test ends.
#include <filesystem>
#include <string>

namespace vbtest {

std::filesystem::path BuildDir();
std::filesystem::path SampleDir();
std::filesystem::path SourceDir();

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace vbtest
