/*
 * Turns the settings of a print job into engine parameters, loads the engines' data chunks from
 * files and pushes raster rows through them in pairs. PrepareJob runs the chain: gather inputs,
 * derive parameters, create and feed the colour engine, then create the screening engine with the
 * colour engine's interface list. ProcessLines works on two rows per call, and EndJob or the
 * destructor releases the handles. AllocWorkBuffers has to come before the first rows, because
 * grey and RGB rows are rewritten into those buffers. The parameters hold pointers to members of
 * the same object, so these members must stay in place while an engine may read them.
 */
#include "host/halftone_wrapper.h"

#include <cmath>

#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"
#include "host/back_end_base.h"
#include "host/data_file_locator.h"
#include "host/job_parameter_store.h"
#include "mono/mono_colour_engine.h"
#include "mono/mono_halftone_engine.h"
#include "screening/band_engine.h"
#include "screening/row_engine.h"

namespace vbhost {

namespace {

constexpr std::int32_t kColorModelGrey = 0;
constexpr std::int32_t kColorModelRgb = 2;
constexpr std::int32_t kNoMoreChunks = -1;

// The source gamma handed to the colour engine through option key 1.
constexpr std::int32_t kSourceGamma = kSourceGammaHundredths;

}  // namespace

HalftoneEngines DefaultHalftoneEngines()
{
    HalftoneEngines engines{};
    engines.colour.lut = &CcLutEngineOps();
    engines.colour.mono = &CcMonoEngineOps();
    engines.halftone.band = HtBandEngineOps();
    engines.halftone.row = HtRowEngineOps();
    engines.halftone.mono = HtMonoEngineOps();
    return engines;
}

// Only RGB pages look at modeIndex: index 2 gives mode 0 for RGB but mode 4 for any other model.
// An unknown index also falls back to 4.
std::int32_t HalftoneColorMode(std::int32_t colorModel, std::int32_t modeIndex)
{
    if (colorModel != kColorModelRgb) return 4;
    switch (modeIndex) {
    case 0: return 5;
    case 1: return 2;
    case 2: return 0;
    case 3: return 6;
    default: return 4;
    }
}

// Ink kinds 1, 2 and 11 share string 9; all other kinds, unknown ones included, use string 4.
int DataSetNameString(std::int32_t inkKind) { return inkKind == 1 || inkKind == 2 || inkKind == 11 ? 9 : 4; }

// Works from its argument alone, with no file or store access, so the same inputs give the same
// parameters.
HalftoneParams BuildHalftoneParams(const HalftoneJobInputs& in)
{
    HalftoneParams p;
    const std::int32_t density = in.colourDensity;
    const std::int32_t h = in.media.dotFactorX;
    const std::int32_t v = in.media.lineFactorY;
    const std::int32_t model = in.page.colorModel;

    ColorParams& c = p.colour;
    // The offsets take the density with its sign reversed, while the gains below follow its sign:
    // density 10 gives offsets of -10 and a gain of 1.1.
    c.offsetR = c.offsetG = c.offsetB = -density;
    c.mediaSelector = in.media.colourSelector;
    c.mediaCode = in.media.mediaCode;
    c.colorMode = HalftoneColorMode(model, in.modeIndex);

    EngineParams& e = p.engine;
    e.halftoneType = 1;
    e.mediaSelector = in.media.colourSelector;
    if (model == kColorModelGrey) {
        e.pixelLayout = 0;
        e.inkSetType = 0;
    } else {
        // ConvertLinePair has to agree with this choice: it reorders the pixels of RGB rows,
        // inverts grey rows and passes rows of other models through as they are.
        e.pixelLayout = model == kColorModelRgb ? 3 : 4;
        e.inkSetType = 1;
    }
    // The product is formed in float and the cast drops any fraction. A factor of 2 at 720 dpi
    // gives 1440.
    e.resolutionX = static_cast<std::int32_t>(static_cast<float>(h) * in.page.resolutionX);
    e.resolutionY = static_cast<std::int32_t>(static_cast<float>(v) * in.page.resolutionY);
    e.dotBits = in.media.bitsPerDot;
    // The code is one less than the horizontal factor: factor 1 gives 0 and factor 2 gives 1. The
    // line width below is scaled by the full factor, so 1000 pixels at factor 2 become 2000.
    e.replicationCode = h - 1;
    e.lineWidth = h * in.page.pixelWidth;
    e.reserved10 = 1;
    e.pairSelectCode = kPairSelectCode;

    // Density is a percentage change: -25 gives 0.75 and 0 gives 1.0. All four channels get the
    // same gain.
    const float gain = static_cast<float>((100.0 + density) * 0.01);
    p.gains = {gain, gain, gain, gain};
    return p;
}

// ---------------------------------------------------------------------------

namespace {

// Adapts the host's store, printer tables, data files and status records to the HalftoneSources
// interface. It does not own the store or the back end, so both must outlive it.
class ModuleHalftoneSources : public HalftoneSources {
public:
    // The pointer form of dynamic_cast yields null when the status object is not a CBackEnd.
    // CalibrationData and StatusBlock32 then answer that there is no data, and a job can still be
    // set up.
    explicit ModuleHalftoneSources(const StageContext& context)
        : store_(context.store), backEnd_(dynamic_cast<CBackEnd*>(&context.status))
    {}

    bool GatherJobInputs(HalftoneJobInputs& out) override
    {
        const int mediaIndex = store_.GetParam(JobParam::MediaIndex);
        if (!store_.GetMediaRecord(mediaIndex, out.media)) return false;
        out.page = store_.GetPageRecord();
        out.modeIndex = store_.GetParam(JobParam::ModeIndex);
        out.inkKind = store_.GetParam(JobParam::InkKind);
        out.colourDensity = 0;
        const int profile = info_.GetMediaProfileIndex(mediaIndex);
        uint8_t record[kOptionRecordSize] = {};
        // Profile indexes count from 1 and option records from 0, so profile 3 reads record 2.
        // Without a profile or a readable record the density stays 0.
        if (profile > 0 && info_.GetOptionRecord(profile - 1, record) == 0) {
            // The byte is signed: 0xF6 means -10.
            out.colourDensity = static_cast<int8_t>(record[0]);
        }
        return true;
    }

    bool ReadString(int table, unsigned k, std::string& out) override
    {
        char text[260] = {};
        // On failure `out` is left as the caller passed it.
        if (locator_.ReadString(text, table, k) != 0) return false;
        out = text;
        return true;
    }

    LoadedFile LoadChunkFile(int pathType, const std::string& name, int number) override
    {
        const std::optional<std::string> path = locator_.MakePathWithName(pathType, 0, name);
        if (!path) return {};
        return locator_.LoadNumberedFile(*path, number);
    }

    std::span<const uint8_t> CalibrationData(int calibrationId) override
    {
        if (backEnd_ == nullptr) return {};
        return backEnd_->LoadCalibrationData(calibrationId);
    }

    const void* StatusBlock32() override
    {
        if (backEnd_ == nullptr) return nullptr;
        const std::span<const uint8_t> block = backEnd_->GetStatusBlock32();
        // An empty block becomes null, so the option list never carries a pointer to zero bytes.
        return block.empty() ? nullptr : block.data();
    }

private:
    JobStore& store_;
    CBackEnd* backEnd_;
    CPrinterInfo info_;  // the model tables are module-wide
    CDataFileLocator locator_;
};

}  // namespace

std::unique_ptr<HalftoneSources> MakeHalftoneSources(const StageContext& context)
{
    return std::make_unique<ModuleHalftoneSources>(context);
}

std::unique_ptr<HalftoneStage> MakeHalftoneStage(const StageContext& context)
{
    return std::make_unique<CBackEnd_Halftone>(MakeHalftoneSources(context), DefaultHalftoneEngines());
}

// ---------------------------------------------------------------------------

CBackEnd_Halftone::CBackEnd_Halftone(std::unique_ptr<HalftoneSources> sources, const HalftoneEngines& engines)
    : sources_(std::move(sources)), engines_(engines)
{}

// The handles are raw pointers that no member destructor would release. The destructor body runs
// before the members go, so the parameters still exist while the engines are disposed.
CBackEnd_Halftone::~CBackEnd_Halftone() { DisposeQuietly(); }

// The grey buffer is borrowed, not copied, and must stay alive while grey rows are converted. It
// is replaced even when width is not positive; the work buffers then keep their earlier size. A
// width of 100 gives two buffers of 12800 bytes.
int CBackEnd_Halftone::AllocWorkBuffers(int width, std::span<uint8_t> greyBuffer)
{
    grey_ = greyBuffer;
    if (width <= 0) return 0;
    const std::size_t bytes = static_cast<std::size_t>(width) * 128;
    work1_.assign(bytes, 0);
    work2_.assign(bytes, 0);
    return 0;
}

// The borrowed grey span is left alone. With the work buffers empty, ConvertLinePair refuses any
// RGB row that has bytes.
void CBackEnd_Halftone::FreeWorkBuffers()
{
    work1_ = {};
    work2_ = {};
}

int CBackEnd_Halftone::BuildEngineParams()
{
    // Cleared first so that no value of an earlier job survives a partial gather.
    inputs_ = HalftoneJobInputs{};
    if (!sources_->GatherJobInputs(inputs_)) return kHalftoneMissingData;
    params_ = BuildHalftoneParams(inputs_);
    // Both pointers are fetched anew at every job start.
    const std::span<const uint8_t> calibration = sources_->CalibrationData(inputs_.media.calibrationId);
    // Holds the address of the calibration data, not a copy, so it is good only until the sources
    // are asked for calibration data again.
    readyLinearisation_ = {calibration.data(), static_cast<uint32_t>(calibration.size())};
    // The list keeps its four entries in every case; missing data shows as a null value. The
    // addresses stay good after this method returns because they refer to members, a namespace
    // constant and data kept by the sources.
    optionEntries_ = {OptionPair{eng_option::kSourceGamma, &kSourceGamma}, OptionPair{eng_option::kPrinterId, nullptr},
                      OptionPair{eng_option::kReadyLinearisation, calibration.empty() ? nullptr : &readyLinearisation_},
                      OptionPair{eng_option::kLinearisationParams, sources_->StatusBlock32()}};
    options_ = OptionList{static_cast<std::int32_t>(optionEntries_.size()), optionEntries_.data()};
    // Set on each call, because the parameters were just replaced by a fresh set whose list
    // pointer is null.
    params_.colour.optionList = &options_;
    params_.colour.toneSettings = nullptr;
    return 0;
}

// The ink kind chooses the file name and the colour model chooses the folder. The answer is 1 for
// success, unlike the status codes elsewhere in this class, and FeedChunks turns a 0 into
// kHalftoneMissingData.
int CBackEnd_Halftone::LoadDataSetFile(int chunkNumber, LoadedFile& block)
{
    block = LoadedFile{};
    std::string name;
    if (!sources_->ReadString(kDataSetNameTable, static_cast<unsigned>(DataSetNameString(inputs_.inkKind)), name)) {
        return 0;
    }
    const int pathType = inputs_.page.colorModel == kColorModelRgb ? kPathHalftoneSet2 : kPathHalftoneSet;
    block = sources_->LoadChunkFile(pathType, name, chunkNumber);
    return block ? 1 : 0;
}

// The engine steers the loop by writing the next chunk number into `request`. If chunk 0 answers 3
// and chunk 3 answers -1, just those two files are loaded. A starting request of -1 loads nothing
// and succeeds.
template <typename Feed>
int CBackEnd_Halftone::FeedChunks(std::int32_t request, Feed feed)
{
    while (request != kNoMoreChunks) {
        LoadedFile block;
        if (LoadDataSetFile(request, block) == 0) return kHalftoneMissingData;
        const int status = feed(block.bytes(), &request);
        block = LoadedFile{};  // the engine copied what it keeps
        if (status != 0) return status;
    }
    return 0;
}

int CBackEnd_Halftone::LoadColorEngine()
{
    colourHandle_ = nullptr;
    std::int32_t request = 0;
    if (const int status = CcCreate(engines_.colour, &params_.colour, &params_.engine, 0, &request, &colourHandle_);
        status != 0) {
        return status;
    }
    // The colour engine always starts with chunk 0, whatever its create asked for.
    const int status = FeedChunks(0, [this](std::span<const uint8_t> chunk, std::int32_t* next) {
        return CcFeedChunk(colourHandle_, chunk, next);
    });
    if (status != 0) {
        // A colour engine that has been fed only partly is released here, so the caller finds no
        // handle left over.
        CcDispose(colourHandle_);
        colourHandle_ = nullptr;
        colorInterfaces_.first = nullptr;
        return status;
    }
    ColorInterface* iface = CcGetInterface(colourHandle_);
    // LoadHalftoneEngine passes this list to the screening engine, so it has to be filled before
    // that engine is created.
    colorInterfaces_ = ColorInterfaceList{iface, nullptr};
    const auto& g = params_.gains;
    CcSetGains(iface, g[0], g[1], g[2], g[3]);
    return 0;
}

// Starts with the chunk the create call asked for, unlike the colour engine. On failure the handle
// is left for PrepareJob to dispose.
int CBackEnd_Halftone::LoadHalftoneEngine()
{
    std::int32_t request = 0;
    if (const int status = HtCreate(engines_.halftone, &params_.engine, &colorInterfaces_, 0, &request, &screenHandle_);
        status != 0) {
        return status;
    }
    return FeedChunks(request, [this](std::span<const uint8_t> chunk, std::int32_t* next) {
        return HtFeedChunk(screenHandle_, chunk, next);
    });
}

int CBackEnd_Halftone::PrepareJob(ParamExchange*)
{
    DisposeQuietly();  // no engine outlives its job
    // The parameters come first because both create calls take their addresses.
    if (const int status = BuildEngineParams(); status != 0) return status;
    if (const int status = LoadColorEngine(); status != 0) return status;
    if (const int status = LoadHalftoneEngine(); status != 0) {
        // A failed job start is not followed by EndJob: release both engines now.
        DisposeQuietly();
        return status;
    }
    return 0;
}

// Returns two row pointers in the engine's layout, or null when the rows do not fit. For grey and
// RGB the array is the member inputRows_, so the next call overwrites it; for other models the
// caller's own array comes back.
const uint8_t* const* CBackEnd_Halftone::ConvertLinePair(const PageRecord& page, int colorModel,
                                                         const uint8_t* const rows[2])
{
    const std::size_t byteWidth = page.byteWidth > 0 ? static_cast<std::size_t>(page.byteWidth) : 0;
    if (colorModel == kColorModelGrey) {
        // Both rows share the grey buffer, one after the other: rows of 1000 bytes need 2000.
        if (2 * byteWidth > grey_.size()) return nullptr;
        uint8_t* out = grey_.data();
        for (int r = 0; r < 2; ++r) {
            const uint8_t* in = rows[r];
            // Each byte is inverted, so 0 becomes 255 and 255 becomes 0.
            for (std::size_t i = 0; i < byteWidth; ++i) out[i] = static_cast<uint8_t>(~in[i]);
            inputRows_[r] = out;
            out += byteWidth;
        }
        return inputRows_;
    }
    if (colorModel == kColorModelRgb) {
        // Checking one buffer is enough, since both are always sized together.
        if (byteWidth > work1_.size()) return nullptr;
        uint8_t* const outs[2] = {work1_.data(), work2_.data()};
        for (int r = 0; r < 2; ++r) {
            const uint8_t* in = rows[r];
            uint8_t* out = outs[r];
            // Each four-byte pixel is reversed in its first three bytes and moved behind a zero:
            // 10, 20, 30, x becomes 0, 30, 20, 10. The fourth input byte is dropped. The condition
            // keeps to whole pixels, so a width of 10 bytes converts 8.
            for (std::size_t i = 0; i + 4 <= byteWidth; i += 4) {
                out[i] = 0;
                out[i + 1] = in[i + 2];
                out[i + 2] = in[i + 1];
                out[i + 3] = in[i];
            }
            inputRows_[r] = out;
        }
        return inputRows_;
    }
    return rows;
}

int CBackEnd_Halftone::ProcessLines(const PageRecord& page, uint8_t* const lineBuffers[2], int line, int bytesPerLine,
                                    int colorModel, const uint8_t* const rows[2])
{
    // Without a successful PrepareJob there is no screening engine to call.
    if (screenHandle_ == nullptr) return eng_status::kBadParam;
    // Rows wider than the buffers they are converted into are refused.
    const uint8_t* const* input = ConvertLinePair(page, colorModel, rows);
    if (input == nullptr) return eng_status::kBadParam;
    // The line width comes from the parameters fixed at job start, while the conversion above uses
    // the byte width of the page passed in; both must describe the same raster.
    return HtProcessBand(screenHandle_, input, lineBuffers, bytesPerLine, 0, params_.engine.lineWidth, 0, 2, line, 0,
                         0);
}

int CBackEnd_Halftone::EndJob(ParamExchange*)
{
    if (screenHandle_ != nullptr) {
        const int status = HtDispose(screenHandle_);
        // Cleared before the status is looked at, so a failed dispose is not tried again on the
        // same handle. After such a failure the colour engine is still held, and DisposeQuietly
        // releases it at the next PrepareJob or in the destructor.
        screenHandle_ = nullptr;
        if (status != 0) return kErrHalftoneDispose;
    }
    if (colourHandle_ != nullptr) {
        const int status = CcDispose(colourHandle_);
        colourHandle_ = nullptr;
        colorInterfaces_ = {};
        if (status != 0) return kErrHalftoneDispose;
    }
    return 0;
}

// Keeps EndJob's order but ignores the status codes, as its callers are starting over, reporting
// an earlier error or being destroyed. The handles are nulled, so a repeated call does nothing.
// The interface list is cleared too, because it came from the colour engine just disposed.
void CBackEnd_Halftone::DisposeQuietly()
{
    if (screenHandle_ != nullptr) HtDispose(screenHandle_);
    screenHandle_ = nullptr;
    if (colourHandle_ != nullptr) CcDispose(colourHandle_);
    colourHandle_ = nullptr;
    colorInterfaces_ = {};
}

}  // namespace vbhost
