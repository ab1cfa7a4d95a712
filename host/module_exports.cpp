// The module's lifetime and job entry points, and the band entry points of
// the print process.
#include <vorne_backend.h>

#include "host/export_guard.h"
#include "host/module_state.h"
#include "host/print_process.h"
#include "platform/console.h"

#include <string>

namespace vbhost {
namespace {

// 112 bytes, handed to the store's Init as its bank size.
constexpr int kJobParamBank = 28 * 4;
constexpr const char* kDataSetName = "Vozo000.bin";

// The exchange a call passes, or the module's own when it passes none.
ParamExchange* ExchangeOf(ModuleState& m, ParamExchange* given)
{
    if (given != nullptr) return given;
    return m.exchange ? m.exchange->exchange() : nullptr;
}

// Needs the printer and the exchange, so it has to run before DeleteModuleObjects; an idle printer
// has no render job to end.
void EndRunningJob(ModuleState& m)
{
    if (m.printer && m.printer->state() != PrintState::kIdle) m.printer->EndRenderJob(ExchangeOf(m, nullptr));
    m.preview.reset();
    m.jobActive = 0;
}

// Works on a half-built module too, since a start can stop at several points. The printer was
// built on references to the store and the back end, so it goes before both.
void DeleteModuleObjects(ModuleState& m)
{
    m.statusParser.reset();
    m.io.reset();
    m.control.reset();
    m.colourAdapter.reset();
    m.exchange.reset();
    m.printer.reset();
    if (m.backEnd) {
        m.backEnd->FreeStatusRecords();
        m.backEnd.reset();
    }
    if (m.store) {
        m.store->Release();
        m.store.reset();
    }
    if (m.locator) {
        m.locator->ClearRoots();
        m.locator.reset();
    }
    m.device.oca.reset();
    // Cleared so that a later start without a preview root does not inherit this one.
    m.hasPreviewRoot = false;
    m.previewRoot.clear();
    m.jobFolder.clear();
}

// Builds the objects in order of dependence and returns at the first step that fails. What was
// made by then stays in the module: later exports answer -1 through HasJobObjects, and myPPAend
// deletes it.
int StartModule(ModuleState& m, PpaStartInfo& info, PpaStartConfig& config)
{
    ModuleFactory& factory = *m.factory;
    // previewRoot is read only when the version is above 1; for version 1 the field is not
    // touched.
    if (config.version > 1 && info.previewRoot != nullptr) {
        m.hasPreviewRoot = true;
        m.previewRoot = info.previewRoot;
    }
    m.locator = factory.MakeLocator();
    // A folder the host left out is an empty text, not a null the locator copies.
    auto text = [](const char* s) { return s != nullptr ? s : ""; };
    m.locator->SetRoots(text(info.inPtr), text(info.inTempPtr), kDataSetName, text(info.inCommonPtr));

    m.store = factory.MakeStore(*m.locator);
    m.store->Init(kJobParamBank, 0);  // a missing table shows in the steps that need it

    m.backEnd = factory.MakeBackEnd(*m.store, *m.locator);
    m.backEnd->AllocStatusRecords();
    m.backEnd->InitializeAfterUpdate();

    // The printer gets ioAccess instead of a handler, because the handler is made further down and
    // can be replaced by Reset.
    m.printer = std::make_unique<CBackEnd_Printer>(*m.store, *m.backEnd, m.ioAccess, factory);
    m.colourAdapter = factory.MakeColourAdapter(*m.store);
    m.exchange = std::make_unique<ExchangeRecords>();

    if (const int r = InitDeviceDescription(&config.description, 0, *m.store, *m.locator, *m.exchange, m.device);
        r != 0)
        return r;
    // Reached only when the device description was set up without an error.
    config.exchange = config.description.exchange;

    m.control = factory.MakeControlHandler(m);
    m.statusParser = factory.MakeStatusParser(*m.store, *m.backEnd);

    if (info.mXIOPath == nullptr || info.mXIOPath[0] == '\0') {
        vbp::ConsoleWrite("mXIOPath == NULL\n");
        return 1;
    }
    if (config.targetAddress == 0) {
        vbp::ConsoleWrite("Target address == NULL\n");
        return 1;
    }
    // Kept so that ModuleIoAccess::Reset can make a new handler with the same value.
    m.ioValue = config.ioValue;
    m.io = factory.MakeIoHandler(config.ioValue);
    if (!m.io) {
        vbp::ConsoleWrite("new IOHandler = NULL\n");
        return 1;
    }
    m.printer->SetIoTarget(0, 0, info.mXIOPath);
    return 0;
}

// Every export but myPPAstart and myPPAend needs the objects of a complete
// start; after a start that failed part-way they answer -1 instead.
bool HasJobObjects(const ModuleState& m)
{
    // The control handler is not tested here; myPPAcontrol, its one user, tests it itself.
    return m.started && m.store && m.backEnd && m.printer && m.exchange && m.statusParser && m.io;
}

}  // namespace
}  // namespace vbhost

using vbhost::Module;
using vbhost::ModuleState;

extern "C" {

int32_t myPPAstart(PpaStartInfo* info, PpaStartConfig* config)
{
    ModuleState& m = Module();
    if (info == nullptr || config == nullptr) return -1;
    // A second start would drop objects in the middle of their lives.
    if (m.AnyObject()) return -1;
    // The answer alone cannot tell a start that threw from one that returned an error. Only a
    // throw deletes the objects at once; after a returned error AnyObject stays true, so myPPAend
    // must come before the next start.
    bool finished = false;
    const int answer = vbhost::GuardedExport({-1, vbhost::kErrDataMissing}, [&] {
        const int started = vbhost::StartModule(m, *info, *config);
        finished = true;
        return started;
    });
    m.started = answer == 0;
    // A start that threw leaves nothing half made behind.
    if (!finished) vbhost::GuardedExport([&] { vbhost::DeleteModuleObjects(m); });
    return answer;
}

// Answers 0 even when nothing was started, as both steps check what exists. Together they empty
// every pointer AnyObject looks at, which lets myPPAstart run again.
int32_t myPPAend(void)
{
    ModuleState& m = Module();
    vbhost::GuardedExport([&] {
        vbhost::EndRunningJob(m);
        vbhost::DeleteModuleObjects(m);
    });
    m.started = false;
    return 0;
}

int32_t myPPAjobstart(PpaJobInfo* job)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        ModuleState& m = Module();
        if (job == nullptr || !vbhost::HasJobObjects(m)) return -1;
        vbhost::SetExchangeSlot(VB_SLOT_COPIES_MODE, job->copiesMode);
        if (m.hasPreviewRoot) {
            // Only the low 16 bits count, read as signed: 40000 becomes -25536, which is not above
            // 0, so no preview writer is made.
            m.previewNumber = static_cast<int16_t>(static_cast<uint32_t>(job->previewNumber) & 0xFFFFu);
            if (m.previewNumber > 0) {
                // Nothing is put between the root and the 1: the root "out\" with number 7 gives
                // "out\1\7".
                m.jobFolder = m.previewRoot + "1\\" + std::to_string(job->previewNumber);
                m.preview = m.factory->MakePreviewWriter(m.jobFolder);
            }
        }
        m.statusParser->QueryPrinterStatus(nullptr, nullptr);
        // From here until the job ends, myPPAstatus answers from the stored records and does not
        // query the printer.
        m.jobActive = 1;
        return 0;
    });
}

int32_t myPPAjobend(ParamExchange* exchange)
{
    ModuleState& m = Module();
    const int32_t answer = vbhost::GuardedExport({}, [&]() -> int32_t {
        if (!vbhost::HasJobObjects(m)) return -1;
        const int32_t ended = m.printer->EndRenderJob(vbhost::ExchangeOf(m, exchange));
        // Dropped only after EndRenderJob has returned.
        if (m.previewNumber > 0) m.preview.reset();
        return ended;
    });
    // Outside the guarded part, so the job counts as over even when ending it threw or the objects
    // were not there.
    m.jobActive = 0;
    return answer;
}

int32_t myPPAstatus(PrinterStatus* status, int32_t cancel, InkInfo* ink)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        ModuleState& m = Module();
        if (!vbhost::HasJobObjects(m)) return -1;
        if (m.jobActive == 1)
            m.backEnd->GetStoredStatus(status, ink);
        else
            m.statusParser->QueryPrinterStatus(status, ink);
        // Each status call overwrites the flag: a non-zero value stops the loop in SendFile before
        // its next block, and 0 withdraws an earlier cancel.
        m.store->SetCancel(cancel);
        return 0;
    });
}

int32_t myPPAcontrol(int32_t type, const char* data, const char* path)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        ModuleState& m = Module();
        // Worked out first but used only by types 0 to 2; the default case answers without any
        // module objects.
        const bool ready = vbhost::HasJobObjects(m) && m.control;
        switch (type) {
        case 0: return ready ? m.control->SendFile(path) : -1;
        case 1: return ready ? m.control->HandleRequest1() : -1;
        case 2: return ready ? m.control->HandleRequest2() : -1;
        default:
            // Other requests carry their answer as the data word itself.
            return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
        }
    });
}

int32_t RIP_RenderMain(Engine* engine, BandRecord* band, void* /*unused*/, ParamExchange* exchange)
{
    return vbhost::GuardedExport({}, [&]() -> int32_t {
        ModuleState& m = Module();
        if (!vbhost::HasJobObjects(m)) return -1;
        // Stays at its defaults when there is no preview number. The writer in it is borrowed, and
        // the module goes on owning it.
        vbhost::PreviewRoute route;
        if (m.previewNumber > 0) {
            route.writer = m.preview.get();
            route.previewNumber = m.previewNumber;
        }
        return m.printer->RenderBand(engine, band, exchange, route);
    });
}

int32_t RIP_EndPage(void* /*unused1*/, void* /*unused2*/, int32_t code) { return code == 2 ? 0 : 1; }

}  // extern "C"
