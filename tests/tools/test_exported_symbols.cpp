// The shared library exports the host's entry points and nothing else.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace {

// Collects the last word of each line nm prints, since the symbol's name follows its address and
// type letter.
std::set<std::string> DefinedDynamicSymbols(const std::filesystem::path& library)
{
    const std::string command = "nm -D --defined-only '" + library.string() + "'";
    // The pipe is closed by pclose on each way out; unique_ptr does not call it for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::set<std::string> names;
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t space = text.rfind(' ');
        if (space != std::string::npos) names.insert(text.substr(space + 1));
    }
    return names;
}

TEST(ExportedSymbols, OnlyHostEntryPoints)
{
    const auto library = vbtest::BuildDir() / "bin" / "libvorne_backend.so";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    const std::set<std::string> names = DefinedDynamicSymbols(library);
    // Without this check a failed nm would yield no names, and the loop below would pass having
    // tested nothing.
    ASSERT_FALSE(names.empty());
    // regex_match must cover the whole name, so a prefix alone is not enough: RIP_EndPage fits,
    // while RIP_EndPage2 fails on its digit.
    const std::regex entryPoint("myPPA[A-Za-z]+|RIP_[A-Za-z]+|CSOCAAdjust|Call[A-Za-z]+");
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, entryPoint)) << name;
    for (const char* required : {"myPPAstart", "myPPAend", "myPPAjobstart", "myPPAjobend", "myPPAstatus",
                                 "myPPAcontrol", "RIP_RenderMain", "RIP_EndPage"})
        EXPECT_EQ(names.count(required), 1u) << required;
}

}  // namespace
