#pragma once
// The print process (CBackEnd_Printer): turns the host's bands into one printer job. It starts
// the printer job on the first page (engine set-up, transport open, job-start
// commands), frames every page with the page set-up commands and a form feed,
// screens each pair of raster lines through the halftone wrapper and hands
// them to the weave wrapper, and ends the job with the end or abort sequence.
// Every printer byte passes through WriteData.
#include <vorne_backend.h>

#include "host/print_stages.h"

#include <chrono>

#include "platform/transport/printer_timeout.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_answers.h"

namespace vbhost {

enum class PrintState : int16_t { kIdle = 0, kJobOpen = 1, kPageOpen = 2, kPageFinished = 3 };

// How long the transport open keeps trying: a busy printer for about a
// minute, a failing transport (rebuilt before each retry) a few times, and
// all of it no longer than the printer time-out (an attempt can itself wait
// a connect time-out, so the count alone could hold the host for hours).
struct TransportRetryLimits {
    int busyAttempts = 6000;
    int rebuildAttempts = 3;
    std::chrono::milliseconds pause{10};
    std::chrono::milliseconds total{vbxprt::PrinterTimeoutMs()};
};

// What the print process needs of a preview job while rendering bands.
struct PreviewRoute {
    PreviewSink* writer = nullptr;  // null: the bands are printed
    int previewNumber = 0;          // names the job's preview folder
};

class CBackEnd_Printer final : public ByteSink {
public:
    CBackEnd_Printer(JobStore& store, BackEndBase& status, IoAccess& io, ModuleFactory& factory);
    ~CBackEnd_Printer() override;
    CBackEnd_Printer(const CBackEnd_Printer&) = delete;
    CBackEnd_Printer& operator=(const CBackEnd_Printer&) = delete;

    // The band road of RIP_RenderMain after the module's own checks.
    int RenderBand(Engine* engine, BandRecord* band, ParamExchange* exchange, const PreviewRoute& preview);

    int StartJob(ParamExchange* exchange, int copiesMode);
    int StartPage(int changed, ParamExchange* exchange);
    // data holds dataBytes bytes: lineCount rows of the page's byteWidth.
    int OutputBand(const uint8_t* data, std::size_t dataBytes, int firstLine, int lineCount, ParamExchange* exchange);
    int FinishPage(ParamExchange* exchange);
    int EndJob(int unused, ParamExchange* exchange);
    int EndRenderJob(ParamExchange* exchange);
    int WriteData(const uint8_t* data, uint32_t length) override;

    static bool IsBlank(const uint8_t* row, int bytes);
    void SetIoTarget(int target, int value, const char* ioPath);
    void IO_Reset();
    void SetTransportRetryLimits(const TransportRetryLimits& limits) { retryLimits_ = limits; }
    int32_t GetParam10() const;

    PrintState state() const { return state_; }
    int copiesMode() const { return copiesMode_; }
    int32_t hostPageCounter() const { return hostPageCounter_; }
    const std::string& ioPath() const { return ioPath_; }

private:
    int BeginRenderPage(Engine* engine, BandRecord* band, ParamExchange* exchange);
    int RenderPreviewBand(const Engine& engine, const BandRecord& band, bool firstBand, bool pageEnd,
                          const PreviewRoute& preview);
    int CheckJobFits(const PageRecord& page, const MediaRecord& media);
    int OpenTransport();
    void CreateEngines();
    void ReleaseEngines();
    void ClearLineBuffers();
    void Report(const char* step, long err) const;

    JobStore& store_;
    BackEndBase& status_;
    IoAccess& io_;

    std::unique_ptr<HalftoneStage> halftone_;
    std::unique_ptr<WeaveStage> weave_;
    std::unique_ptr<CommandStage> commands_;
    std::unique_ptr<CopiesSpool> spool_;

    std::vector<uint8_t> lineBufferA_;
    std::vector<uint8_t> lineBufferB_;
    std::vector<uint8_t> greyBuffer_;
    std::vector<uint8_t> zeroRow_;      // stands for the row after an odd band's last
    std::vector<uint8_t> previewRows_;  // a preview band's rows packed to 4 bytes a pixel
    uint8_t* lineBuffers_[2] = {nullptr, nullptr};
    int32_t tableWidth_ = 0;  // engine-table pixel width the buffers were made for
    int32_t linePlanes_ = 0;
    int32_t weavePlanes_ = 0;

    int copiesMode_ = 0;
    PrintState state_ = PrintState::kIdle;
    int32_t ioTarget_ = 0;
    std::string ioPath_;
    int32_t hostPageCounter_ = 0;
    TransportRetryLimits retryLimits_;
    std::string openFailure_;  // why the last failed transport open failed, in words
};

}  // namespace vbhost
