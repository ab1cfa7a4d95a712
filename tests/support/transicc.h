#pragma once
// Little CMS's own calculator (transicc, Debian's liblcms2-utils) as the
// reference the colour conversions are checked against.
#include <filesystem>
#include <vector>

namespace vbtest {

// transicc's values (0 to 255) for each input of values 0 to 255 from the
// source to the output profile with a rendering intent; empty when it did
// not run. scratch is a folder for the input file.
std::vector<std::vector<int>> RunTransicc(const std::filesystem::path& source, const std::filesystem::path& output,
                                          int intent, const std::vector<std::vector<int>>& inputs,
                                          const std::filesystem::path& scratch);

}  // namespace vbtest
