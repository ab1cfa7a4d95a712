#pragma once
// The module's objects, from myPPAstart to myPPAend, reached through one
// module-wide record: each pointer is null while its object does not exist.
#include <vorne_backend.h>

#include "host/device_description.h"
#include "host/param_exchange.h"
#include "host/print_process.h"
#include "host/print_stages.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vbhost {

class CBackEnd_Printer;
struct ModuleState;

// Sends files raw to the printer for myPPAcontrol.
class CControlHandler {
public:
    explicit CControlHandler(ModuleState& module) : module_(module) {}
    virtual ~CControlHandler() = default;
    CControlHandler(const CControlHandler&) = delete;
    CControlHandler& operator=(const CControlHandler&) = delete;

    // 0 (or the last write's answer), or -10006 when the file does not open.
    int SendFile(const char* path);
    int HandleRequest1() { return 0; }
    int HandleRequest2() { return 0; }

private:
    ModuleState& module_;
};

// The module's I/O handler slot, rebuilt through the factory.
class ModuleIoAccess final : public IoAccess {
public:
    explicit ModuleIoAccess(ModuleState& module) : module_(module) {}
    IoPort* Current() override;
    bool Reset() override;

private:
    ModuleState& module_;
};

struct ModuleState {
    ModuleState();

    std::unique_ptr<ModuleFactory> factory;
    ModuleIoAccess ioAccess;

    bool hasPreviewRoot = false;
    std::string previewRoot;
    std::string jobFolder;
    int16_t previewNumber = 0;
    uint8_t jobActive = 0;
    bool started = false;  // the last myPPAstart answered 0
    int32_t ioValue = 0;

    std::unique_ptr<DataLocator> locator;
    std::unique_ptr<JobStore> store;
    std::unique_ptr<BackEndBase> backEnd;
    std::unique_ptr<CBackEnd_Printer> printer;
    std::unique_ptr<ModuleObject> colourAdapter;
    std::unique_ptr<ExchangeRecords> exchange;
    DeviceDescriptionState device;
    std::unique_ptr<CControlHandler> control;
    std::unique_ptr<StatusParser> statusParser;
    std::unique_ptr<IoPort> io;
    std::unique_ptr<PreviewSink> preview;

    // True once any module object exists (a start ran, perhaps failing).
    bool AnyObject() const;
};

// The module record (one for the process).
ModuleState& Module();

// Replaces the factory the next myPPAstart makes its objects with; null puts
// back the stand-in factory. For tests.
void SetModuleFactory(std::unique_ptr<ModuleFactory> factory);

}  // namespace vbhost
