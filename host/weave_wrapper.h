#pragma once
// CBackEnd_Weave: the print process's weave stage. At the start of a printer
// job it describes the print process's two line buffers to the weave engine
// and creates the engine with the page's resolution, media and dot format;
// every screened line goes to the engine with its output line number; a
// page ends with the engine's drain and the job with its close. The engine
// writes its commands through the print process's write routine.
#include <cstdint>
#include <memory>
#include <span>

#include "host/data_file_locator.h"
#include "host/media_info.h"
#include "host/page_record.h"
#include "host/print_stages.h"
#include "weave/weave_engine.h"

namespace vbhost {

// What StartJob reads from the rest of the host.
struct WeaveJobInputs {
    PageRecord page;
    MediaRecord media;
    int planes = 0;  // engine table byte 65
};

class WeaveSources {
public:
    virtual ~WeaveSources() = default;
    // False when the job's media record is missing.
    virtual bool GatherJobInputs(WeaveJobInputs& out) = 0;
    // The whole file of a locator path type (numbered types with number
    // written in); empty when missing.
    virtual LoadedFile LoadByType(unsigned type, int number) = 0;
};

std::unique_ptr<WeaveSources> MakeWeaveSources(const StageContext& context);

// The create arguments of a job.
struct WeaveJobSetup {
    int inkMode = 0;
    int resX = 0;
    int resY = 0;
    int weaveMediaType = 0;
    uint16_t flags = 0;
    int bytesPerLine = 0;
    int pageLines = 0;
    int planesRead = 0;  // planes the ink mode reads from the line buffers
};

// The weave flag byte of "cROMs\SQW": its first byte when that is 0 or 1,
// else (another value, an empty or a missing file) 1.
uint8_t WeaveFlagByte(std::span<const uint8_t> sqw);
WeaveJobSetup DeriveWeaveSetup(const WeaveJobInputs& inputs, uint8_t flagByte);

inline constexpr int kWeaveLineARefused = -20;

class CBackEnd_Weave : public WeaveStage {
public:
    CBackEnd_Weave(std::unique_ptr<WeaveSources> sources, ByteSink& sink);
    ~CBackEnd_Weave() override;
    CBackEnd_Weave(const CBackEnd_Weave&) = delete;
    CBackEnd_Weave& operator=(const CBackEnd_Weave&) = delete;

    int StartJob(uint8_t* const lineBuffers[2], ParamExchange* exchange) override;
    int PutLineA(int line, int pageLines, int blank) override;
    int PutLineB(int line, int pageLines, int blank) override;
    int EndPage() override;
    int EndJob() override;

    // The engine's reason of its last failure (0 without an engine).
    int EngineError() const;
    bool HasEngine() const { return engine_ != nullptr; }
    // The first line of the descriptor the last page drain handed over.
    int DrainFirstLine() const { return drainFirstLine_; }

private:
    static const uint8_t* LoadParamFile(void* context, int number, size_t* size);
    static void FreeParamFile(void* context, const uint8_t* block);
    static int WriteData(void* context, const uint8_t* bytes, size_t count);
    int PutLine(RasterLineDesc& desc, int line, int blank);

    std::unique_ptr<WeaveSources> sources_;
    ByteSink& sink_;
    WeaveContext* engine_ = nullptr;
    BandFormatData bandData_{};
    BandFormatRef bandRef_{};
    RasterLineDesc descA_{};
    RasterLineDesc descB_{};
    WeaveHostServices services_{};
    int drainFirstLine_ = -1;
};

std::unique_ptr<WeaveStage> MakeWeaveStage(const StageContext& context);

}  // namespace vbhost
