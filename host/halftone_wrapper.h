#pragma once
// CBackEnd_Halftone: the print process's halftone stage. At the start of a
// printer job it derives the engine parameters from the job parameters and
// the page, opens the colour engine and then the screening engine through
// the facades, and feeds each the numbered chunk files of the job's halftone
// data set until it asks for no more; every pair of input rows is then
// converted to the engine's layout and screened; the job's end disposes
// both engines (the screening engine first: it uses the colour engine's
// tables).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/colour_facade.h"
#include "engine/engine_params.h"
#include "engine/halftone_facade.h"
#include "engine/lut_colour_engine.h"
#include "host/media_info.h"
#include "host/memory_utilities.h"
#include "host/page_record.h"
#include "host/print_stages.h"

namespace vbhost {

inline constexpr int kErrHalftoneDispose = -13002;
inline constexpr int kHalftoneMissingData = -1;
inline constexpr int kDataSetNameTable = 5000;
inline constexpr std::int32_t kSourceGammaHundredths = 180;
inline constexpr std::int32_t kPairSelectCode = 0x50000;

// The engines the facades open, one operation table per kind.
struct HalftoneEngines {
    CcEngineSet colour;
    HtEngineSet halftone;
};
// The engines this library carries.
HalftoneEngines DefaultHalftoneEngines();

// What the engine parameters are derived from.
struct HalftoneJobInputs {
    PageRecord page;
    MediaRecord media;
    std::int32_t colourDensity = 0;  // byte 0 of the media's OptionRecord, signed
    std::int32_t modeIndex = 0;      // job parameter 22
    std::int32_t inkKind = 0;        // job parameter 15
};

struct HalftoneParams {
    ColorParams colour{};
    EngineParams engine{};
    std::array<float, 4> gains{1.0f, 1.0f, 1.0f, 1.0f};
};

// The colour and engine parameters of a job (ColorParams word 14 is left
// null: the wrapper points it at its own option list).
HalftoneParams BuildHalftoneParams(const HalftoneJobInputs& inputs);
// Colour mode of the LUT colour engine for a colour model and ModeIndex.
std::int32_t HalftoneColorMode(std::int32_t colorModel, std::int32_t modeIndex);
// String k of table 5000 that names the data set's chunk files.
int DataSetNameString(std::int32_t inkKind);

// What the wrapper reads from the rest of the host.
class HalftoneSources {
public:
    virtual ~HalftoneSources() = default;
    // False when the job's media record is missing.
    virtual bool GatherJobInputs(HalftoneJobInputs& out) = 0;
    // String k of string table `table`; false when missing.
    virtual bool ReadString(int table, unsigned k, std::string& out) = 0;
    // Chunk `number` of the data set folder `pathType` with file name `name`
    // (chunk 0 leaves the name unchanged); empty when not loadable.
    virtual LoadedFile LoadChunkFile(int pathType, const std::string& name, int number) = 0;
    // The media's ready linearisation tables (the calibration file), empty
    // when there are none. Valid until the next call.
    virtual std::span<const uint8_t> CalibrationData(int calibrationId) = 0;
    // The kept printer status block 32, or null.
    virtual const void* StatusBlock32() = 0;
};

// Sources over the module's store, locator and status records.
std::unique_ptr<HalftoneSources> MakeHalftoneSources(const StageContext& context);

class CBackEnd_Halftone : public HalftoneStage {
public:
    CBackEnd_Halftone(std::unique_ptr<HalftoneSources> sources, const HalftoneEngines& engines);
    ~CBackEnd_Halftone() override;
    CBackEnd_Halftone(const CBackEnd_Halftone&) = delete;
    CBackEnd_Halftone& operator=(const CBackEnd_Halftone&) = delete;

    int AllocWorkBuffers(int width, std::span<uint8_t> greyBuffer) override;
    void FreeWorkBuffers() override;
    int PrepareJob(ParamExchange* exchange) override;
    int ProcessLines(const PageRecord& page, uint8_t* const lineBuffers[2], int line, int bytesPerLine, int colorModel,
                     const uint8_t* const rows[2]) override;
    int EndJob(ParamExchange* exchange) override;

    // 0 or -1 (no job inputs). Fills the parameters and the option list.
    int BuildEngineParams();
    // 1 with the chunk file, 0 without (name missing or file not loadable).
    int LoadDataSetFile(int chunkNumber, LoadedFile& block);

    const ColorParams& colorParams() const { return params_.colour; }
    const EngineParams& engineParams() const { return params_.engine; }
    const std::array<float, 4>& gains() const { return params_.gains; }
    const OptionList& options() const { return options_; }
    // The colour engine's result while a job is set up (first null otherwise).
    const ColorInterfaceList& colorInterfaces() const { return colorInterfaces_; }

private:
    int LoadColorEngine();
    int LoadHalftoneEngine();
    // Feeds chunks from `request` on until the engine answers -1.
    template <typename Feed>
    int FeedChunks(std::int32_t request, Feed feed);
    void DisposeQuietly();
    const uint8_t* const* ConvertLinePair(const PageRecord& page, int colorModel, const uint8_t* const rows[2]);

    std::unique_ptr<HalftoneSources> sources_;
    HalftoneEngines engines_;
    HalftoneParams params_;
    HalftoneJobInputs inputs_;
    CcHandle* colourHandle_ = nullptr;
    HtHandle* screenHandle_ = nullptr;
    ColorInterfaceList colorInterfaces_{};
    std::array<OptionPair, 4> optionEntries_{};
    ReadyLinearisationOption readyLinearisation_{};
    OptionList options_{};
    std::vector<uint8_t> work1_;
    std::vector<uint8_t> work2_;
    std::span<uint8_t> grey_;
    const uint8_t* inputRows_[2] = {};
};

// The stage the module factory makes for the print process.
std::unique_ptr<HalftoneStage> MakeHalftoneStage(const StageContext& context);

}  // namespace vbhost
