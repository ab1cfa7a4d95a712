#pragma once
// The services the module objects and the print process reach their
// neighbours through: the data-file locator, the job-parameter store, the
// status records, the status parser, the I/O handler, and the print
// process's stages (halftone wrapper, weave wrapper, command sequences,
// copies spool, preview writer). Each is a small abstract class so that the
// module can be started and driven with logging fakes, and so that the module
// and the print process depend on what they call, not on how it is made.
#include <vorne_backend.h>

#include "host/engine_table.h"
#include "host/media_info.h"
#include "host/page_record.h"
#include "platform/files.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vbhost {

class CControlHandler;
struct ModuleState;

// Job parameters the module and the print process read by index.
inline constexpr int kParamMediaIndex = 1;

// ---- Module services -----------------------------------------------------

class DataLocator {
public:
    virtual ~DataLocator() = default;
    virtual int SetRoots(const char* printer, const char* temp, const char* dataSetName, const char* common) = 0;
    virtual int ClearRoots() = 0;
    // String k (from 1) of string table `table`; 0, or -1 when missing.
    virtual int ReadString(int table, unsigned k, std::string& out) = 0;
    // The locator's file operations: opens a file of the system's relative
    // path form (`\` as the separator) for `mode`; null when it does not
    // open or is not a regular file.
    virtual vbp::Stream OpenFile(std::string_view path, const char* mode) { return vbp::OpenStream(path, mode); }
    virtual std::size_t ReadFile(void* buffer, std::size_t bytes, std::FILE* stream)
    {
        return stream != nullptr ? std::fread(buffer, 1, bytes, stream) : 0;
    }
};

class JobStore {
public:
    virtual ~JobStore() = default;
    virtual int Init(int bankBytes, int spare) = 0;
    virtual void Release() = 0;
    virtual int32_t GetParam(int index) const = 0;
    virtual void SetParam(int32_t value, int index) = 0;
    // False when the engine table is not loaded.
    virtual bool GetEngineTable(EngineTable& out) const = 0;
    // False when index is not a record of the media table (out untouched).
    virtual bool GetMediaRecord(int index, MediaRecord& out) const = 0;
    // 1 when the page differs from the stored one; stores it in any case.
    virtual int UpdatePageRecord(const PageRecord& page) = 0;
    virtual PageRecord GetPageRecord() const = 0;
    virtual int32_t IsCancelled() const = 0;
    virtual void SetCancel(int32_t value) = 0;
    // The store's own page counter (per printer job) and job counter.
    virtual void SetPageCounter(int32_t value) = 0;
    virtual void CountPage() = 0;
    virtual void CountJob() = 0;
    // Page set-up from the host (page-device negotiation, job settings). The
    // defaults are those of a store without media or profiles.
    // 1 when a media record of that MediaType name was found and selected.
    virtual int16_t SetMediaType(const char* name)
    {
        (void)name;
        return 0;
    }
    // The job's ColorSignature (part 0) or one of its parts (1 to 3); any
    // other part is answered unchanged.
    virtual int32_t GetColorSignature(unsigned part) const { return part <= 3 ? 0 : static_cast<int32_t>(part); }
    // The media's profile index for the current ink kind; 0 when it has none.
    virtual int16_t GetMediaProfileIndex(int mediaIndex) const
    {
        (void)mediaIndex;
        return 0;
    }
    virtual void SetExtraItemFlag(int flag) { (void)flag; }
    // Translation text of option `option` of the PPD's "*PageSize" group:
    // 0, or -1 (out is then empty).
    virtual int GetPageSizeOptionText(int option, std::string& out) const
    {
        (void)option;
        out.clear();
        return -1;
    }
};

// Status field numbers of SetStatusField.
enum StatusField : unsigned {
    kStatusState = 0,
    kStatusCopies = 1,
    kStatusPercent = 2,
    kStatusPrinter = 3,
    kStatusError = 4,
    kStatusMessage = 5
};

// The base back-end instance: owner of the module-wide status and ink records.
class BackEndBase {
public:
    virtual ~BackEndBase() = default;
    virtual int AllocStatusRecords() = 0;
    virtual void FreeStatusRecords() = 0;
    virtual int InitializeAfterUpdate() = 0;
    virtual int GetStoredStatus(PrinterStatus* out, InkInfo* inkOut) = 0;
    virtual void SetStatusField(unsigned field, int32_t value, const char* text) = 0;
};

class StatusParser {
public:
    virtual ~StatusParser() = default;
    // Live query of the printer; refreshes the stored records and copies them
    // out (either pointer may be null).
    virtual int QueryPrinterStatus(PrinterStatus* out, InkInfo* inkOut) = 0;
};

// The transport side of the I/O handler; mode 0 is the data transport.
class IoPort {
public:
    virtual ~IoPort() = default;
    virtual int Open(int mode) = 0;
    virtual int Close(int mode) = 0;
    virtual int Write(const uint8_t* data, unsigned* length) = 0;
    virtual int Flush(int mode) = 0;
    // Why the last open of the printer failed, in words; empty when the
    // port cannot tell.
    virtual std::string OpenFailureText() { return {}; }
};

// The module's I/O handler slot: the print process rebuilds the handler when
// the transport asks for it.
class IoAccess {
public:
    virtual ~IoAccess() = default;
    virtual IoPort* Current() = 0;  // null while there is none
    virtual bool Reset() = 0;       // delete and make again; false when that failed
};

// A module object the module only makes and deletes (the colour adapter).
class ModuleObject {
public:
    virtual ~ModuleObject() = default;
};

// ---- Print process stages ------------------------------------------------

// The print process's write routine: every printer byte passes through it.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual int WriteData(const uint8_t* data, uint32_t length) = 0;
};

class HalftoneStage {
public:
    virtual ~HalftoneStage() = default;
    // Work buffers for rows of `width` pixels; greyBuffer is the print
    // process's buffer for inverted grey rows, kept for the module's life.
    virtual int AllocWorkBuffers(int width, std::span<uint8_t> greyBuffer) = 0;
    virtual void FreeWorkBuffers() = 0;
    virtual int PrepareJob(ParamExchange* exchange) = 0;
    // Screens rows[0] and rows[1] (byteWidth bytes each) into the two line
    // buffers as output line `line`; the engine's status.
    virtual int ProcessLines(const PageRecord& page, uint8_t* const lineBuffers[2], int line, int bytesPerLine,
                             int colorModel, const uint8_t* const rows[2]) = 0;
    virtual int EndJob(ParamExchange* exchange) = 0;
};

class WeaveStage {
public:
    virtual ~WeaveStage() = default;
    virtual int StartJob(uint8_t* const lineBuffers[2], ParamExchange* exchange) = 0;
    virtual int PutLineA(int line, int pageLines, int blank) = 0;
    virtual int PutLineB(int line, int pageLines, int blank) = 0;
    virtual int EndPage() = 0;
    virtual int EndJob() = 0;
};

class CommandStage {
public:
    virtual ~CommandStage() = default;
    virtual int InitPrinterCommand(ParamExchange* exchange) = 0;
    virtual int StartPrinterCommand(ParamExchange* exchange) = 0;
    virtual int EndPageCommand(ParamExchange* exchange) = 0;
    virtual int EndJobCommand(ParamExchange* exchange) = 0;
    virtual int AbortJobCommand(ParamExchange* exchange) = 0;
};

// The copies spool "RasterSpoolFile" of one page.
class CopiesSpool {
public:
    virtual ~CopiesSpool() = default;
    virtual bool Open() = 0;  // false: the file does not open (Failed turns true)
    virtual bool IsOpen() const = 0;
    // Appends; a short write closes and removes the file (IsOpen turns
    // false, Failed true).
    virtual void Append(const uint8_t* data, uint32_t length) = 0;
    virtual void Close() = 0;    // closes, keeps the file for the replay (HasPage)
    virtual void Discard() = 0;  // closes and removes without replay; forgets a failure
    // The page's spool failed since Open: not opened, a short write, or a
    // failed close. The file is gone then.
    virtual bool Failed() const = 0;
    // A closed, complete spool file waits for its replay.
    virtual bool HasPage() const = 0;
    // The spool file's full path, for messages.
    virtual std::string Where() const = 0;
    // Sends the closed file count - 1 times; `cancelled` turns true when a
    // cancel of 1 cut the replay short. 0, -1 or the transport's answer.
    virtual int ReplaySpoolFile(int count, ParamExchange* exchange, bool& cancelled) = 0;
};

// The preview writer of one preview job.
class PreviewSink {
public:
    virtual ~PreviewSink() = default;
    // Opens the page file of page `page` (from 1): 0, or -1.
    virtual int OpenPageFile(int previewNumber, int page) = 0;
    // kind 'G': rows of stride bytes, one a pixel; 'R': packed B G R x
    // pixels; any other: packed C M Y K pixels. The bytes written, or -1.
    virtual int WriteBand(std::span<const uint8_t> data, char kind, int width, int stride, int rows) = 0;
    // After the page's last band: closes, trims and records the page and
    // rewrites the index.
    virtual int FinishPage(const Engine& engine) = 0;
};

// What the stages are made with.
struct StageContext {
    JobStore& store;
    BackEndBase& status;
    ByteSink& sink;
    IoAccess& io;
};

// Makes every module object. The module keeps one; tests give it fakes.
class ModuleFactory {
public:
    virtual ~ModuleFactory() = default;
    virtual std::unique_ptr<DataLocator> MakeLocator() = 0;
    virtual std::unique_ptr<JobStore> MakeStore(DataLocator& locator) = 0;
    virtual std::unique_ptr<BackEndBase> MakeBackEnd(JobStore& store, DataLocator& locator) = 0;
    virtual std::unique_ptr<HalftoneStage> MakeHalftone(const StageContext& context) = 0;
    virtual std::unique_ptr<WeaveStage> MakeWeave(const StageContext& context) = 0;
    virtual std::unique_ptr<CommandStage> MakeCommands(const StageContext& context) = 0;
    virtual std::unique_ptr<CopiesSpool> MakeSpool(const StageContext& context) = 0;
    virtual std::unique_ptr<ModuleObject> MakeColourAdapter(JobStore& store) = 0;
    virtual std::unique_ptr<StatusParser> MakeStatusParser(JobStore& store, BackEndBase& status) = 0;
    // Null when the handler cannot be made (its libraries did not load).
    virtual std::unique_ptr<IoPort> MakeIoHandler(int ioValue) = 0;
    virtual std::unique_ptr<PreviewSink> MakePreviewWriter(const std::string& jobFolder) = 0;
    // The module's own control handler unless a test observes it.
    virtual std::unique_ptr<CControlHandler> MakeControlHandler(ModuleState& module);
};

// The factory the module starts with: the module's components.
std::unique_ptr<ModuleFactory> MakeModuleFactory();

}  // namespace vbhost
