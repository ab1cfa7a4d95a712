// A long run in one module lifetime: pages that alternate the colour model
// (each change a new printer job), the page size and the copies, all to one
// file sink. The file is read back page by page as it grows: every printed
// page is the page that was screened for it, each copy included. Memory
// stays where the first pages took it, and no file descriptor or temporary
// file outlives the run. $VB_LONG_RUN_PAGES sets the length (60 here; the
// README's soak command runs 600).
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in a quarantine of 256 MB by default
// before it hands them back, so the peak memory of a run that frees several
// megabytes a printer job (its engines' tables and matrices) climbs until
// that quarantine is full, long after page 10, and says nothing about what
// the run holds. A small quarantine keeps the peak meaningful.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace {

int PagesOfTheRun()
{
    const char* text = std::getenv("VB_LONG_RUN_PAGES");
    const int pages = text != nullptr ? std::atoi(text) : 0;
    return pages > 0 ? pages : 60;
}

long ProcessFigureKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::size_t FilesIn(const std::filesystem::path& folder)
{
    std::size_t n = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) ++n;
    return n;
}

e2e::PageSpec PageOfTheRun(int i)
{
    static const refhost::ImageKind kKinds[] = {refhost::ImageKind::Cmyk, refhost::ImageKind::Rgb,
                                                refhost::ImageKind::Gray};
    static const float kSizes[][2] = {{252, 360}, {288, 216}, {216, 288}, {144, 108}};
    e2e::PageSpec page;
    page.kind = kKinds[i % 3];
    page.resolutionX = page.resolutionY = 360;
    page.media = "P101";
    page.width = kSizes[(i / 3) % 4][0];
    page.height = kSizes[(i / 3) % 4][1];
    page.copiesSwitch = 1;
    page.copies = i % 5 == 4 ? 2 : 1;
    return page;
}

// A grey page goes to the weave as its first line-buffer plane alone, and
// the printer prints it with black.
e2e::CapturedPage GreyView(const e2e::CapturedPage& page)
{
    e2e::CapturedPage grey;
    grey.bytesPerLine = page.bytesPerLine;
    grey.planes = 1;
    for (const auto& [line, planes] : page.lines) grey.lines[line] = {planes.front()};
    return grey;
}

TEST(LongRun, EveryPageExactMemoryFlatNothingLeftBehind)
{
    const int pages = PagesOfTheRun();
    vbtest::TempDir outFolder;
    const auto out = outFolder / "run.prn";
    const std::size_t descriptorsBefore = OpenDescriptors();
    {
        e2e::HostEnvironment environment(out.string());
        e2e::WeaveCapture capture;
        struct Expected {
            std::size_t screened;  // the screened page of a printed page to come
            bool grey;
        };
        std::deque<Expected> expected;
        std::size_t printed = 0;
        std::string mismatch;
        const auto onPage = [&](const vprinter::PageSummary& s, const vprinter::PagePlanes& planes) {
            ++printed;
            if (expected.empty()) {
                if (mismatch.empty()) mismatch = "printed page " + std::to_string(printed) + " was never screened";
                return;
            }
            const Expected want = expected.front();
            expected.pop_front();
            const e2e::CapturedPage& captured = capture.pages()[want.screened];
            const std::string diff = e2e::CompareWithProof(want.grey ? GreyView(captured) : captured, {s, planes}, 2);
            if (!diff.empty() && mismatch.empty()) mismatch = "printed page " + std::to_string(printed) + ": " + diff;
            // The last copy of a page lets the screened page go.
            if (expected.empty() || expected.front().screened != want.screened) capture.ForgetPage(want.screened);
        };
        // Each page here is a printer job of its own (the colour model changes
        // every page): between jobs a fresh parser takes over, so that the
        // commands a parser keeps do not grow with the run.
        std::optional<vprinter::StreamParser> parser(std::in_place, onPage);
        std::ifstream file;
        std::vector<uint8_t> buffer(1 << 16);
        auto readWhatArrived = [&] {
            if (!file.is_open()) file.open(out, std::ios::binary);
            file.clear();
            while (file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())),
                   file.gcount() > 0)
                ASSERT_TRUE(parser->Feed(std::span(buffer).first(static_cast<std::size_t>(file.gcount()))))
                    << parser->error();
            if (!parser->pageOpen() && !parser->inRemoteMode()) {
                ASSERT_TRUE(parser->Finish()) << parser->error();
                parser.emplace(onPage);
            }
        };

        long peakAfterTen = 0;
        {
            e2e::Host host;
            host.KeepSentBytes(false);  // the file holds them; a copy would grow with the run
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(1), 0);
            for (int i = 0; i < pages; ++i) {
                const e2e::PageSpec page = PageOfTheRun(i);
                ASSERT_EQ(host.PrintPage(page), 0) << "page " << i + 1;
                for (int c = 0; c < page.copies; ++c)
                    expected.push_back({capture.pages().size() - 1, page.kind == refhost::ImageKind::Gray});
                readWhatArrived();
                if (i + 1 == 10) peakAfterTen = ProcessFigureKb("VmHWM:");
                if (std::getenv("VB_LONG_RUN_TRACE") != nullptr && (i + 1) % 10 == 0)
                    std::printf("page %d: peak %ld kB, now %ld kB\n", i + 1, ProcessFigureKb("VmHWM:"),
                                ProcessFigureKb("VmRSS:"));
                ASSERT_TRUE(mismatch.empty()) << mismatch;
            }
            EXPECT_EQ(host.JobEnd(), 0);
        }
        readWhatArrived();
        EXPECT_TRUE(parser->Finish()) << parser->error();
        EXPECT_TRUE(mismatch.empty()) << mismatch;
        EXPECT_TRUE(expected.empty()) << expected.size() << " screened page(s) never printed";
        const long peakAtTheEnd = ProcessFigureKb("VmHWM:");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer keeps freed memory in quarantine: memory is only
        // measured in a plain build.
        constexpr bool kMeasureMemory = false;
#else
        constexpr bool kMeasureMemory = true;
#endif
        if (kMeasureMemory) {
            EXPECT_LE(peakAtTheEnd, peakAfterTen + peakAfterTen / 10)
                << "peak memory grew from " << peakAfterTen << " kB after page 10 to " << peakAtTheEnd << " kB";
        }
        // The spool file of copies and the weave's spill files are all gone.
        EXPECT_EQ(FilesIn(environment.temp().path()), 1u) << "only the settings store is left";
        file.close();
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

}  // namespace
