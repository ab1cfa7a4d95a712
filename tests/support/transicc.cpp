/*
 * Runs the transicc command on a list of colours and parses what it prints. The inputs go through
 * a file in the scratch folder, the answers come back through a pipe.
 */
#include "support/transicc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vbtest {

std::vector<std::vector<int>> RunTransicc(const std::filesystem::path& source, const std::filesystem::path& output,
                                          int intent, const std::vector<std::vector<int>>& inputs,
                                          const std::filesystem::path& scratch)
{
    const auto in = scratch / "transicc.in";
    {
        // transicc reads RGB as 0 to 255 and CMYK in percent.
        std::ofstream f(in);
        for (const auto& v : inputs) {
            // Four values mean CMYK, so 255 is written as 100; other inputs keep their numbers.
            for (const int x : v) f << (v.size() == 4 ? x * 100.0 / 255.0 : x) << ' ';
            f << '\n';
        }
    }
    // Error output is dropped, so a missing program shows only as an empty result.
    const std::string command = "transicc -i '" + source.string() + "' -o '" + output.string() + "' -t " +
                                std::to_string(intent) + " -e < '" + in.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    std::vector<std::vector<int>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only lines with an equals sign hold results. atoi reads the number after each one and
        // drops its fraction, so 12.7 becomes 12.
        if (line.find('=') == std::string::npos) continue;
        std::vector<int> values;
        for (std::size_t at = line.find('='); at != std::string::npos; at = line.find('=', at + 1))
            values.push_back(std::atoi(line.c_str() + at + 1));
        out.push_back(values);
    }
    return out;
}

}  // namespace vbtest
