/*
 * Drives the halftone wrapper with fake engines and fake data sources and checks what it passes
 * between them. The engine fakes write each call into the global g_log and answer with the
 * statuses and chunk requests that the test has stored there, while FakeSources answers from the
 * fixture's SourceState. A typical test fills src and g_log, builds a wrapper with Make, then
 * calls PrepareJob, perhaps ProcessLines, and EndJob, and compares the recorded calls. The
 * parameter tests stop earlier, at BuildHalftoneParams or BuildEngineParams, and run no engine.
 */
#include "host/halftone_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/packed_chunk.h"
#include "host/data_file_locator.h"

namespace {

using vbhost::CBackEnd_Halftone;
using vbhost::HalftoneEngines;
using vbhost::HalftoneJobInputs;
using vbhost::HalftoneSources;

// ---- Fake engines: record the chunks they are fed and the band calls. ----

struct EngineLog {
    // Both engines append to this one list, so a test can check the order between them and not
    // just within each.
    std::vector<std::string> calls;
    std::int32_t ccFirstRequest = 0;
    std::int32_t htFirstRequest = 0;
    // An id with no entry ends the chain: the init fakes then answer -1, meaning no further chunk.
    // For example {{0, 3}} asks for 3 after chunk 0 and for nothing after 3.
    std::map<std::int32_t, std::int32_t> ccChain;  // chunk id -> next request
    std::map<std::int32_t, std::int32_t> htChain;
    int ccDisposeStatus = 0;
    int htDisposeStatus = 0;
    int ccInitStatus = 0;
    ColorParams colour{};
    EngineParams engine{};
    float gains[4] = {};
    // The size set here before a call tells HtBandFake how many bytes to copy from both rows. Left
    // empty, no row bytes are recorded.
    std::vector<std::uint8_t> bandRow0;
    std::vector<std::uint8_t> bandRow1;
    std::int32_t band[8] = {};
    // Keeps the pointer and not the planes, so a test can check that the caller's own array was
    // handed through.
    std::uint8_t* const* bandPlanes = nullptr;
};
// Global because the engine tables hold plain function pointers, which cannot carry a test object.
// It must be reset before each test and each table row, or calls from the previous one would
// remain.
EngineLog g_log;
// Only the addresses of these three are used, as distinct non-null values to recognise an engine
// or the converter by.
int g_ccEngine = 0;
int g_htEngine = 0;
int g_converter = 0;

// Chunk files carry their own id as text.
std::int32_t ChunkId(std::span<const std::uint8_t> chunk) { return std::stoi(std::string(chunk.begin(), chunk.end())); }

// Copies both parameter blocks by value, so tests can look at them after the call has returned.
int CcCreateFake(const ColorParams* c, const EngineParams* e, std::int32_t, std::int32_t* first, void** engine)
{
    g_log.calls.push_back("cc.create");
    g_log.colour = *c;
    g_log.engine = *e;
    *first = g_log.ccFirstRequest;
    *engine = &g_ccEngine;
    return 0;
}
// The next request and the status are independent: a failing status comes with a valid next id, so
// a test can see that the caller stops on the status.
int CcInitFake(void*, std::span<const std::uint8_t> chunk, std::int32_t* next)
{
    const std::int32_t id = ChunkId(chunk);
    g_log.calls.push_back("cc.init " + std::to_string(id));
    *next = g_log.ccChain.count(id) != 0 ? g_log.ccChain[id] : -1;
    return g_log.ccInitStatus;
}
// The wrapper has to carry this pointer over to the screening engine, where HtCreateFake looks for
// it.
void* CcConverterFake(void*) { return &g_converter; }
int CcGainsFake(void*, float a, float b, float c, float d)
{
    g_log.calls.push_back("cc.gains");
    g_log.gains[0] = a, g_log.gains[1] = b, g_log.gains[2] = c, g_log.gains[3] = d;
    return 0;
}
int CcDisposeFake(void*)
{
    g_log.calls.push_back("cc.dispose");
    return g_log.ccDisposeStatus;
}
constexpr CcEngineOps kCcOps{CcCreateFake, CcInitFake, CcConverterFake, CcGainsFake, CcDisposeFake};

int HtCreateFake(const EngineParams*, HtConverterPair pair, std::int32_t, std::int32_t* first, void** engine)
{
    // A wrong or missing converter is recorded under another name, so it fails the comparison of
    // the call list without a check of its own.
    g_log.calls.push_back(pair.first == &g_converter ? "ht.create" : "ht.create without converter");
    *first = g_log.htFirstRequest;
    *engine = &g_htEngine;
    return 0;
}
int HtInitFake(void*, std::span<const std::uint8_t> chunk, std::int32_t* next)
{
    const std::int32_t id = ChunkId(chunk);
    g_log.calls.push_back("ht.init " + std::to_string(id));
    *next = g_log.htChain.count(id) != 0 ? g_log.htChain[id] : -1;
    return 0;
}
int HtBandFake(void*, const std::uint8_t* const* rows, std::uint8_t* const* planes, std::int32_t stride,
               std::int32_t phase, std::int32_t width, std::int32_t column, std::int32_t perCall, std::int32_t line,
               std::int32_t r1, std::int32_t r2)
{
    g_log.calls.push_back("ht.band");
    // One length serves both rows and is read before bandRow0 is overwritten. Both input rows must
    // hold at least this many bytes.
    const std::size_t n = g_log.bandRow0.size();
    g_log.bandRow0.assign(rows[0], rows[0] + n);
    g_log.bandRow1.assign(rows[1], rows[1] + n);
    // This order is the one that expected band values are listed in, so the two must change
    // together.
    const std::int32_t v[] = {stride, phase, width, column, perCall, line, r1, r2};
    std::copy(std::begin(v), std::end(v), g_log.band);
    g_log.bandPlanes = planes;
    return 0;
}
int HtDisposeFake(void*)
{
    g_log.calls.push_back("ht.dispose");
    return g_log.htDisposeStatus;
}
constexpr HtEngineOps kHtOps{HtCreateFake, HtInitFake, HtBandFake, HtDisposeFake};

// The same fake stands in every slot, so these tests pass whichever slot the wrapper selects for a
// job.
const HalftoneEngines kEngines{{&kCcOps, &kCcOps}, {&kHtOps, &kHtOps, &kHtOps}};

// ---- Fake sources ----

struct SourceState {
    HalftoneJobInputs inputs;
    bool haveInputs = true;
    // Data set names by number. The ink kind decides whether number 4 or 9 is looked up.
    std::map<unsigned, std::string> table5000{{4, "VpTh0000.bin"}, {9, "VpTk0000.bin"}};
    std::vector<std::string> loads;  // "type name number"
    // Loads of these chunk numbers come back as an empty file.
    std::vector<int> missingChunks;
    bool packChunks = false;
    int calibrationAsked = -1;
    std::vector<std::uint8_t> calibration = {1, 2, 3};
    int block32 = 0;
};

// Holds a reference, not a copy: a test can change its SourceState after the wrapper is built and
// the next call sees it. The state must therefore outlive the wrapper, which the fixture member
// does.
class FakeSources : public HalftoneSources {
public:
    explicit FakeSources(SourceState& s) : s_(s) {}
    bool GatherJobInputs(HalftoneJobInputs& out) override
    {
        // The inputs are filled in even when the answer is false, so the caller has to go by the
        // result.
        out = s_.inputs;
        return s_.haveInputs;
    }
    bool ReadString(int table, unsigned k, std::string& out) override
    {
        // The count test comes first because the lookup with brackets would insert an empty name
        // for an unknown number.
        if (table != 5000 || s_.table5000.count(k) == 0) return false;
        out = s_.table5000[k];
        return true;
    }
    LoadedFile LoadChunkFile(int type, const std::string& name, int number) override
    {
        // Recorded before the missing test, so a load that fails is listed too.
        s_.loads.push_back(std::to_string(type) + " " + name + " " + std::to_string(number));
        for (int m : s_.missingChunks) {
            if (m == number) return {};
        }
        // The content of a chunk is its own number in decimal, so chunk 12 holds "12" and ChunkId
        // can tell which file reached the engine.
        const std::string text = std::to_string(number);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // From here on the bytes are the packed form, and ChunkId could not read them unless the
        // wrapper unpacked them first.
        if (s_.packChunks) bytes = EngPackChunk(bytes);
        LoadedFile f;
        // The block has one byte more than the data, so the request is never for zero bytes; size
        // counts the data alone.
        f.block.reset(MemAlloc(static_cast<int>(bytes.size() + 1), 1));
        std::memcpy(f.block.get(), bytes.data(), bytes.size());
        f.size = bytes.size();
        return f;
    }
    std::span<const std::uint8_t> CalibrationData(int id) override
    {
        s_.calibrationAsked = id;
        return s_.calibration;
    }
    const void* StatusBlock32() override { return &s_.block32; }

private:
    SourceState& s_;
};

// A sample job of 1000 pixels at 720 dpi. Model 0 has one byte per pixel and the others four,
// hence 1000 or 4000 bytes per row.
HalftoneJobInputs Inputs(std::int32_t colorModel, std::int32_t density = 0)
{
    HalftoneJobInputs in;
    in.page.resolutionX = 720;
    in.page.resolutionY = 720;
    in.page.pixelWidth = 1000;
    in.page.byteWidth = colorModel == 0 ? 1000 : 4000;
    in.page.colorModel = colorModel;
    in.media.mediaCode = 101;
    in.media.dotFactorX = 2;
    in.media.lineFactorY = 1;
    in.media.bitsPerDot = 2;
    in.media.colourSelector = 3;
    in.media.calibrationId = 17;
    in.colourDensity = density;
    return in;
}

class HalftoneWrapper : public ::testing::Test {
protected:
    void SetUp() override { g_log = EngineLog{}; }
    // The wrapper gets its own FakeSources, but all of them share src. The width of 2000 is that
    // of the sample job: 1000 pixels times a dot factor of 2.
    std::unique_ptr<CBackEnd_Halftone> Make()
    {
        auto w = std::make_unique<CBackEnd_Halftone>(std::make_unique<FakeSources>(src), kEngines);
        w->AllocWorkBuffers(2000, grey);
        return w;
    }
    SourceState src;
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(8192, 0x11);
};

TEST_F(HalftoneWrapper, EngineParamsFromTheMediaAndPage)
{
    // Horizontal dot factor 2 at 720 dpi, pixel width 1000, colour density -20.
    const vbhost::HalftoneParams p = vbhost::BuildHalftoneParams(Inputs(4, -20));
    // The media factors scale the page: 720 x 2 = 1440 across, 720 x 1 = 720 down, and 1000 x 2 =
    // 2000 dots in a line.
    EXPECT_EQ(p.engine.resolutionX, 1440);
    EXPECT_EQ(p.engine.resolutionY, 720);
    EXPECT_EQ(p.engine.replicationCode, 1);
    EXPECT_EQ(p.engine.lineWidth, 2000);
    EXPECT_EQ(p.engine.dotBits, 2);
    EXPECT_EQ(p.engine.halftoneType, 1);
    EXPECT_EQ(p.engine.mediaSelector, 3);
    EXPECT_EQ(p.engine.reserved10, 1);
    EXPECT_EQ(p.engine.pairSelectCode, 327680);
    EXPECT_EQ(p.engine.pageHeight, 0);
    EXPECT_EQ(p.engine.marginFlags, 0);
    // The density changes sign on its way into the offsets, so -20 becomes 20 in all three
    // channels, and the four gains drop to 0.8.
    EXPECT_EQ(p.colour.offsetR, 20);
    EXPECT_EQ(p.colour.offsetG, 20);
    EXPECT_EQ(p.colour.offsetB, 20);
    EXPECT_EQ(p.colour.mediaSelector, 3);
    EXPECT_EQ(p.colour.mediaCode, 101);
    EXPECT_EQ(p.colour.colorMode, 4);
    for (float g : p.gains) EXPECT_FLOAT_EQ(g, 0.8f);
}

TEST_F(HalftoneWrapper, LayoutsAndColourModes)
{
    // The mode index matters for model 2: 0 to 3 give colour modes 5, 2, 0 and 6, while 4 and -1
    // fall back to 4. The other models get 4 in every row here, even model 4 with index 3, which
    // would be 6 under model 2.
    struct Case {
        std::int32_t colorModel;
        std::int32_t modeIndex;
        std::int32_t layout;
        std::int32_t inkSet;
        std::int32_t colorMode;
    } cases[] = {
        {0, 0, 0, 0, 4}, {2, 0, 3, 1, 5},  {2, 1, 3, 1, 2}, {2, 2, 3, 1, 0}, {2, 3, 3, 1, 6},
        {2, 4, 3, 1, 4}, {2, -1, 3, 1, 4}, {4, 3, 4, 1, 4}, {3, 0, 4, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorModel) + "/" + std::to_string(c.modeIndex));
        HalftoneJobInputs in = Inputs(c.colorModel);
        in.modeIndex = c.modeIndex;
        const vbhost::HalftoneParams p = vbhost::BuildHalftoneParams(in);
        EXPECT_EQ(p.engine.pixelLayout, c.layout);
        EXPECT_EQ(p.engine.inkSetType, c.inkSet);
        EXPECT_EQ(p.colour.colorMode, c.colorMode);
    }
}

TEST_F(HalftoneWrapper, OptionListOrderAndValues)
{
    src.inputs = Inputs(4);
    auto w = Make();
    ASSERT_EQ(w->BuildEngineParams(), 0);
    const OptionList& list = w->options();
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.entries[0].key, 1);
    EXPECT_EQ(*static_cast<const std::int32_t*>(list.entries[0].value), 180);
    EXPECT_EQ(list.entries[1].key, 512);
    EXPECT_EQ(list.entries[1].value, nullptr);
    EXPECT_EQ(list.entries[2].key, 560);
    // The calibration file goes with its size.
    const auto* ready = static_cast<const ReadyLinearisationOption*>(list.entries[2].value);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->bytes, src.calibration.data());
    EXPECT_EQ(ready->size, 3u);
    EXPECT_EQ(list.entries[3].key, 514);
    EXPECT_EQ(list.entries[3].value, &src.block32);
    EXPECT_EQ(src.calibrationAsked, 17);
    // The colour parameters point at the list inside the wrapper and not at a copy, so they are
    // usable only as long as the wrapper lives.
    EXPECT_EQ(w->colorParams().optionList, &list);
    EXPECT_EQ(w->colorParams().toneSettings, nullptr);

    // Without a calibration file the option is null.
    src.calibration.clear();
    // A second build on the same wrapper has to rewrite the list from its start; entries added
    // after the old ones would leave the stale calibration at index 2.
    ASSERT_EQ(w->BuildEngineParams(), 0);
    EXPECT_EQ(w->options().entries[2].value, nullptr);
}

TEST_F(HalftoneWrapper, DataSetFolderAndName)
{
    // Kinds 0 and 3 use name 4, and kinds 1, 2 and 11 use name 9. The leading number is the file
    // type: 24 for model 2 and 11 for the others, so the same kind 11 appears with both.
    struct Case {
        std::int32_t colorModel;
        std::int32_t inkKind;
        const char* expectLoad;
    } cases[] = {
        {4, 0, "11 VpTh0000.bin 5"}, {4, 3, "11 VpTh0000.bin 5"},  {4, 1, "11 VpTk0000.bin 5"},
        {4, 2, "11 VpTk0000.bin 5"}, {4, 11, "11 VpTk0000.bin 5"}, {2, 11, "24 VpTk0000.bin 5"},
        {0, 0, "11 VpTh0000.bin 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectLoad + std::string(" kind ") + std::to_string(c.inkKind));
        src.loads.clear();
        src.inputs = Inputs(c.colorModel);
        src.inputs.inkKind = c.inkKind;
        auto w = Make();
        ASSERT_EQ(w->BuildEngineParams(), 0);
        LoadedFile block;
        // Here 1 means success and 0 failure, the reverse of BuildEngineParams just above.
        EXPECT_EQ(w->LoadDataSetFile(5, block), 1);
        EXPECT_EQ(src.loads, std::vector<std::string>{c.expectLoad});
    }
    // Without the name the parameters can still be built; the gap shows only when a chunk is
    // loaded.
    src.table5000.erase(4);
    src.inputs = Inputs(4);
    auto w = Make();
    ASSERT_EQ(w->BuildEngineParams(), 0);
    LoadedFile block;
    EXPECT_EQ(w->LoadDataSetFile(0, block), 0);
}

// The colour engine must be complete before the screening engine exists, because the latter is
// created with the former's converter. The chains give 0, 3, 12 for colour and 701, 9 for
// screening.
TEST_F(HalftoneWrapper, JobSetUpFeedsBothEnginesInOrder)
{
    src.inputs = Inputs(4, -20);
    src.packChunks = true;     // the feed unpacks them on the way
    g_log.ccFirstRequest = 7;  // ignored: the colour loop starts with chunk 0
    g_log.ccChain = {{0, 3}, {3, 12}};
    g_log.htFirstRequest = 701;
    g_log.htChain = {{701, 9}};
    auto w = Make();
    ASSERT_EQ(w->PrepareJob(nullptr), 0);
    const std::vector<std::string> expect = {"cc.create", "cc.init 0", "cc.init 3",   "cc.init 12",
                                             "cc.gains",  "ht.create", "ht.init 701", "ht.init 9"};
    EXPECT_EQ(g_log.calls, expect);
    EXPECT_FLOAT_EQ(g_log.gains[2], 0.8f);
    EXPECT_EQ(g_log.colour.offsetB, 20);
    EXPECT_EQ(g_log.engine.lineWidth, 2000);

    g_log.calls.clear();
    EXPECT_EQ(w->EndJob(nullptr), 0);
    // Torn down in reverse order, so the screening engine goes before the colour engine whose
    // converter it was given.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"ht.dispose", "cc.dispose"}));
}

TEST_F(HalftoneWrapper, SetUpFailures)
{
    // The calls show how far the set-up came and that whatever was created by then is disposed of
    // again, newest first. A missing input or chunk gives -1, whereas an engine's own status, such
    // as 768, is passed on unchanged. The -2 is a chunk number that no chain asks for, so nothing
    // is missing in those rows.
    struct Case {
        const char* name;
        bool haveInputs;
        int missingChunk;
        int ccInitStatus;
        int expect;
        std::vector<std::string> expectCalls;
    } cases[] = {
        {"no media record", false, -2, 0, -1, {}},
        {"missing colour chunk", true, 3, 0, -1, {"cc.create", "cc.init 0", "cc.dispose"}},
        {"colour step fails", true, -2, 768, 768, {"cc.create", "cc.init 0", "cc.dispose"}},
        {"missing screening chunk",
         true,
         701,
         0,
         -1,
         {"cc.create", "cc.init 0", "cc.init 3", "cc.gains", "ht.create", "ht.dispose", "cc.dispose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log = EngineLog{};
        g_log.ccChain = {{0, 3}};
        g_log.htFirstRequest = 701;
        g_log.ccInitStatus = c.ccInitStatus;
        src.inputs = Inputs(4);
        src.haveInputs = c.haveInputs;
        src.missingChunks = {c.missingChunk};
        auto w = Make();
        EXPECT_EQ(w->PrepareJob(nullptr), c.expect);
        EXPECT_EQ(g_log.calls, c.expectCalls);
        // The failed set-up has already disposed of its engines, so the list is cleared to prove
        // that EndJob does not do it a second time.
        g_log.calls.clear();
        EXPECT_EQ(w->EndJob(nullptr), 0);  // nothing left to dispose
        EXPECT_TRUE(g_log.calls.empty());
    }
}

TEST_F(HalftoneWrapper, EndJobDisposeFailures)
{
    // The engine's own status is not passed on here: 260 from one or 259 from the other both
    // become -13002.
    struct Case {
        int htStatus;
        int ccStatus;
        int expect;
    } cases[] = {{0, 0, 0}, {260, 0, -13002}, {0, 259, -13002}};
    for (const Case& c : cases) {
        g_log = EngineLog{};
        src.inputs = Inputs(4);
        auto w = Make();
        ASSERT_EQ(w->PrepareJob(nullptr), 0);
        g_log.htDisposeStatus = c.htStatus;
        g_log.ccDisposeStatus = c.ccStatus;
        EXPECT_EQ(w->EndJob(nullptr), c.expect);
    }
}

TEST_F(HalftoneWrapper, LinePairConversion)
{
    struct Case {
        const char* name;
        std::int32_t colorModel;
        std::vector<std::uint8_t> rowA;
        std::vector<std::uint8_t> rowB;
        std::vector<std::uint8_t> expectA;
        std::vector<std::uint8_t> expectB;
    } cases[] = {
        {"grey rows are inverted",
         0,
         {0, 0, 0, 0},
         {0x0F, 0xF0, 0xFF, 0x01},
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0xF0, 0x0F, 0x00, 0xFE}},
        {"RGB pixels a b c d become 0 c b a",
         2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {9, 10, 11, 12, 13, 14, 15, 16},
         {0, 3, 2, 1, 0, 7, 6, 5},
         {0, 11, 10, 9, 0, 15, 14, 13}},
        {"CMYK rows pass as they come", 4, {1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log = EngineLog{};
        src.inputs = Inputs(c.colorModel);
        auto w = Make();
        ASSERT_EQ(w->PrepareJob(nullptr), 0);
        vbhost::PageRecord page = src.inputs.page;
        // Works on a copy of the page so that rows of 4 or 8 bytes suffice, while the job was
        // prepared with the full width.
        page.byteWidth = static_cast<std::int32_t>(c.rowA.size());
        // Has to come after the log reset and before ProcessLines, since it sets how many bytes
        // the band fake records.
        g_log.bandRow0.resize(c.rowA.size());
        std::uint8_t lineA[16] = {};
        std::uint8_t lineB[16] = {};
        std::uint8_t* const lines[2] = {lineA, lineB};
        const std::uint8_t* const rows[2] = {c.rowA.data(), c.rowB.data()};
        EXPECT_EQ(w->ProcessLines(page, lines, 42, 16, c.colorModel, rows), 0);
        EXPECT_EQ(g_log.bandRow0, c.expectA);
        EXPECT_EQ(g_log.bandRow1, c.expectB);
        // Compares addresses: the engine writes straight into the caller's lines.
        EXPECT_EQ(g_log.bandPlanes, lines);
        const std::int32_t expectBand[] = {16, 0, 2000, 0, 2, 42, 0, 0};
        EXPECT_TRUE(std::equal(std::begin(expectBand), std::end(expectBand), g_log.band));
        EXPECT_EQ(w->EndJob(nullptr), 0);
    }
}

TEST_F(HalftoneWrapper, RowsWiderThanTheirBuffersAreRefused)
{
    src.inputs = Inputs(0);
    auto w = Make();
    ASSERT_EQ(w->PrepareJob(nullptr), 0);
    vbhost::PageRecord page = src.inputs.page;
    // The two rows of a pair get half of the 8192 bytes each, so 4096 would still fit and 4097 is
    // the first width that does not.
    page.byteWidth = static_cast<std::int32_t>(grey.size() / 2 + 1);
    // As long as the whole buffer, so the test's own rows cover the width it claims.
    std::vector<std::uint8_t> row(grey.size(), 0);
    std::uint8_t* const lines[2] = {row.data(), row.data()};
    const std::uint8_t* const rows[2] = {row.data(), row.data()};
    EXPECT_EQ(w->ProcessLines(page, lines, 0, 16, 0, rows), 512);
    // The refusal has to come before the engine is called, not after a partly converted row.
    EXPECT_EQ(std::count(g_log.calls.begin(), g_log.calls.end(), "ht.band"), 0);
    // Without a screening engine there is nothing to run.
    EXPECT_EQ(w->EndJob(nullptr), 0);
    EXPECT_EQ(w->ProcessLines(page, lines, 0, 16, 0, rows), 512);
}

}  // namespace
