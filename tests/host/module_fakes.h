/*
 * Replaces the services and stages behind the module with fakes that note their calls as text in
 * one shared log. A test hands a FakeFactory to the code under test, which asks it for objects;
 * the factory passes its log on to what it makes and keeps plain pointers to several of them, so
 * the test can set answers and read captured data. Calls that carry bulk data or plain values,
 * such as FakeIo::Write and the parameter accessors, change members instead of the log. The log
 * must outlive the fakes, because most of their destructors append to it.
 */
#pragma once
// Logging fakes of the services and stages the module and the print process
// call. Every fake appends what it was asked to one shared event log, so a
// test can compare the order of calls with the order it expects.
#include <vorne_backend.h>

#include "host/module_state.h"
#include "host/print_stages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

using namespace vbhost;

using Log = std::vector<std::string>;

// Indices of log entries that begin with prefix, in order.
inline std::vector<std::string> Matching(const Log& log, const std::string& prefix)
{
    // Returns copies of the entries themselves, in log order. rfind with position 0 tests the
    // start of the string alone, so a prefix found further in does not match.
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// Compares whole entries, unlike Matching: counting "line A 3" leaves out "line A 3 blank".
inline int Count(const Log& log, const std::string& entry)
{
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// The engine table of a small four-plane printer.
inline EngineTable SmallEngineTable(int32_t pixelWidth = 64, int8_t colorModel = 3)
{
    EngineTable t;
    t.resolutionX = 720;
    t.resolutionY = 720;
    t.mediaWidth = 595;
    t.mediaHeight = 842;
    t.pixelWidth = pixelWidth;
    // 100 rows do not divide evenly into bands of 16: six bands take 96 and four rows are left
    // over.
    t.pixelHeight = 100;
    t.bandHeight = 16;
    t.inputTrays = 2;
    t.outputBins = 1;
    t.linePlanes = 4;
    t.weavePlanes = 4;
    t.type = 2;
    t.colorModel = colorModel;
    t.bitsPerColor = 8;
    return t;
}

// The three arguments share one type, so a call with two of them swapped still compiles; the order
// is dot factor, line factor, bits per dot.
inline MediaRecord Media(int16_t h, int16_t v, int16_t d)
{
    MediaRecord m;
    m.dotFactorX = h;
    m.lineFactorY = v;
    m.bitsPerDot = d;
    return m;
}

// Logs its creation, its end, Init and Release. Parameters, page records, the cancel value and the
// counters are kept silently in public members, which a test can preset or read.
struct FakeStore final : JobStore {
    explicit FakeStore(Log& l) : log(l) { log.push_back("make store"); }
    ~FakeStore() override { log.push_back("delete store"); }
    int Init(int bankBytes, int) override
    {
        log.push_back("store init " + std::to_string(bankBytes));
        return 0;
    }
    void Release() override { log.push_back("store release"); }
    // Indexing is unchecked here and in SetParam, so the index must lie between 0 and 27.
    int32_t GetParam(int index) const override { return params[static_cast<std::size_t>(index)]; }
    void SetParam(int32_t value, int index) override { params[static_cast<std::size_t>(index)] = value; }
    bool GetEngineTable(EngineTable& out) const override
    {
        // When the table is switched off, out keeps whatever the caller had in it.
        if (!haveTable) return false;
        out = table;
        return true;
    }
    bool GetMediaRecord(int index, MediaRecord& out) const override
    {
        // With the single default record, index 0 is the only one that succeeds.
        if (index < 0 || index >= static_cast<int>(media.size())) return false;
        out = media[static_cast<std::size_t>(index)];
        return true;
    }
    int UpdatePageRecord(const PageRecord& p) override
    {
        // The comparison has to come before the assignment, or the new record would be compared
        // with itself. The record is stored whether or not it differs.
        const int changed = PageRecordsDiffer(p, page) ? 1 : 0;
        page = p;
        return changed;
    }
    PageRecord GetPageRecord() const override { return page; }
    int32_t IsCancelled() const override { return cancel; }
    void SetCancel(int32_t value) override { cancel = value; }
    void SetPageCounter(int32_t value) override { pageCounter = value; }
    void CountPage() override { ++pageCounter; }
    void CountJob() override { ++jobCounter; }
    // Puts the parameters, media list, page record, cancel value and counters back to their
    // starting values. table and haveTable are left alone, so an engine table chosen by a test
    // survives the reset.
    void ResetState()
    {
        params = {};
        media = {Media(1, 1, 2)};
        page = {};
        cancel = 0;
        pageCounter = 0;
        jobCounter = 0;
    }

    Log& log;
    std::array<int32_t, 28> params{};
    EngineTable table = SmallEngineTable();
    bool haveTable = true;
    std::vector<MediaRecord> media{Media(1, 1, 2)};
    PageRecord page{};
    int32_t cancel = 0;
    int32_t pageCounter = 0;
    int32_t jobCounter = 0;
};

struct FakeLocator final : DataLocator {
    explicit FakeLocator(Log& l) : log(l) { log.push_back("make locator"); }
    ~FakeLocator() override { log.push_back("delete locator"); }
    int SetRoots(const char* printer, const char*, const char* dataSet, const char* common) override
    {
        // The second argument is left out of the entry. The other three are joined into a string
        // and so must not be null.
        log.push_back(std::string("set roots ") + printer + " " + dataSet + " " + common);
        return 0;
    }
    int ClearRoots() override
    {
        log.push_back("clear roots");
        return 0;
    }
    int ReadString(int table, unsigned k, std::string& out) override
    {
        // Logged before the lookup, so a read that fails shows in the log too. On failure the
        // answer is -1 and out is unchanged.
        log.push_back("read string " + std::to_string(table) + " " + std::to_string(k));
        const auto it = strings.find({table, k});
        if (it == strings.end()) return -1;
        out = it->second;
        return 0;
    }

    Log& log;
    // Key 2 of table 5000 is absent, so ReadString(5000, 2, out) gives -1 unless a test adds it.
    std::map<std::pair<int, unsigned>, std::string> strings{
        {{5000, 1}, "Model One"}, {{5000, 3}, "Second"}, {{5001, 4}, "Check"}};
};

struct FakeBackEnd final : BackEndBase {
    explicit FakeBackEnd(Log& l) : log(l) { log.push_back("make back end"); }
    ~FakeBackEnd() override { log.push_back("delete back end"); }
    int AllocStatusRecords() override
    {
        log.push_back("alloc status records");
        return 1;
    }
    void FreeStatusRecords() override { log.push_back("free status records"); }
    int InitializeAfterUpdate() override
    {
        log.push_back("first-run housekeeping");
        return 0;
    }
    int GetStoredStatus(PrinterStatus* out, InkInfo* inkOut) override
    {
        log.push_back("stored status");
        // Either pointer may be null; the call is logged even when both are.
        if (out != nullptr) *out = status;
        if (inkOut != nullptr) *inkOut = ink;
        return 0;
    }
    // Makes no log entry: the value shows up in status and in the next GetStoredStatus. Unknown
    // fields are ignored, as is the text argument.
    void SetStatusField(unsigned field, int32_t value, const char*) override
    {
        switch (field) {
        case kStatusState: status.state = value; break;
        case kStatusCopies: status.copies = value; break;
        case kStatusPercent: status.percent = value; break;
        case kStatusPrinter: status.printerStatus = value; break;
        case kStatusError: status.errorCode = value; break;
        default: break;
        }
    }

    Log& log;
    PrinterStatus status{};
    InkInfo ink{};
};

struct FakeStatusParser final : StatusParser {
    explicit FakeStatusParser(Log& l) : log(l) { log.push_back("make status parser"); }
    ~FakeStatusParser() override { log.push_back("delete status parser"); }
    int QueryPrinterStatus(PrinterStatus* out, InkInfo* inkOut) override
    {
        log.push_back(std::string("live query") + (out == nullptr && inkOut == nullptr ? " (no records)" : ""));
        // A fixed value by which a test can recognise an answer from the live query. No other
        // field is written, and inkOut is left alone.
        if (out != nullptr) out->printerStatus = 77;
        return 0;
    }
    Log& log;
};

struct FakeIo final : IoPort {
    explicit FakeIo(Log& l, std::deque<int>* opens = nullptr) : log(l), openAnswers(opens)
    {
        log.push_back("make io handler");
    }
    ~FakeIo() override { log.push_back("delete io handler"); }
    int Open(int mode) override
    {
        log.push_back("io open " + std::to_string(mode));
        // Open answers come from a queue the test fills: with -1 and 0 queued, the first Open
        // returns -1, the second 0, and later ones 0 because the queue is empty.
        if (openAnswers == nullptr || openAnswers->empty()) return 0;
        const int a = openAnswers->front();
        openAnswers->pop_front();
        return a;
    }
    int Close(int mode) override
    {
        log.push_back("io close " + std::to_string(mode));
        return 0;
    }
    int Write(const uint8_t* data, unsigned* length) override
    {
        // Writes are counted and their bytes joined in written, without a log entry. *length is
        // left as it was.
        ++writes;
        written.insert(written.end(), data, data + *length);
        return 0;
    }
    int Flush(int mode) override
    {
        log.push_back("io flush " + std::to_string(mode));
        return 0;
    }
    Log& log;
    std::deque<int>* openAnswers;
    std::vector<uint8_t> written;
    int writes = 0;
};

// Identifies a row of the test bands by its first byte (0 for a zero row).
struct FakeHalftone final : HalftoneStage {
    explicit FakeHalftone(Log& l) : log(l) { log.push_back("make halftone"); }
    ~FakeHalftone() override { log.push_back("delete halftone"); }
    int AllocWorkBuffers(int width, std::span<uint8_t>) override
    {
        log.push_back("halftone work buffers " + std::to_string(width));
        return 0;
    }
    void FreeWorkBuffers() override { log.push_back("halftone free work buffers"); }
    int PrepareJob(ParamExchange*) override
    {
        log.push_back("halftone prepare");
        return prepareAnswer;
    }
    int ProcessLines(const PageRecord& page, uint8_t* const[2], int line, int, int,
                     const uint8_t* const rows[2]) override
    {
        // The first byte of both rows goes into the entry, as in "screen 4 rows 17,0", so both row
        // pointers must be valid even for a zero row.
        log.push_back("screen " + std::to_string(line) + " rows " + std::to_string(rows[0][0]) + "," +
                      std::to_string(rows[1][0]));
        // Copies the rows, since the pointers belong to the caller. The next call replaces them,
        // so a test sees the latest pair.
        lastRowA.assign(rows[0], rows[0] + page.byteWidth);
        lastRowB.assign(rows[1], rows[1] + page.byteWidth);
        return bandAnswer;
    }
    int EndJob(ParamExchange*) override
    {
        log.push_back("halftone end");
        return endAnswer;
    }
    Log& log;
    // A test sets these to choose what PrepareJob, ProcessLines and EndJob return. The call is
    // logged whatever the answer is.
    int prepareAnswer = 0;
    int bandAnswer = 0;
    int endAnswer = 0;
    std::vector<uint8_t> lastRowA, lastRowB;
};

struct FakeWeave final : WeaveStage {
    explicit FakeWeave(Log& l) : log(l) { log.push_back("make weave"); }
    ~FakeWeave() override { log.push_back("delete weave"); }
    int StartJob(uint8_t* const[2], ParamExchange*) override
    {
        log.push_back("weave start");
        return startAnswer;
    }
    int PutLineA(int line, int, int blank) override
    {
        log.push_back("line A " + std::to_string(line) + (blank ? " blank" : ""));
        return lineAnswer;
    }
    int PutLineB(int line, int, int blank) override
    {
        log.push_back("line B " + std::to_string(line) + (blank ? " blank" : ""));
        return lineAnswer;
    }
    int EndPage() override
    {
        // The end of a page is logged as a drain and answers 1, unlike EndJob, which answers 0.
        log.push_back("weave drain");
        return 1;
    }
    int EndJob() override
    {
        log.push_back("weave end");
        return 0;
    }
    Log& log;
    int startAnswer = 0;
    int lineAnswer = 0;
};

// Each sequence also writes one marker byte through the print process's
// write routine, so the tests see where command bytes go.
struct FakeCommands final : CommandStage {
    FakeCommands(Log& l, ByteSink& s) : log(l), sink(s) {}
    int Emit(const char* name, uint8_t marker)
    {
        // The name is logged before the marker is written, so an entry caused by the write itself
        // comes after the command that led to it.
        log.push_back(name);
        sink.WriteData(&marker, 1);
        return 0;
    }
    int InitPrinterCommand(ParamExchange*) override
    {
        // Emit's 0 is dropped here so that a test can choose the answer; the marker is written
        // even when initAnswer stands for a failure. The markers of the five commands differ, so a
        // byte in the output tells which one wrote it.
        Emit("cmd job start", 0xA1);
        return initAnswer;
    }
    int StartPrinterCommand(ParamExchange*) override { return Emit("cmd page start", 0xA2); }
    int EndPageCommand(ParamExchange*) override { return Emit("cmd form feed", 0x0C); }
    int EndJobCommand(ParamExchange*) override { return Emit("cmd job end", 0xA3); }
    int AbortJobCommand(ParamExchange*) override { return Emit("cmd job abort", 0xA4); }
    Log& log;
    ByteSink& sink;
    int initAnswer = 0;
};

// Follows a page through three flags: Open sets open, Close turns it into closed, and a write past
// the limit swaps open for failed. HasPage is true from a successful Close until a replay or a
// discard.
struct FakeSpool final : CopiesSpool {
    explicit FakeSpool(Log& l) : log(l) {}
    bool Open() override
    {
        log.push_back("spool open");
        open = true;
        return true;
    }
    bool IsOpen() const override { return open; }
    void Append(const uint8_t* data, uint32_t length) override
    {
        if (!open) return;
        // With a limit of 10 and 8 bytes held, 2 more fit but 3 fail, and nothing of the failing
        // block is kept. A negative limit turns this off.
        if (failAfterBytes >= 0 && bytes.size() + length > static_cast<std::size_t>(failAfterBytes)) {
            log.push_back("spool write fails");
            open = false;
            failed = true;
            return;
        }
        bytes.insert(bytes.end(), data, data + length);
    }
    void Close() override
    {
        log.push_back("spool close");
        // After a failed write open is already false, so closing does not produce a page.
        if (open) closed = true;
        open = false;
    }
    void Discard() override
    {
        log.push_back("spool discard");
        // Clears the flags but not bytes, and Open does not empty it either, so failAfterBytes
        // counts what earlier pages appended as well.
        open = closed = failed = false;
    }
    bool Failed() const override { return failed; }
    bool HasPage() const override { return closed; }
    std::string Where() const override { return "/spool/RasterSpoolFile"; }
    int ReplaySpoolFile(int count, ParamExchange*, bool& cancelled) override
    {
        log.push_back("spool replay " + std::to_string(count));
        // A replay uses the page up, so HasPage is false afterwards. Cancelling is reported
        // through the reference while the return value stays 0.
        closed = false;
        cancelled = cancelReplay;
        return 0;
    }
    Log& log;
    bool open = false;
    bool closed = false;
    bool failed = false;
    long failAfterBytes = -1;  // a short write once the spool would pass this size
    bool cancelReplay = false;
    std::vector<uint8_t> bytes;
};

struct FakePreview final : PreviewSink {
    explicit FakePreview(Log& l) : log(l) { log.push_back("make preview writer"); }
    ~FakePreview() override { log.push_back("delete preview writer"); }
    int OpenPageFile(int number, int page) override
    {
        log.push_back("preview " + std::to_string(number) + " page " + std::to_string(page));
        return openAnswer;
    }
    int WriteBand(std::span<const uint8_t> data, char kind, int width, int stride, int rows) override
    {
        log.push_back(std::string("preview band ") + kind + " " + std::to_string(rows));
        // The span does not own its data, so the band is copied. Width and stride are kept beside
        // it because the log entry names just the kind and the row count.
        lastBand.assign(data.begin(), data.end());
        lastWidth = width;
        lastStride = stride;
        return -1;  // the print process does not look at the answer
    }
    int FinishPage(const Engine&) override
    {
        log.push_back("preview finish");
        return 0;
    }
    Log& log;
    int openAnswer = 0;
    std::vector<uint8_t> lastBand;
    int lastWidth = 0;
    int lastStride = 0;
};

struct FakeColourAdapter final : ModuleObject {
    explicit FakeColourAdapter(Log& l) : log(l) { log.push_back("make colour adapter"); }
    ~FakeColourAdapter() override { log.push_back("delete colour adapter"); }
    Log& log;
};

// Derives from the module's own control handler and adds log entries at both ends of its life. The
// base is built before the first entry and destroyed after the last one, so whatever the base
// destructor logs follows "delete control handler".
struct LoggingControlHandler final : CControlHandler {
    LoggingControlHandler(ModuleState& m, Log& l) : CControlHandler(m), log(l)
    {
        log.push_back("make control handler");
    }
    ~LoggingControlHandler() override { log.push_back("delete control handler"); }
    Log& log;
};

// Makes the fakes and keeps pointers to the latest of each for the test.
struct FakeFactory final : ModuleFactory {
    explicit FakeFactory(Log& l) : log(l) {}

    std::unique_ptr<DataLocator> MakeLocator() override
    {
        auto p = std::make_unique<FakeLocator>(log);
        // The hook runs after construction and before the caller receives the object, so a test
        // can preset strings that are read right after creation. MakeStore does the same for the
        // store.
        if (configureLocator) configureLocator(*p);
        // The raw pointer must be taken before the return, which moves ownership out of p.
        locator = p.get();
        return p;
    }
    std::unique_ptr<JobStore> MakeStore(DataLocator&) override
    {
        auto p = std::make_unique<FakeStore>(log);
        if (configureStore) configureStore(*p);
        store = p.get();
        return p;
    }
    std::unique_ptr<BackEndBase> MakeBackEnd(JobStore&, DataLocator&) override
    {
        auto p = std::make_unique<FakeBackEnd>(log);
        backEnd = p.get();
        return p;
    }
    std::unique_ptr<HalftoneStage> MakeHalftone(const StageContext&) override
    {
        auto p = std::make_unique<FakeHalftone>(log);
        halftone = p.get();
        return p;
    }
    std::unique_ptr<WeaveStage> MakeWeave(const StageContext&) override
    {
        auto p = std::make_unique<FakeWeave>(log);
        weave = p.get();
        return p;
    }
    std::unique_ptr<CommandStage> MakeCommands(const StageContext& c) override
    {
        // The commands get the sink from the stage context, so their markers travel the same way
        // as the caller's other output.
        auto p = std::make_unique<FakeCommands>(log, c.sink);
        commands = p.get();
        return p;
    }
    std::unique_ptr<CopiesSpool> MakeSpool(const StageContext&) override
    {
        auto p = std::make_unique<FakeSpool>(log);
        spool = p.get();
        return p;
    }
    std::unique_ptr<ModuleObject> MakeColourAdapter(JobStore&) override
    {
        return std::make_unique<FakeColourAdapter>(log);
    }
    std::unique_ptr<StatusParser> MakeStatusParser(JobStore&, BackEndBase&) override
    {
        return std::make_unique<FakeStatusParser>(log);
    }
    std::unique_ptr<IoPort> MakeIoHandler(int) override
    {
        // The refusal is logged in place of "make io handler", and io keeps its previous value.
        if (failIoHandler) {
            log.push_back("io handler fails");
            return nullptr;
        }
        auto p = std::make_unique<FakeIo>(log, &openAnswers);
        io = p.get();
        return p;
    }
    std::unique_ptr<PreviewSink> MakePreviewWriter(const std::string& folder) override
    {
        // The folder entry comes before "make preview writer", which the constructor adds. No
        // pointer to the writer is kept.
        log.push_back("preview folder " + folder);
        return std::make_unique<FakePreview>(log);
    }
    std::unique_ptr<CControlHandler> MakeControlHandler(ModuleState& m) override
    {
        return std::make_unique<LoggingControlHandler>(m, log);
    }

    Log& log;
    std::function<void(FakeLocator&)> configureLocator;
    std::function<void(FakeStore&)> configureStore;
    bool failIoHandler = false;
    // Lives in the factory and not in FakeIo, so several handlers made one after another draw from
    // the same sequence of answers.
    std::deque<int> openAnswers;
    // These pointers do not own anything. They are null until the first object is made, move to
    // the newest one after that, and dangle once the owner has destroyed it.
    FakeLocator* locator = nullptr;
    FakeStore* store = nullptr;
    FakeBackEnd* backEnd = nullptr;
    FakeHalftone* halftone = nullptr;
    FakeWeave* weave = nullptr;
    FakeCommands* commands = nullptr;
    FakeSpool* spool = nullptr;
    FakeIo* io = nullptr;
};

}  // namespace fakes
