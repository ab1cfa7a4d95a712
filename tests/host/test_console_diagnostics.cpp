// The diagnostic sink: every console line of the back end reaches the one
// installed handler on its stream, and the default handler writes it to
// standard output or standard error unchanged.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/console_diagnostics.h"
#include "platform/console.h"

namespace {

// The handler is a plain function pointer and cannot carry state, so the collected lines live in
// this static list, which Collect fills and the tests read.
std::vector<std::pair<vbp::ConsoleStream, std::string>>& Seen()
{
    static std::vector<std::pair<vbp::ConsoleStream, std::string>> seen;
    return seen;
}

// Copies the text, because the view may point into a buffer that is gone once the call returns.
void Collect(vbp::ConsoleStream stream, std::string_view text) { Seen().emplace_back(stream, std::string(text)); }

class DiagnosticSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives a single test, so lines left by the one before must go first.
        Seen().clear();
        // The answer is the handler installed until now, kept so that TearDown can put it back.
        previous_ = vbp::SetDiagnosticHandler(&Collect);
    }
    void TearDown() override { vbp::SetDiagnosticHandler(previous_); }

private:
    vbp::DiagnosticHandler previous_ = nullptr;
};

TEST_F(DiagnosticSink, EveryWayOfReportingReachesTheHandler)
{
    using vbp::ConsoleStream;
    vbp::ConsoleWrite("mXIOPath == NULL\n");
    vbp::ErrorWrite("File Open Error:/x/VpTh/Vozo007.bin\n");
    PrintConsoleError("VORNE_BackEnd (%s) err = %ld\n", "UQW", -1L);
    // Formatted messages are cut at 511 characters.
    PrintConsoleError("%s", std::string(600, 'z').c_str());
    // Despite its name, PrintConsoleError reports on the output stream; only ErrorWrite uses the
    // error stream. The order of the calls is checked too.
    const std::vector<std::pair<ConsoleStream, std::string>> want = {
        {ConsoleStream::kOutput, "mXIOPath == NULL\n"},
        {ConsoleStream::kError, "File Open Error:/x/VpTh/Vozo007.bin\n"},
        {ConsoleStream::kOutput, "VORNE_BackEnd (UQW) err = -1\n"},
        {ConsoleStream::kOutput, std::string(511, 'z')},
    };
    EXPECT_EQ(Seen(), want);
}

TEST_F(DiagnosticSink, TheDefaultHandlerWritesToTheProcessStreams)
{
    // Null brings back the default handler, and the call hands back the one SetUp installed.
    EXPECT_EQ(vbp::SetDiagnosticHandler(nullptr), &Collect);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    vbp::ConsoleWrite("new IOHandler = NULL\n");
    vbp::ErrorWrite("Settings store unreadable\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Settings store unreadable\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "new IOHandler = NULL\n");
    // Collect is no longer installed, so nothing may reach the list.
    EXPECT_TRUE(Seen().empty());
}

}  // namespace
