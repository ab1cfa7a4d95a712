#pragma once
// The printer commands that frame the raster data: the job start sent once
// per printer job, the page set-up at the start of every page, the form feed
// at its end, and the two job ends (normal and abort). Each emitter writes
// one command through WritePrinterCommand, which hands it to the print
// process's WriteData, so that commands reach the transport and the copies
// spool exactly like raster data.
//
// Between the enter and exit remote-mode commands the printer takes
// two-letter remote commands {two letters, 16-bit little-endian parameter
// length n, n parameter bytes}.
#include <vorne_backend.h>

#include "host/option_info.h"
#include "host/page_record.h"
#include "host/print_stages.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vbhost {

// What the sequences read from the job-parameter store, the media tables,
// the stored page and the exchange's page size.
struct JobFrameInputs {
    uint8_t inputSlot = 0;       // job parameter 0, low byte
    uint8_t biDirectional = 0;   // 5
    uint8_t autoCut = 0;         // 6
    uint8_t param9 = 0;          // 9
    int8_t marginMode = 0;       // 12, signed
    OptionRecord option{};       // of the current media
    int16_t dotFactorX = 0;      // media record byte 8
    int16_t lineFactorY = 0;     // byte 10
    int16_t paperCodeRoll = 0;   // byte 22
    int16_t paperCodeOther = 0;  // byte 24
    PageRecord page{};
    float hostWidth = 0;   // HostPageSize width, points
    float hostLength = 0;  // HostPageSize length
};

// The option record of the current media (the record of its media-profile
// index minus 1); a zero record when there is none.
using OptionLookup = std::function<OptionRecord(int mediaIndex)>;
// Reads the option record through the job-parameter store's tables.
OptionRecord LookupOptionRecord(int mediaIndex);

JobFrameInputs GatherJobFrameInputs(const JobStore& store, const ParamExchange* exchange, const OptionLookup& option);

// Answers that stop a sequence: those with non-zero low 16 bits.
inline bool CommandFailed(int answer) { return (answer & 0xFFFF) != 0; }

class PrinterCommands : public CommandStage {
public:
    using InputSource = std::function<JobFrameInputs(ParamExchange*)>;

    explicit PrinterCommands(ByteSink& sink, InputSource inputs);
    // Inputs from the store, options through LookupOptionRecord.
    PrinterCommands(ByteSink& sink, const JobStore& store);

    int InitPrinterCommand(ParamExchange* exchange) override;
    int StartPrinterCommand(ParamExchange* exchange) override;
    int EndPageCommand(ParamExchange* exchange) override;
    int EndJobCommand(ParamExchange* exchange) override;
    int AbortJobCommand(ParamExchange* exchange) override;

    // The sequences over explicit inputs.
    int InitPrinterCommand(const JobFrameInputs& in);
    int StartPrinterCommand(const JobFrameInputs& in);

    int WritePrinterCommand(const uint8_t* bytes, uint32_t length);
    int WritePrinterCommand(std::span<const uint8_t> bytes);

    // Emitters.
    int CmdPreamble();
    int CmdReset();
    int EnterRemoteMode();
    int ExitRemoteMode();
    int CmdGraphicsMode();
    int CmdSetUnit(int32_t a, int32_t b);
    int CmdDirection(int32_t a);
    int CmdPageLength(int32_t a, int32_t b);
    int CmdPageFormat(int32_t top, int32_t bottom);
    int CmdPaperSize(int32_t w, int32_t l);
    int CmdColorMode(uint8_t a);
    int CmdFormFeed();
    int CmdRemoteJS(std::string_view name);
    int CmdRemoteJU(std::string_view name);
    int CmdRemoteJH(std::string_view name);
    int CmdRemoteJE();
    int CmdRemoteIR(uint8_t a);
    int CmdRemoteSN(uint8_t a, uint8_t b);
    int CmdRemoteEX5(uint8_t a);
    int CmdRemoteEX20(uint8_t a);
    int CmdRemoteFP(uint8_t a, uint8_t b);
    int CmdRemoteDR(uint8_t a, int8_t b);
    int CmdRemoteIK(uint8_t a);
    int CmdRemoteAC(uint8_t a);
    int CmdRemotePH(uint8_t a);
    int CmdRemoteLD();
    int CmdRemotePP(uint8_t a, uint8_t b);

private:
    ByteSink& sink_;
    InputSource inputs_;
};

inline constexpr uint32_t kPreambleBytes = 16384;
inline constexpr std::string_view kJobName = "VORNE Soft RIP";
inline constexpr std::string_view kJobUser = "RIP";
// JS, JU and JH carry names in a one-byte length field: longer names are
// cut to fit it (251 bytes for JS, 252 for JU, 249 for JH).

}  // namespace vbhost
