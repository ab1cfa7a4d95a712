// The byte stream of a page does not depend on how many threads screen it:
// the CMYK, RGB and grey charts on every media of the sample printer, at
// every thread count from 1 to 16, against the stream of one thread.
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using refhost::ImageKind;

constexpr int kMaxThreads = 16;

// Restores the thread setting of the process at the end of a test.
class ThreadSetting {
public:
    ThreadSetting()
    {
        if (const char* v = std::getenv("VB_THREADS")) saved_ = v, had_ = true;
    }
    ~ThreadSetting()
    {
        if (had_)
            setenv("VB_THREADS", saved_.c_str(), 1);
        else
            unsetenv("VB_THREADS");
    }
    static void Set(int threads) { setenv("VB_THREADS", std::to_string(threads).c_str(), 1); }

private:
    std::string saved_;
    bool had_ = false;
};

// One job a thread count, 1 first, each a page of the chart; the streams
// written, in that order. The printer is a file, so that nothing but the
// back end decides what a stream holds.
std::vector<std::vector<uint8_t>> StreamsByThreads(ImageKind kind, const char* media)
{
    vbtest::TempDir sink;
    const std::filesystem::path file = sink / "job.prn";
    e2e::HostEnvironment environment(file.string());
    std::vector<std::vector<uint8_t>> streams;
    e2e::Host host;
    EXPECT_EQ(host.Start(), 0);
    for (int threads = 1; threads <= kMaxThreads; ++threads) {
        ThreadSetting::Set(threads);
        EXPECT_EQ(host.JobStart(), 0);
        e2e::PageSpec page;
        page.kind = kind;
        page.media = media;
        // A chart of 500 x 250 pixels at 720 dpi: wide enough for every
        // zone of the page and a few output words per line.
        page.width = 50;
        page.height = 25;
        EXPECT_EQ(host.PrintPage(page), 0);
        EXPECT_EQ(host.JobEnd(), 0);
        std::ifstream in(file, std::ios::binary);
        streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        std::filesystem::remove(file);
    }
    EXPECT_EQ(host.End(), 0);
    return streams;
}

// Where two streams part, with the bytes from there on in hex.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::string text = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                       ", first difference at " + std::to_string(i) + ":";
    char hex[8];
    for (std::size_t k = i >= 8 ? i - 8 : 0; k < i + 24; ++k) {
        std::snprintf(hex, sizeof hex, " %02x/%02x", k < a.size() ? a[k] : 0, k < b.size() ? b[k] : 0);
        text += hex;
    }
    return text;
}

struct ChartCase {
    ImageKind kind;
    const char* media;
};

std::string Describe(const ChartCase& c)
{
    return std::string(c.kind == ImageKind::Cmyk ? "Cmyk" : c.kind == ImageKind::Rgb ? "Rgb" : "Grey") + "On" + c.media;
}

void PrintTo(const ChartCase& c, std::ostream* out) { *out << Describe(c); }

class ThreadCounts : public ::testing::TestWithParam<ChartCase> {};

TEST_P(ThreadCounts, EveryThreadCountPrintsTheSingleThreadedStream)
{
    ThreadSetting restore;
    const ChartCase& c = GetParam();
    const auto streams = StreamsByThreads(c.kind, c.media);
    ASSERT_EQ(streams.size(), static_cast<std::size_t>(kMaxThreads));
    ASSERT_GT(streams[0].size(), 1000u);
    for (int t = 2; t <= kMaxThreads; ++t)
        EXPECT_TRUE(streams[static_cast<std::size_t>(t - 1)] == streams[0])
            << "the stream of " << t << " threads differs from that of one thread: "
            << FirstDifference(streams[static_cast<std::size_t>(t - 1)], streams[0]);
}

std::vector<ChartCase> AllCharts()
{
    std::vector<ChartCase> cases;
    for (ImageKind kind : {ImageKind::Cmyk, ImageKind::Rgb, ImageKind::Gray})
        for (const char* media : {"P101", "P102", "M201", "G301", "S311", "F341"}) cases.push_back({kind, media});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ChartCase>& info) { return Describe(info.param); }

INSTANTIATE_TEST_SUITE_P(SampleMedia, ThreadCounts, ::testing::ValuesIn(AllCharts()), CaseName);

}  // namespace
