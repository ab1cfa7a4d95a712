#pragma once
// The back end's one path to the printer: the transport library
// ("VnIO_Lib.DLL") for the job's byte stream, and the bidirectional status
// library ("KTAPI.DLL", from the system folder) for one status query at a
// time. Both are loaded when the handler is made and stay loaded until it
// goes. Mode 1 of Open and Close is the status channel; any other mode is
// the data transport.
#include "host/print_stages.h"
#include "platform/dynamic_library.h"
#include "platform/status/status_api.h"
#include "platform/transport/transport_api.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vbhost {

inline constexpr const char* kPrinterKey = "Software\\VORNE\\Lumo Host\\Printer";
inline constexpr const char* kPrinterNameValue = "PrinterName";
inline constexpr const char* kTransportLibrary = "VnIO_Lib.DLL";
inline constexpr const char* kStatusLibrary = "KTAPI.DLL";
inline constexpr int kStatusChannelMode = 1;
// Answer of the data-transport operations while the transport is missing:
// the print process rebuilds the handler and retries, so a library that
// appears later is picked up.
inline constexpr int kTransportMissing = -1;

// The status side, as the status query uses it.
class StatusChannel {
public:
    virtual ~StatusChannel() = default;
    virtual int Open(int mode) = 0;
    virtual int Close(int mode) = 0;
    // The status reply into buffer (size bytes); the library's answer, or -1.
    virtual int GetStatus(char* buffer, unsigned size) = 0;
    // Called by the status callback; does nothing.
    virtual int AfterClose() = 0;
};

class IOHandler : public IoPort, public StatusChannel {
public:
    // The arguments are not used.
    IOHandler(int a = 0, int b = 0, int c = 0, int d = 0);
    ~IOHandler() override;
    IOHandler(const IOHandler&) = delete;
    IOHandler& operator=(const IOHandler&) = delete;

    int Open(int mode) override;
    int Close(int mode) override;
    int AfterClose() override { return 0; }
    int Write(const uint8_t* data, unsigned* length) override;
    // Asks the transport to send what it holds (a write of no bytes), so that
    // a printer that went away is reported at the end of the page it died
    // in. Answers the first write failure of the open job.
    int Flush(int) override;
    std::string OpenFailureText() override;
    int GetStatus(char* buffer, unsigned size) override;
    // 0 when the transport library and its six entries loaded, else -1.
    int LoadTransport();

    bool transportLoaded() const { return transportReady_; }
    bool statusReady() const { return statusReady_ != 0; }
    int32_t channelHandle() const { return channel_; }

private:
    int OpenStatusChannel();
    int CloseStatusChannel();

    std::optional<vbp::DynamicLibrary> statusLibrary_;
    int32_t statusReady_ = 0;
    KTInitializeFn ktInitialize_ = nullptr;
    KTReleaseFn ktRelease_ = nullptr;
    KTGetDeviceIDFn ktGetDeviceId_ = nullptr;
    KTGetAvailableChannelFn ktGetAvailableChannel_ = nullptr;
    KTOpenChannelFn ktOpenChannel_ = nullptr;
    KTCloseChannelFn ktCloseChannel_ = nullptr;
    KTGetStatusFn ktGetStatus_ = nullptr;

    std::optional<vbp::DynamicLibrary> transportLibrary_;
    bool transportReady_ = false;
    bool dataOpen_ = false;  // the data transport is open for a job
    int writeFailure_ = 0;   // the first failed write since it opened
    int openAnswer_ = 0;     // the last open's answer
    InitXprtFn initXprt_ = nullptr;
    DisposeXprtFn disposeXprt_ = nullptr;
    OpenXprtFn openXprt_ = nullptr;
    CloseXprtFn closeXprt_ = nullptr;
    WriteXprtFn writeXprt_ = nullptr;
    StatusXprtFn statusXprt_ = nullptr;

    int32_t channel_ = 0;
};

// The id of the first usable entry (flag bits 0, 1 and 2 set) among the
// first `count` 8-byte channel entries, or nothing.
std::optional<int32_t> FindUsableChannel(std::span<const uint8_t> entries, int32_t count);

// "PrinterName" of the printer key, "" when missing; creates the key when
// it is missing.
std::string ReadPrinterName();

}  // namespace vbhost
