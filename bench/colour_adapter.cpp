// The colour adapter's RGB link over an A4 page at 720 x 720 dpi (5780 x
// 8245 pixels, about 48 M): each row one run through MatchColors, as the
// colour-adjust hook hands it over, with the stand-in colour-matching
// library and the sample printer's sRGB and printer profiles. One core.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/colour_adapter.h"
#include "host/data_file_locator.h"
#include "host/job_parameter_store.h"

namespace {

// Together these fix the work of one pass: at four bytes a pixel, the page takes 190,624,400
// bytes.
constexpr int32_t kWidth = 5780;
constexpr int32_t kHeight = 8245;

// Answers each query with zero, false or an empty record and drops whatever is set, so the adapter
// finds no engine table, no media record and no cancel request.
struct Store final : vbhost::JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    int32_t GetParam(int) const override { return 0; }
    void SetParam(int32_t, int) override {}
    bool GetEngineTable(vbhost::EngineTable&) const override { return false; }
    bool GetMediaRecord(int, vbhost::MediaRecord&) const override { return false; }
    int UpdatePageRecord(const vbhost::PageRecord&) override { return 0; }
    vbhost::PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}
};

// Passes string reads on to its own locator and ignores the root calls; the benchmark sets the
// roots on a separate CDataFileLocator beforehand.
struct Strings final : vbhost::DataLocator {
    int SetRoots(const char*, const char*, const char*, const char*) override { return 0; }
    int ClearRoots() override { return 0; }
    int ReadString(int table, unsigned k, std::string& out) override
    {
        std::array<char, 1024> text{};
        // Text counts up to its first zero byte. A nonzero answer goes back unchanged, with out
        // emptied so that no earlier string stays in it.
        const int answer = locator.ReadString(text, table, k);
        out = answer == 0 ? text.data() : "";
        return answer;
    }
    CDataFileLocator locator;
};

// A photograph-like page: smooth gradients with a little noise.
std::vector<uint8_t> Page()
{
    std::vector<uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * 4);
    uint32_t noise = 1;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // The fixed start value makes the page the same in every run. The channels take their
            // noise from the top nine bits, three each, because the low bits of a generator modulo
            // 2^32 repeat after short periods.
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = page.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            // Ramp plus 0 to 7: x = 2890 gives 127 to 134.
            p[0] = static_cast<uint8_t>(x * 255 / kWidth + (noise >> 29));
            p[1] = static_cast<uint8_t>(y * 255 / kHeight + ((noise >> 26) & 7));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight) + ((noise >> 23) & 7));
            p[3] = 0;
        }
    return page;
}

void BM_RgbLinkA4At720(benchmark::State& state)
{
    const std::string sample = VB_SAMPLE_DIR;
    CDataFileLocator roots;
    roots.SetRoots((sample + "/printer/").c_str(), "/tmp/", "Vozo000.bin", (sample + "/common/").c_str());
    Store store;
    Strings strings;
    auto library = vbhost::ColourMatchingLibrary::Load();
    if (!library->api().complete()) {
        state.SkipWithError("libLogoSync.so did not load");
        return;
    }
    // Copied out first, since the order in which the constructor's arguments are evaluated is
    // unspecified and one of them moves library away.
    const vbhost::ColourMatchingApi api = library->api();
    vbhost::CBackEnd_LogoSync adapter(std::make_shared<vbhost::StatusRecords>(), store, strings, api,
                                      std::move(library));
    // A zero result without an RGB link is a failure too; otherwise the loop would time rows that
    // have no link to go through.
    if (adapter.CreateLinks(1, 1, 1, nullptr) != 0 || adapter.links().rgbLink == nullptr) {
        state.SkipWithError("no RGB link from the sample profiles");
        return;
    }
    std::vector<uint8_t> page = Page();
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            OcaRun run{};
            run.pixelCount = kWidth;
            run.layout = 1;
            // The row itself is the only buffer the zeroed run is given.
            run.planes[0] = page.data() + static_cast<std::size_t>(y) * kWidth * 4;
            run.colorKind = 1;
            run.conversionKind = 3;
            run.bitsPerSample = 8;
            adapter.MatchColors(&run, nullptr);
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
// One iteration per repetition gives each of the five passes a page newly built by Page(), not one
// that MatchColors has already been over.
BENCHMARK(BM_RgbLinkA4At720)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
