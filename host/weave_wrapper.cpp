/*
 * Drives the weave engine through one printer job. StartJob gathers its inputs through
 * WeaveSources, derives the create arguments and points two descriptors into the caller's line
 * buffers; after that PutLineA and PutLineB change only the line number and share PutLine. The
 * engine calls back through static functions whose context is the CBackEnd_Weave object, to load
 * and free parameter files and to write to the sink. Lines are refused until StartJob has
 * succeeded, while EndPage and EndJob do nothing without an engine.
 */
#include "host/weave_wrapper.h"

#include "platform/console.h"

#include <algorithm>

#include "host/job_parameter_store.h"
#include "host/memory_utilities.h"
#include "host/weave_input_capture.h"

namespace vbhost {

namespace {

class ModuleWeaveSources final : public WeaveSources {
public:
    explicit ModuleWeaveSources(const StageContext& context) : store_(context.store) {}

    bool GatherJobInputs(WeaveJobInputs& out) override
    {
        if (!store_.GetMediaRecord(store_.GetParam(JobParam::MediaIndex), out.media)) return false;
        out.page = store_.GetPageRecord();
        EngineTable table;
        // Without an engine table the count is 0, which StartJob refuses because each ink mode
        // reads at least one plane.
        out.planes = store_.GetEngineTable(table) ? table.weavePlanes : 0;
        return true;
    }

    // Only a missing parameter file is reported; the flag file may be absent, as WeaveFlagByte has
    // a default for it.
    LoadedFile LoadByType(unsigned type, int number) override
    {
        LoadedFile file = locator_.LoadByType(type, number);
        // A weave parameter file the job needs and cannot find fails the
        // set-up: say which file, so that the cause is not a bare code.
        if (!file && type == kPathWeaveParams)
            vbp::ErrorWrite("File Open Error:" + locator_.PathsTried(type, number) + "\n");
        return file;
    }

private:
    JobStore& store_;
    CDataFileLocator locator_;  // the roots are module-wide
};

// Ink modes of the engine: one plane for grey pages, four for colour.
constexpr int kInkModeGrey = 0;
constexpr int kInkModeColour = 1;
constexpr int PlanesOfInkMode(int inkMode) { return inkMode == kInkModeGrey ? 1 : 4; }

// Pattern records of sequence mode 2, run byte 253, edge modes without a
// form feed at the drain and a restart at every page end.
constexpr uint16_t kWeaveFlagBase = 0x2060;
constexpr uint16_t kWeaveFlagTwoBits = 0x80;

}  // namespace

std::unique_ptr<WeaveSources> MakeWeaveSources(const StageContext& context)
{
    return std::make_unique<ModuleWeaveSources>(context);
}

uint8_t WeaveFlagByte(std::span<const uint8_t> sqw)
{
    // The byte is added into the flag word, so a value above 1 would disturb the other flag bits.
    if (!sqw.empty() && sqw[0] <= 1) return sqw[0];
    return 1;
}

WeaveJobSetup DeriveWeaveSetup(const WeaveJobInputs& inputs, uint8_t flagByte)
{
    const int h = inputs.media.dotFactorX;
    const int v = inputs.media.lineFactorY;
    const int d = inputs.media.bitsPerDot;
    WeaveJobSetup s;
    s.inkMode = inputs.page.colorModel != 0 ? kInkModeColour : kInkModeGrey;
    s.planesRead = PlanesOfInkMode(s.inkMode);
    s.resX = static_cast<int>(static_cast<float>(h) * inputs.page.resolutionX);
    s.resY = static_cast<int>(static_cast<float>(v) * inputs.page.resolutionY);
    s.weaveMediaType = inputs.media.weaveMediaType;
    // With flag byte 1 and 2 bits per dot this is 1 + 0x80 + 0x2060 = 0x20E1.
    s.flags = static_cast<uint16_t>(flagByte + (d == 2 ? kWeaveFlagTwoBits : 0) + kWeaveFlagBase);
    // The dots are rounded up to whole bytes before the factor d is applied. For h = 2, 1001
    // pixels and d = 2: (2002 + 7) / 8 = 251, times 2 = 502 bytes; rounding last would give 501.
    // The 64-bit product keeps wide lines from overflowing.
    s.bytesPerLine = static_cast<int>((static_cast<int64_t>(h) * inputs.page.pixelWidth + 7) / 8 * d);
    s.pageLines = v * inputs.page.pixelHeight;
    return s;
}

CBackEnd_Weave::CBackEnd_Weave(std::unique_ptr<WeaveSources> sources, ByteSink& sink)
    : sources_(std::move(sources)), sink_(sink)
{}

// Closes an engine left open while the members its callbacks use still exist. The sink is held by
// reference and must outlive this object.
CBackEnd_Weave::~CBackEnd_Weave() { EndJob(); }

// A missing file answers null and leaves size untouched. Otherwise release() gives the block up to
// the engine, which hands it back through FreeParamFile.
const uint8_t* CBackEnd_Weave::LoadParamFile(void* context, int number, size_t* size)
{
    auto* self = static_cast<CBackEnd_Weave*>(context);
    LoadedFile file = self->sources_->LoadByType(kPathWeaveParams, number);
    if (!file) return nullptr;
    *size = file.size;
    return file.release();
}

void CBackEnd_Weave::FreeParamFile(void*, const uint8_t* block) { MemFree(const_cast<uint8_t*>(block)); }

// Answers what the sink said to the last piece, or 0 without calling it when count is 0.
int CBackEnd_Weave::WriteData(void* context, const uint8_t* bytes, size_t count)
{
    auto* self = static_cast<CBackEnd_Weave*>(context);
    int answer = 0;
    // The sink takes 32-bit lengths; engine commands are far shorter.
    while (count > 0) {
        const auto piece = static_cast<uint32_t>(std::min<size_t>(count, 0x7FFFFFFF));
        answer = self->sink_.WriteData(bytes, piece);
        bytes += piece;
        count -= piece;
    }
    return answer;
}

int CBackEnd_Weave::StartJob(uint8_t* const lineBuffers[2], ParamExchange*)
{
    // Closes an engine left from an earlier job, so that engine_ is not overwritten while still
    // open.
    EndJob();
    WeaveJobInputs inputs;
    if (!sources_->GatherJobInputs(inputs)) return -1;
    // The engine reads every plane of its ink mode: a table that describes
    // fewer planes would hand it null planes.
    const uint8_t flagByte = WeaveFlagByte(sources_->LoadByType(kPathWeaveFlag, 0).bytes());
    const WeaveJobSetup setup = DeriveWeaveSetup(inputs, flagByte);
    // A colour page needs at least four planes and a grey page one. The upper limit bounds the
    // plane index in the loop below, and bytesPerLine must be positive because it is the distance
    // between planes.
    if (inputs.planes < setup.planesRead || inputs.planes > 12 || setup.bytesPerLine <= 0) return -1;

    descA_ = RasterLineDesc{};
    descB_ = RasterLineDesc{};
    descA_.bytesPerLine = descB_.bytesPerLine = setup.bytesPerLine;
    descA_.lineCount = descB_.lineCount = 1;
    descA_.firstLine = descB_.firstLine = -1;
    for (int i = 0; i < inputs.planes; ++i) {
        // Planes lie back to back: at 502 bytes a line, plane 3 starts at byte 1506. Each line
        // buffer must therefore hold planes x bytesPerLine bytes.
        const auto offset = static_cast<size_t>(i) * static_cast<size_t>(setup.bytesPerLine);
        descA_.planes[i] = lineBuffers[0] + offset;
        descB_.planes[i] = lineBuffers[1] + offset;
    }
    bandData_ = BandFormatData{setup.pageLines, -1, nullptr};
    bandRef_ = BandFormatRef{1, &bandData_};
    services_ = WeaveHostServices{this, &LoadParamFile, &FreeParamFile, &WriteData};
    const WeaveOutputInit init{0, 0, &services_};
    if (!WvCreate(&engine_, setup.inkMode, setup.resX, setup.resY, setup.weaveMediaType, setup.flags, 0,
                  setup.bytesPerLine, setup.pageLines, &init, &bandRef_))
        return -1;
    // The engine exists by now, so a refused option has to close it; otherwise HasEngine would
    // still answer true after a failed start.
    if (!WvSetOption(engine_, 0, 1)) {
        EndJob();
        return -1;
    }
    return 0;
}

int CBackEnd_Weave::PutLine(RasterLineDesc& desc, int line, int blank)
{
    if (!engine_) return -1;
    // Kept in the descriptor after the call, because EndPage works out the drain line from it.
    desc.firstLine = line;
    NotifyWeaveInput(line, blank != 0, desc.bytesPerLine, desc.planes);
    const RasterLineRef ref{1, &desc};
    // Only the low 16 bits of the engine's answer count, and non-zero there means the line was
    // accepted.
    return (WvPutRaster(engine_, &ref, 0, 1, blank) & 0xFFFF) ? 0 : -1;
}

// Turns any failure, a missing engine included, into -20, so the caller can tell it from the -1 of
// PutLineB.
int CBackEnd_Weave::PutLineA(int line, int, int blank)
{
    return PutLine(descA_, line, blank) == 0 ? 0 : kWeaveLineARefused;
}

int CBackEnd_Weave::PutLineB(int line, int, int blank) { return PutLine(descB_, line, blank); }

int CBackEnd_Weave::EndPage()
{
    if (!engine_) return 0;
    descA_.firstLine = std::max(descA_.firstLine, descB_.firstLine) + 1;
    // Saved here because the descriptor's own number is reset below.
    drainFirstLine_ = descA_.firstLine;
    const RasterLineRef ref{1, &descA_};
    // Passed on as the engine gave it, not turned into 0 or -1 as PutLine does.
    const int answer = WvPutRaster(engine_, &ref, 1, 1, 1) & 0xFFFF;
    // The next page numbers its lines from 0 again.
    descA_.firstLine = descB_.firstLine = -1;
    return answer;
}

// May be called repeatedly: engine_ is cleared even when the close fails, so a later call finds
// nothing and answers 0. StartJob and the destructor rely on this.
int CBackEnd_Weave::EndJob()
{
    if (!engine_) return 0;
    const int answer = WvClose(engine_) & 0xFFFF;
    engine_ = nullptr;
    return answer ? 0 : -1;
}

int CBackEnd_Weave::EngineError() const { return WvLastError(engine_); }

std::unique_ptr<WeaveStage> MakeWeaveStage(const StageContext& context)
{
    return std::make_unique<CBackEnd_Weave>(MakeWeaveSources(context), context.sink);
}

}  // namespace vbhost
