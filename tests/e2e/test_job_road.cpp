// Jobs of more than one page: copies from the spool, two jobs in a row and a
// page that changes the printer job. Every page on the paper is the page
// that was screened.
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

e2e::PageSpec SmallPage(float width = 252, float height = 360)
{
    e2e::PageSpec page;
    page.kind = refhost::ImageKind::Cmyk;
    page.resolutionX = 360;
    page.resolutionY = 360;
    page.media = "P101";
    page.width = width;
    page.height = height;
    return page;
}

void ExpectSamePage(const e2e::CapturedPage& screened, const e2e::ProofPage& proof)
{
    const std::string diff = e2e::CompareWithProof(screened, proof, 2);
    EXPECT_TRUE(diff.empty()) << "printed page " << proof.summary.number << ": " << diff;
}

// Copies mode 1 sends the first copy as it is screened and replays the
// spool for the others; mode 2 sends every copy by replay. Either way the
// page is screened once and printed `copies` times.
TEST(JobRoad, CopiesReplayTheScreenedPage)
{
    struct Case {
        int jobCopiesMode;
        int copies;
    };
    for (const Case c : {Case{0, 3}, Case{2, 3}, Case{2, 1}}) {
        SCOPED_TRACE("job copies mode " + std::to_string(c.jobCopiesMode) + ", " + std::to_string(c.copies) +
                     " copies");
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        e2e::WeaveCapture capture;
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(c.jobCopiesMode), 0);
            e2e::PageSpec page = SmallPage();
            page.copies = c.copies;
            page.copiesSwitch = 1;
            EXPECT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_TRUE(jobs[0].complete) << jobs[0].error;
        ASSERT_EQ(capture.pages().size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), static_cast<std::size_t>(c.copies));
        for (const e2e::ProofPage& proof : jobs[0].pages) ExpectSamePage(capture.pages()[0], proof);
    }
}

// Each host job is a printer job of its own: the transport closes at the
// job's end and the next job connects again.
TEST(JobRoad, TwoJobsInARowReachThePrinterAsTwoJobs)
{
    e2e::LoopbackPrinter printer({.jobs = 2});
    e2e::HostEnvironment environment(printer.address());
    e2e::WeaveCapture capture;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        for (int j = 0; j < 2; ++j) {
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page = SmallPage();
            if (j == 1) page.kind = refhost::ImageKind::Rgb;
            EXPECT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
    }
    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_EQ(capture.pages().size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_TRUE(jobs[j].complete) << jobs[j].error;
        ASSERT_EQ(jobs[j].pages.size(), 1u);
        ExpectSamePage(capture.pages()[j], jobs[j].pages[0]);
    }
}

// A page of another size ends the printer job and starts a new one in the
// same host job: the printer sees the job frame twice, each page with its
// own paper size.
TEST(JobRoad, ChangedPageSizeRestartsThePrinterJob)
{
    // The restart may come on the same connection or on a new one.
    e2e::LoopbackPrinter printer({.jobs = 2, .acceptWait = std::chrono::milliseconds(1500)});
    e2e::HostEnvironment environment(printer.address());
    e2e::WeaveCapture capture;
    const float widths[] = {252, 420};
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        EXPECT_EQ(host.PrintPage(SmallPage(widths[0], 360)), 0);
        EXPECT_EQ(host.PrintPage(SmallPage(widths[1], 595)), 0);
        EXPECT_EQ(host.JobEnd(), 0);
    }
    const auto& jobs = printer.Finish();
    ASSERT_GE(jobs.size(), 1u);
    // The pages of both printer jobs, in the order they arrived.
    std::vector<const e2e::ProofPage*> pages;
    int resets = 0;
    for (const auto& job : jobs) {
        EXPECT_TRUE(job.complete) << job.error;
        for (const auto& p : job.pages) pages.push_back(&p);
        resets += static_cast<int>(std::count_if(job.remote.begin(), job.remote.end(),
                                                 [](const vprinter::RemoteCommand& r) { return r.name == "JE"; }));
    }
    EXPECT_EQ(resets, 2) << "each printer job ends with its own end-of-job command";
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(capture.pages().size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        // The paper width in page units of 1/unitPage inch.
        const vprinter::PageSetup& setup = pages[p]->summary.setup;
        EXPECT_EQ(setup.paperWidth, static_cast<int32_t>(widths[p]) * setup.unitPage / 72);
        ExpectSamePage(capture.pages()[p], *pages[p]);
    }
}

}  // namespace
