// The factory the module makes its objects with: the job-parameter store and
// the data-file locator wrapped for the module, the components of the print
// pipeline and the colour adapter.
#include "host/back_end_base.h"
#include "host/calibration.h"
#include "host/colour_adapter.h"
#include "host/copies_spool.h"
#include "host/data_file_locator.h"
#include "host/halftone_wrapper.h"
#include "host/io_handler.h"
#include "host/job_parameter_store.h"
#include "host/module_state.h"
#include "host/preview_writer.h"
#include "host/print_stages.h"
#include "host/printer_commands.h"
#include "host/status_query.h"
#include "host/weave_wrapper.h"
#include "platform/system_info.h"

#include <algorithm>
#include <array>

namespace vbhost {
namespace {

// Size of the buffer for one string-table text, its terminating zero included.
constexpr std::size_t kStringBytes = 1024;

// Puts a CDataFileLocator behind the DataLocator interface, turning its fixed character buffers
// into strings.
class LocatorPort final : public DataLocator {
public:
    int SetRoots(const char* printer, const char* temp, const char* dataSetName, const char* common) override
    {
        return locator_.SetRoots(printer, temp, dataSetName, common);
    }
    int ClearRoots() override { return locator_.ClearRoots(); }
    int ReadString(int table, unsigned k, std::string& out) override
    {
        std::array<char, kStringBytes> text{};
        const int answer = locator_.ReadString(text, table, k);
        // On an error the text is emptied, so the caller sees neither an old string nor a partly
        // filled one.
        out = answer == 0 ? std::string(text.data()) : std::string();
        return answer;
    }
    vbp::Stream OpenFile(std::string_view path, const char* mode) override { return locator_.Open(path, mode); }
    std::size_t ReadFile(void* buffer, std::size_t bytes, std::FILE* stream) override
    {
        // Item size 1, so the amount asked for is given in bytes.
        return locator_.Read(buffer, 1, bytes, stream);
    }

private:
    CDataFileLocator locator_;
};

// Puts a CPrinterInfo behind the JobStore interface. The parameter calls fix the last argument at
// 0, and raw record bytes are decoded here, so callers see only typed records.
class StorePort final : public JobStore {
public:
    int Init(int bankBytes, int spare) override { return info_.Init(bankBytes, spare); }
    void Release() override { info_.Release(); }
    int32_t GetParam(int index) const override { return info_.GetParam(index, 0); }
    void SetParam(int32_t value, int index) override { info_.SetParam(value, index, 0); }
    // Answers false without touching out, both for a table that is all zeros and for one
    // ReadEngineTable does not accept.
    bool GetEngineTable(EngineTable& out) const override
    {
        EngineTableBytes bytes{};
        info_.GetEngineTable(bytes.data());
        // The store answers zeros while no table is loaded.
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) return false;
        const auto table = ReadEngineTable(bytes);
        if (!table) return false;
        out = *table;
        return true;
    }
    bool GetMediaRecord(int index, MediaRecord& out) const override
    {
        // A negative index or one at the media count is refused before the store is asked, and out
        // keeps its value: with 3 records, 0 to 2 are valid.
        if (index < 0 || index >= info_.GetMediaCount()) return false;
        std::array<uint8_t, kMediaRecordSize> bytes{};
        info_.GetMediaRecord(index, bytes.data());
        out = DecodeMediaRecord(bytes);
        return true;
    }
    int UpdatePageRecord(const PageRecord& page) override { return info_.UpdatePageRecord(&page); }
    PageRecord GetPageRecord() const override
    {
        PageRecord page;
        info_.GetPageRecord(&page);
        return page;
    }
    int32_t IsCancelled() const override { return info_.IsCancelled(); }
    void SetCancel(int32_t value) override { info_.SetCancel(value); }
    void SetPageCounter(int32_t value) override { info_.SetPageCounter(value); }
    // A read followed by a write, not one atomic step.
    void CountPage() override { info_.SetPageCounter(info_.PageCounter() + 1); }
    void CountJob() override { info_.SetJobCounter(info_.JobCounter() + 1); }
    int16_t SetMediaType(const char* name) override { return info_.SetMediaType(name); }
    int32_t GetColorSignature(unsigned part) const override { return info_.GetColorSignature(part); }
    int16_t GetMediaProfileIndex(int mediaIndex) const override { return info_.GetMediaProfileIndex(mediaIndex); }
    void SetExtraItemFlag(int flag) override { info_.SetExtraItemFlag(flag); }
    int GetPageSizeOptionText(int option, std::string& out) const override
    {
        std::array<char, VB_OPTION_NAME_BYTES> text{};
        const int answer = info_.GetPageSizeOptionText(option, text.data());
        // The same rule as ReadString: text only when the answer is 0, otherwise an empty string.
        out = answer == 0 ? std::string(text.data()) : std::string();
        return answer;
    }

private:
    CPrinterInfo info_;
};

// The I/O handler's status side, for the status parser.
StatusChannel* CurrentStatusChannel() { return dynamic_cast<StatusChannel*>(Module().ioAccess.Current()); }

// Makes the real objects and remembers what later ones must share. MakeStore notes the store for
// the preview writer; MakeBackEnd creates the status records and notes the locator for the status
// parser. StartModule calls them in that order, ahead of the colour adapter and the status parser.
class ModuleObjectFactory final : public ModuleFactory {
public:
    std::unique_ptr<DataLocator> MakeLocator() override { return std::make_unique<LocatorPort>(); }
    std::unique_ptr<JobStore> MakeStore(DataLocator&) override
    {
        auto store = std::make_unique<StorePort>();
        // A borrowed pointer; ownership leaves with the return value, so it is good only while the
        // module keeps this store.
        store_ = store.get();
        return store;
    }
    std::unique_ptr<BackEndBase> MakeBackEnd(JobStore& store, DataLocator& locator) override
    {
        // A new set for each back end, so one start does not see the records of the last. It must
        // run before the colour adapter and the status parser are made, or they would hold a
        // different set from the back end.
        records_ = std::make_shared<StatusRecords>();
        locator_ = &locator;
        auto backEnd = std::make_unique<CBackEnd>(records_, store);
        // The housekeeping folders are looked up when the callback runs, not when it is set.
        backEnd->SetAfterUpdate([] { return InitializeAfterUpdate(ModuleHousekeepingFolders()); });
        return backEnd;
    }
    std::unique_ptr<HalftoneStage> MakeHalftone(const StageContext& context) override
    {
        return MakeHalftoneStage(context);
    }
    std::unique_ptr<WeaveStage> MakeWeave(const StageContext& context) override { return MakeWeaveStage(context); }
    std::unique_ptr<CommandStage> MakeCommands(const StageContext& context) override
    {
        return std::make_unique<PrinterCommands>(context.sink, context.store);
    }
    std::unique_ptr<CopiesSpool> MakeSpool(const StageContext& context) override
    {
        // Unlike the command stage, which writes to the context's sink, the spool is given the I/O
        // access and the status side directly.
        return std::make_unique<RasterSpool>(context.io, context.status, context.store);
    }
    std::unique_ptr<ModuleObject> MakeColourAdapter(JobStore& store) override
    {
        // Only needed when no back end was made first; normally the records of MakeBackEnd are
        // shared.
        if (!records_) records_ = std::make_shared<StatusRecords>();
        auto library = ColourMatchingLibrary::Load();
        const ColourMatchingApi api = library->api();
        // The function table is taken while the library is still held here; the move then hands
        // the library to the adapter, which receives both.
        return std::make_unique<CBackEnd_LogoSync>(records_, store, colourLocator_, api, std::move(library));
    }
    std::unique_ptr<StatusParser> MakeStatusParser(JobStore& store, BackEndBase&) override
    {
        if (!records_) records_ = std::make_shared<StatusRecords>();
        // The parser gets a function, not a channel, because Reset can replace the I/O handler.
        // Each call looks up the present handler and gives null when there is none or when it is
        // no StatusChannel.
        return std::make_unique<CBackEnd_Status>(records_, store, locator_, &CurrentStatusChannel);
    }
    // Called at start and again by ModuleIoAccess::Reset, so it keeps no state between calls.
    std::unique_ptr<IoPort> MakeIoHandler(int ioValue) override { return std::make_unique<IOHandler>(ioValue); }
    // The writer keeps the job's pages in the host's program folder.
    std::unique_ptr<PreviewSink> MakePreviewWriter(const std::string&) override
    {
        // Without a store there are no paper names to build, so no writer is made and the job's
        // preview pointer stays null.
        if (store_ == nullptr) return nullptr;
        return std::make_unique<CPreviewWriter>(vbp::HostProgramFolder(), MakeModulePaperNames(*store_));
    }

private:
    // The status and ink records every back-end object shares.
    std::shared_ptr<StatusRecords> records_;
    // Borrowed from the module and set by MakeBackEnd; null until then.
    DataLocator* locator_ = nullptr;
    // The colour adapter's string tables (the locator's roots are module-wide).
    LocatorPort colourLocator_;
    const JobStore* store_ = nullptr;  // the module's, alive while its writers are
};

}  // namespace

// Used for the module's first factory and again when SetModuleFactory is given null.
std::unique_ptr<ModuleFactory> MakeModuleFactory() { return std::make_unique<ModuleObjectFactory>(); }

}  // namespace vbhost
