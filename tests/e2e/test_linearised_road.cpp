// A printer that reports its drop-weight ranks (status block 32) gets
// linearised jobs: the host passes the block to the colour engine, whose
// curves reshape the dot tables of the linearised inks. A printer without
// ranks gets none. Both jobs reach the printer and decode whole.
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/colour_facade.h"
#include "engine/dot_curves.h"
#include "engine/table_descriptor.h"
#include "host/halftone_wrapper.h"
#include "host/job_parameter_store.h"
#include "host/status_query.h"
#include "tools/vprinter/status_server.h"

namespace {

// Ranks k = (size x rows + row) x heads + head of the sample head (four
// heads C, M, Y, K, one nozzle row, three sizes): the black head at the
// nominal rank 50, cyan, magenta and yellow off it.
std::vector<uint8_t> SampleRanks(uint8_t black = 50)
{
    const uint8_t byHead[4] = {58, 44, 62, black};
    std::vector<uint8_t> ranks;
    for (int size = 0; size < 3; ++size)
        for (uint8_t r : byHead) ranks.push_back(r == 50 ? r : static_cast<uint8_t>(r + size));
    return ranks;
}

vprinter::ScriptedState PrinterState(bool ranked, uint8_t black = 50)
{
    vprinter::ScriptedState s;
    s.block = true;
    if (ranked) s.ranks = SampleRanks(black);
    return s;
}

class ScopedEndpoint {
public:
    explicit ScopedEndpoint(uint16_t port)
    {
        setenv("VB_STATUS_ENDPOINT", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    ~ScopedEndpoint() { unsetenv("VB_STATUS_ENDPOINT"); }
};

struct JobResult {
    e2e::ReceivedJob job;
    int statusRequests = 0;
};

JobResult PrintOnPrinter(bool ranked, refhost::ImageKind kind, uint8_t black = 50)
{
    JobResult out;
    vprinter::StatusServer status({PrinterState(ranked, black)});
    EXPECT_TRUE(status.Start(0));
    ScopedEndpoint endpoint(status.port());
    e2e::LoopbackPrinter printer;
    e2e::HostEnvironment environment(printer.address());
    {
        e2e::Host host;
        EXPECT_EQ(host.Start(), 0);
        EXPECT_EQ(host.JobStart(), 0);
        e2e::PageSpec page;
        page.kind = kind;
        page.media = "P101";
        EXPECT_EQ(host.PrintPage(page), 0);
        EXPECT_EQ(host.JobEnd(), 0);
        EXPECT_EQ(host.End(), 0);
    }
    const auto& jobs = printer.Finish();
    EXPECT_EQ(jobs.size(), 1u);
    if (!jobs.empty()) out.job = jobs[0];
    out.statusRequests = status.requests();
    return out;
}

TEST(LinearisedRoad, RankedAndPlainPrintersBothGetWholeJobs)
{
    for (refhost::ImageKind kind : {refhost::ImageKind::Cmyk, refhost::ImageKind::Rgb, refhost::ImageKind::Gray}) {
        SCOPED_TRACE("image kind " + std::to_string(static_cast<int>(kind)));
        const JobResult ranked = PrintOnPrinter(true, kind);
        const JobResult plain = PrintOnPrinter(false, kind);
        for (const JobResult* r : {&ranked, &plain}) {
            EXPECT_GT(r->statusRequests, 0) << "the job start asks the printer";
            EXPECT_TRUE(r->job.complete) << r->job.error;
            EXPECT_EQ(r->job.pages.size(), 1u);
        }
        // Colour pages are screened through other dot tables; a grey page
        // prints black alone, whose head is at its nominal weight.
        if (kind == refhost::ImageKind::Gray) {
            EXPECT_EQ(ranked.job.bytes, plain.job.bytes);
        } else {
            EXPECT_NE(ranked.job.bytes, plain.job.bytes);
        }
    }
    // With a heavy black head the grey page changes too.
    const JobResult heavyBlack = PrintOnPrinter(true, refhost::ImageKind::Gray, 70);
    const JobResult plainGrey = PrintOnPrinter(false, refhost::ImageKind::Gray);
    EXPECT_TRUE(heavyBlack.job.complete) << heavyBlack.job.error;
    EXPECT_NE(heavyBlack.job.bytes, plainGrey.job.bytes);
}

// ---------------------------------------------------------------------------
// The curves the colour engine hands the screening engine, for the block
// each printer's reply leaves with the host.

struct NoStore final : vbhost::JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    int32_t GetParam(int i) const override { return params[static_cast<std::size_t>(i)]; }
    void SetParam(int32_t v, int i) override { params[static_cast<std::size_t>(i)] = v; }
    bool GetEngineTable(vbhost::EngineTable&) const override { return false; }
    bool GetMediaRecord(int, vbhost::MediaRecord&) const override { return false; }
    int UpdatePageRecord(const vbhost::PageRecord&) override { return 0; }
    vbhost::PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}
    std::array<int32_t, 28> params{};
};

std::vector<uint8_t> SampleChunk(int32_t id)
{
    std::string name = "Vozo000.bin";
    const std::string digits = std::to_string(id);
    if (id != 0) name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    std::ifstream in(vbtest::SampleDir() / "printer" / "VpTh" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colour set-up of a CMYK job on plain paper at 720 dpi, as the halftone
// wrapper makes it, with the printer's block 32 as option 514.
struct ColourSetUp {
    CcHandle* handle = nullptr;
    std::vector<OptionPair> options;
    OptionList list{};
    ~ColourSetUp() { EXPECT_EQ(CcDispose(handle), 0); }
    const TableDescriptor* Run(const void* block32)
    {
        vbhost::HalftoneJobInputs in;
        in.page.resolutionX = in.page.resolutionY = 720;
        in.page.pixelWidth = 1000;
        in.page.colorModel = 3;
        in.media.mediaCode = 101;
        in.media.dotFactorX = in.media.lineFactorY = 1;
        in.media.bitsPerDot = 2;
        in.media.colourSelector = 1;
        vbhost::HalftoneParams p = vbhost::BuildHalftoneParams(in);
        options = {{eng_option::kLinearisationParams, block32}};
        list = {1, options.data()};
        p.colour.optionList = &list;
        int32_t request = 0;
        const CcEngineSet engines = vbhost::DefaultHalftoneEngines().colour;
        if (CcCreate(engines, &p.colour, &p.engine, 0, &request, &handle) != 0) return nullptr;
        request = 0;
        for (int steps = 0; request != -1 && steps < 12; ++steps) {
            const std::vector<uint8_t> chunk = SampleChunk(request);
            if (chunk.empty() || CcFeedChunk(handle, chunk, &request) != 0) return nullptr;
        }
        const ColorInterface* iface = CcGetInterface(handle);
        return iface ? static_cast<const TableDescriptor*>(iface->converter) : nullptr;
    }
};

std::vector<uint8_t> KeptBlock(bool ranked, vbhost::CBackEnd_Status& parser)
{
    const std::vector<uint8_t> reply = vprinter::StatusReplyOf(PrinterState(ranked));
    EXPECT_EQ(parser.ParseStatusReply(reply), 0);
    const std::span<const uint8_t> block = parser.GetStatusBlock32();
    return {block.begin(), block.end()};
}

TEST(LinearisedRoad, CurvesDifferExactlyInTheLinearisedChannels)
{
    NoStore store;
    vbhost::CBackEnd_Status parser(nullptr, store, nullptr, nullptr);
    const std::vector<uint8_t> ranked = KeptBlock(true, parser);
    ASSERT_EQ(ranked.size(), SampleRanks().size() + 4) << "field 32, its length, one byte, the ranks and one more";

    ColourSetUp withRanks;
    const TableDescriptor* d = withRanks.Run(ranked.data());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->curveSetValid, 1);
    ASSERT_EQ(d->curveSet->count, 4);
    ColourSetUp withoutRanks;
    const TableDescriptor* plain = withoutRanks.Run(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->curveSetValid, 0) << "no block 32, no curves";

    // Black prints at its nominal weight: the identity. Cyan and yellow
    // heads are heavier (ranks above 50): each level reaches its nominal
    // amount sooner, so the curve lies above the identity; magenta's are
    // lighter, so its curve lies below.
    for (int k = 0; k < d->curveSet->count; ++k) {
        const int key = d->curveSet->keys[k];
        const int32_t* curve = d->curveSet->curves[k];
        int above = 0, below = 0;
        for (int l = 0; l < 256; ++l) {
            above += curve[l] > l * 256;
            below += curve[l] < l * 256;
        }
        SCOPED_TRACE("ink " + std::to_string(key));
        if (key == 0) {
            EXPECT_EQ(above + below, 0);
        } else if (key == 2) {
            EXPECT_GT(below, 200);
            EXPECT_EQ(above, 0);
        } else {
            EXPECT_GT(above, 200);
            EXPECT_EQ(below, 0);
        }
    }
    // The grids are the same: only the curves differ.
    ASSERT_EQ(TdLutBytes(*d), TdLutBytes(*plain));
    EXPECT_TRUE(std::equal(d->lut, d->lut + TdLutBytes(*d), plain->lut));
}

}  // namespace
