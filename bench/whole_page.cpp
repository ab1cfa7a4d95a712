// The whole road of one page as the reference host drives it: page-device
// negotiation, the bands of an A4 CMYK page, screening, weaving and the
// printer commands, into a file sink through the transport. One iteration is
// one job of one page (engine set-up included). Reports seconds a page and
// the peak resident memory of the process, the CPU seconds a page (every
// thread of the process) and the screening threads used (VB_THREADS, at most
// one a plane).
#include <vorne_backend.h>

#include "host/io_handler.h"
#include "platform/registry_store.h"
#include "screening/plane_workers.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string FolderText(const fs::path& folder)
{
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The module started on the sample printer, printing into a file.
class PageRoad {
public:
    PageRoad()
    {
        char pattern[] = "/tmp/vb-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) temp_ = pattern;
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
        setenv("VB_REGISTRY_FILE", (temp_ / "registry").c_str(), 1);
        setenv("VB_HOST_FOLDER", (temp_ / "host").c_str(), 1);
        setenv("VB_STATUS_TIMEOUT_MS", "100", 1);
        if (!ec) setenv("VB_LIBRARY_DIR", self.c_str(), 0);
        vbp::RegistryStore& store = vbp::RegistryStore::Machine();
        store.CreateKey(vbhost::kPrinterKey);
        store.SetString(vbhost::kPrinterKey, vbhost::kPrinterNameValue, (temp_ / "page.prn").string());

        printer_ = FolderText(fs::path(VB_SAMPLE_DIR) / "printer");
        common_ = FolderText(fs::path(VB_SAMPLE_DIR) / "common");
        tempText_ = FolderText(temp_);
        output_ = "printer";
        info_.inPtr = printer_.data();
        info_.inTempPtr = tempText_.data();
        info_.mXIOPath = output_.data();
        info_.inCommonPtr = common_.data();
        config_.version = 1;
        config_.targetAddress = 1;
        started_ = myPPAstart(&info_, &config_) == 0;
    }

    ~PageRoad()
    {
        myPPAend();
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }

    bool started() const { return started_; }
    uintmax_t lastJobBytes() const
    {
        std::error_code ec;
        const auto size = fs::file_size(temp_ / "page.prn", ec);
        return ec ? 0 : size;
    }

    // One job of one A4 page at 720 x 720 dpi on the named media; false when
    // the back end refused it.
    bool PrintA4(const char* media)
    {
        // The file sink adds each job to what the file holds: a job starts it anew.
        std::error_code ec;
        fs::remove(temp_ / "page.prn", ec);
        PpaJobInfo job{};
        if (myPPAjobstart(&job) != 0) return false;
        const bool ok = Negotiate(media) && SendBands();
        return myPPAjobend(config_.exchange) == 0 && ok;
    }

private:
    Engine& engine() { return config_.description.engine; }

    bool Negotiate(const char* media)
    {
        std::string keys[] = {"HWResolution", "PageSize",    "ProcessColorModel",
                              "OutputPage",   "Orientation", "MediaType"};
        std::string model = "DeviceCMYK";
        std::string mediaName = media;
        PageDeviceRequest req[6]{};
        for (int i = 0; i < 6; ++i) req[i].key = keys[i].data();
        req[0].type = 4;
        req[0].value.real = 720;
        req[0].second = 720;
        req[1].type = 4;
        req[1].value.real = 595;
        req[1].second = 842;
        req[2].type = 3;
        req[2].value.text = model.data();
        req[3].type = 0;
        req[3].value.integer = 1;
        req[4].type = 1;
        req[5].type = 3;
        req[5].value.text = mediaName.data();
        for (int i = 0; i < 5; ++i) req[i].next = &req[i + 1];
        RIP_ExternalCommand(&engine(), "", 0, 0, 0, config_.exchange);
        RIP_SetPageDevice(&engine(), req, 0, 0, config_.exchange);
        if (!std::all_of(std::begin(req), std::end(req), [](const PageDeviceRequest& r) { return r.accepted == 1; }))
            return false;
        RIP_SetPageDevice(&engine(), req, 1, 0, config_.exchange);
        return engine().pixelWidth > 0 && engine().pixelHeight > 0 && engine().byteWidth >= 4 * engine().pixelWidth;
    }

    // A page of colour ramps (host order K Y M C a pixel), made band by
    // band as a RIP renders. The drawing is not what is measured: the column
    // ramps (Y and C) come from tables made once a page, K is one value a
    // row, and only M, which runs along the diagonal, is worked out per pixel.
    void DrawColumnRamps()
    {
        const Engine& e = engine();
        const auto width = static_cast<std::size_t>(e.pixelWidth);
        yellow_.resize(width);
        cyan_.resize(width);
        for (int32_t x = 0; x < e.pixelWidth; ++x) {
            yellow_[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x * 7);
            cyan_[static_cast<std::size_t>(x)] = static_cast<uint8_t>((x * 255) / e.pixelWidth);
        }
    }

    void DrawBand(std::vector<uint8_t>& band, int32_t first, int32_t lines)
    {
        const Engine& e = engine();
        const auto width = static_cast<uint32_t>(e.pixelWidth);
        const uint8_t* yellow = yellow_.data();
        const uint8_t* cyan = cyan_.data();
        for (int32_t l = 0; l < lines; ++l) {
            uint8_t* row = band.data() + static_cast<std::size_t>(l) * static_cast<std::size_t>(e.byteWidth);
            const int32_t y = first + l;
            const auto black = static_cast<uint8_t>((y * 255) / e.pixelHeight);
            const auto diagonal = static_cast<uint32_t>(y);
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = row + std::size_t{x} * 4;
                p[0] = black;                                      // K
                p[1] = yellow[x];                                  // Y
                p[2] = static_cast<uint8_t>((x + diagonal) >> 4);  // M: (x + y) / 16
                p[3] = cyan[x];                                    // C
            }
        }
    }

    bool SendBands()
    {
        Engine& e = engine();
        const int32_t bandHeight = std::min(e.bandHeight > 0 ? e.bandHeight : 64, e.pixelHeight);
        band_.resize(static_cast<std::size_t>(bandHeight) * static_cast<std::size_t>(e.byteWidth));
        DrawColumnRamps();
        for (int32_t first = 0; first < e.pixelHeight; first += bandHeight) {
            const int32_t lines = std::min(bandHeight, e.pixelHeight - first);
            DrawBand(band_, first, lines);
            BandRecord record{};
            record.data = band_.data();
            record.byteSize = lines * e.byteWidth;
            record.firstLine = first;
            record.lineCount = lines;
            record.copies = 1;
            record.lastBandFlag = first + lines >= e.pixelHeight ? 1 : 0;
            if (RIP_RenderMain(&e, &record, nullptr, config_.exchange) != 0) return false;
        }
        return RIP_EndPage(nullptr, nullptr, 2) == 0;
    }

    fs::path temp_;
    std::string printer_, common_, tempText_, output_;
    PpaStartInfo info_{};
    PpaStartConfig config_{};
    std::vector<uint8_t> band_;
    std::vector<uint8_t> yellow_, cyan_;  // the column ramps of the page
    bool started_ = false;
};

// P101 prints the host raster as it is (720 x 720 dpi); M201 doubles every
// dot across (1440 x 720 dpi), G301 every dot and line (1440 x 1440 dpi);
// G321 prints 2880 x 1440 dpi.
void RunPage(benchmark::State& state, const char* media)
{
    PageRoad road;
    if (!road.started()) {
        state.SkipWithError("the back end did not start on the sample printer");
        return;
    }
    const double cpuBefore = CpuSeconds();
    for (auto _ : state) {
        if (!road.PrintA4(media)) {
            state.SkipWithError("the back end refused the page");
            return;
        }
    }
    state.counters["seconds_per_page"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_seconds_per_page"] =
        (CpuSeconds() - cpuBefore) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["threads"] = std::min(HtThreadSetting(), 4);  // four inks: at most one thread a plane
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["job_MB"] = static_cast<double>(road.lastJobBytes()) / (1024.0 * 1024.0);
}

void BM_A4Cmyk720x720(benchmark::State& state) { RunPage(state, "P101"); }
void BM_A4Cmyk1440x720(benchmark::State& state) { RunPage(state, "M201"); }
void BM_A4Cmyk1440x1440(benchmark::State& state) { RunPage(state, "G301"); }
// G321 prints four dots across and two lines down a pixel: 2880 x 1440 dpi.
void BM_A4Cmyk2880x1440(benchmark::State& state) { RunPage(state, "G321"); }

BENCHMARK(BM_A4Cmyk720x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_A4Cmyk1440x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_A4Cmyk1440x1440)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_A4Cmyk2880x1440)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
