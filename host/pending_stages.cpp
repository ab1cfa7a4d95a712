#include "host/pending_stages.h"

#include <cstring>

namespace vbhost {
namespace {

// Keeps the status and ink records; the print process writes the status
// fields, nothing fills the ink record yet.
class PendingBackEnd final : public BackEndBase {
public:
    int AllocStatusRecords() override
    {
        status_ = {};
        ink_ = {};
        return 1;
    }
    void FreeStatusRecords() override {}
    int InitializeAfterUpdate() override { return 0; }
    int GetStoredStatus(PrinterStatus* out, InkInfo* inkOut) override
    {
        if (out != nullptr) *out = status_;
        if (inkOut != nullptr) *inkOut = ink_;
        return 0;
    }
    void SetStatusField(unsigned field, int32_t value, const char* text) override
    {
        switch (field) {
        case kStatusState: status_.state = value; break;
        case kStatusCopies: status_.copies = value; break;
        case kStatusPercent: status_.percent = value; break;
        case kStatusPrinter: status_.printerStatus = value; break;
        case kStatusError: status_.errorCode = value; break;
        case kStatusMessage:
            status_.message[0] = '\0';
            if (value == 0 && text != nullptr) std::strncat(status_.message, text, sizeof status_.message - 1);
            break;
        default: break;
        }
    }

private:
    PrinterStatus status_{};
    InkInfo ink_{};
};

// Without a status channel a query answers the stored records.
class PendingStatusParser final : public StatusParser {
public:
    explicit PendingStatusParser(BackEndBase& status) : status_(status) {}
    int QueryPrinterStatus(PrinterStatus* out, InkInfo* inkOut) override
    {
        return status_.GetStoredStatus(out, inkOut);
    }

private:
    BackEndBase& status_;
};

class PendingIoHandler final : public IoPort {
public:
    int Open(int) override { return 0; }
    int Close(int) override { return 0; }
    int Write(const uint8_t*, unsigned*) override { return 0; }
    int Flush(int) override { return 0; }
};

class PendingColourAdapter final : public ModuleObject {};

class PendingHalftone final : public HalftoneStage {
public:
    int AllocWorkBuffers(int, std::span<uint8_t>) override { return 0; }
    void FreeWorkBuffers() override {}
    int PrepareJob(ParamExchange*) override { return 0; }
    int ProcessLines(const PageRecord&, uint8_t* const[2], int, int, int, const uint8_t* const[2]) override
    {
        return 0;
    }
    int EndJob(ParamExchange*) override { return 0; }
};

class PendingWeave final : public WeaveStage {
public:
    int StartJob(uint8_t* const[2], ParamExchange*) override { return 0; }
    int PutLineA(int, int, int) override { return 0; }
    int PutLineB(int, int, int) override { return 0; }
    int EndPage() override { return 1; }
    int EndJob() override { return 0; }
};

class PendingCommands final : public CommandStage {
public:
    int InitPrinterCommand(ParamExchange*) override { return 0; }
    int StartPrinterCommand(ParamExchange*) override { return 0; }
    int EndPageCommand(ParamExchange*) override { return 0; }
    int EndJobCommand(ParamExchange*) override { return 0; }
    int AbortJobCommand(ParamExchange*) override { return 0; }
};

// Never opens, so every page prints once.
class PendingSpool final : public CopiesSpool {
public:
    bool Open() override { return false; }
    bool IsOpen() const override { return false; }
    void Append(const uint8_t*, uint32_t) override {}
    void Close() override {}
    void Discard() override {}
    int ReplaySpoolFile(int, ParamExchange*, bool& cancelled) override
    {
        cancelled = false;
        return 0;
    }
};

class PendingPreviewWriter final : public PreviewSink {
public:
    int OpenPage(int) override { return 0; }
    int WriteBand(const uint8_t*, int, char, int, int) override { return 0; }
    int FinishPage(char, int, int) override { return 0; }
};

}  // namespace

std::unique_ptr<BackEndBase> MakePendingBackEnd() { return std::make_unique<PendingBackEnd>(); }
std::unique_ptr<StatusParser> MakePendingStatusParser(BackEndBase& status)
{
    return std::make_unique<PendingStatusParser>(status);
}
std::unique_ptr<IoPort> MakePendingIoHandler() { return std::make_unique<PendingIoHandler>(); }
std::unique_ptr<ModuleObject> MakePendingColourAdapter() { return std::make_unique<PendingColourAdapter>(); }
std::unique_ptr<HalftoneStage> MakePendingHalftone() { return std::make_unique<PendingHalftone>(); }
std::unique_ptr<WeaveStage> MakePendingWeave() { return std::make_unique<PendingWeave>(); }
std::unique_ptr<CommandStage> MakePendingCommands() { return std::make_unique<PendingCommands>(); }
std::unique_ptr<CopiesSpool> MakePendingSpool() { return std::make_unique<PendingSpool>(); }
std::unique_ptr<PreviewSink> MakePendingPreviewWriter() { return std::make_unique<PendingPreviewWriter>(); }

}  // namespace vbhost
