// The reference host negotiates every page through the exports: the raster
// it renders is the one the page geometry worked out for the sample printer.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output;
};

RunResult RunRefhost(const std::string& arguments)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = "'" + tool.string() + "' " + arguments + " 2>/dev/null";
    RunResult run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) run.output += buffer.data();
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class RefhostPageSetup : public ::testing::Test {
protected:
    // The back end's first start cleans the host's folder: one of the test's.
    void SetUp() override
    {
        setenv("VB_REGISTRY_FILE", (dir / "registry").c_str(), 1);
        setenv("VB_HOST_FOLDER", (dir / "host").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VB_REGISTRY_FILE");
        unsetenv("VB_HOST_FOLDER");
    }
    std::string Common() const
    {
        return " --temp '" + dir.path().string() + "' --output '" + (dir / "out.prn").string() + "'";
    }
    vbtest::TempDir dir;
};

// The sample printer's margins are 85/720 inch on every side, and a sheet
// slot leaves 90/720 inch at the bottom.
TEST_F(RefhostPageSetup, PrintsAnA4PageAt720DpiWithTheNegotiatedRaster)
{
    const RunResult run =
        RunRefhost("--resolution 720x720 --page-size 595x842 --media P101 --settings 12,A0,B0" + Common());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // 5950 - 85 - 85 by 8420 - 85 - 90 dots; rows of 5784 CMYK pixels.
    EXPECT_NE(
        run.output.find("page 1/1: 5780 x 8245 pixels at 720 x 720 dpi, CMYK (colour model 3), 23136 bytes a row"),
        std::string::npos)
        << run.output;
}

TEST_F(RefhostPageSetup, At360DpiTheMarginsHalve)
{
    const RunResult run = RunRefhost("--resolution 360x360 --page-size 595x842" + Common());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // 2975 - 170 / 2 by 4210 - 175 / 2 (truncated); rows of 2896 pixels.
    EXPECT_NE(
        run.output.find("page 1/1: 2890 x 4122 pixels at 360 x 360 dpi, CMYK (colour model 3), 11584 bytes a row"),
        std::string::npos)
        << run.output;
}

TEST_F(RefhostPageSetup, RefusesResolutionsTheBackEndDoesNotTake)
{
    for (const char* value : {"300x300", "1440x720", "36x36", "720"})
        EXPECT_EQ(RunRefhost(std::string("--resolution ") + value + Common()).exitCode, 1) << value;
}

}  // namespace
