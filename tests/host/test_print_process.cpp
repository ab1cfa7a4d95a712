// The print process's job, page and band road, checked against logging fakes
// of its stages.
#include "host/device_description.h"
#include "host/param_exchange.h"
#include "host/print_process.h"
#include "module_fakes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace fakes;

// Gives the printer its transport handler and logs each rebuild. All handlers made here draw on
// the same opens queue, so the scripted answers go on where the last handler stopped.
struct TestIo final : IoAccess {
    explicit TestIo(Log& l) : log(l) { io = std::make_unique<FakeIo>(log, &opens); }
    IoPort* Current() override { return io.get(); }
    bool Reset() override
    {
        log.push_back("io reset");
        // The old handler is destroyed before the new one is made; with failReset set, Current()
        // answers null from here on.
        io.reset();
        if (failReset) return false;
        io = std::make_unique<FakeIo>(log, &opens);
        return true;
    }
    Log& log;
    std::deque<int> opens;
    bool failReset = false;
    std::unique_ptr<FakeIo> io;
};

class PrintProcessTest : public ::testing::Test {
protected:
    // Tests that loop over cases also call this by hand to get back the exchange slots and the
    // small grey page. It leaves the store and engine.copiesSwitch alone, so such tests set those
    // themselves.
    void SetUp() override
    {
        ex = records.exchange();
        ex->version = 2;
        ex->Set = &SetExchangeSlot;
        ex->Get = &GetExchangeSlot;
        // Any page number but 0 lets the bands through to the printer; with 0 they are accepted
        // and dropped.
        SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, 1);
        SetPage(0, 8, 4);
    }

    void SetPage(int32_t colorModel, int32_t pixelWidth, int32_t pixelHeight)
    {
        engine.colorModel = colorModel;
        engine.bitsPerColor = 8;
        engine.resolutionX = 720;
        engine.resolutionY = 720;
        engine.mediaWidth = 595;
        engine.mediaHeight = 842;
        engine.pixelWidth = pixelWidth;
        engine.pixelHeight = pixelHeight;
        // Rows may be longer than their pixels: two pixels of colour model 3 take 32 bytes here.
        // Tests must therefore size their data by byteWidth.
        engine.byteWidth = ComputeByteWidth(8, pixelWidth, colorModel);
    }

    void Make()
    {
        // A new handler and a new printer for each call, while store, status and factory keep what
        // earlier cases left in them.
        io.io = std::make_unique<FakeIo>(log, &io.opens);
        printer = std::make_unique<CBackEnd_Printer>(store, status, io, factory);
        // Cleared last, so that the log of a test starts with its own first call.
        log.clear();
    }

    // The page record the first band of the engine's page stores.
    void StorePage()
    {
        // Needed by tests that call StartJob directly: no band has gone through RenderBand, so
        // nothing else has filled the page record.
        store.page.resolutionX = engine.resolutionX;
        store.page.resolutionY = engine.resolutionY;
        store.page.mediaWidth = engine.mediaWidth;
        store.page.mediaHeight = engine.mediaHeight;
        store.page.pixelWidth = engine.pixelWidth;
        store.page.pixelHeight = engine.pixelHeight;
        store.page.byteWidth = engine.byteWidth;
        store.page.colorModel = engine.colorModel;
        store.page.bitsPerColor = engine.bitsPerColor;
    }

    // Rows of the band filled with their row number + 1 (first row 1).
    std::vector<uint8_t> Rows(int count, int firstValue = 1)
    {
        // Three rows of 8 bytes give 24 bytes: eight 1s, eight 2s, eight 3s. Starting at 1 keeps
        // the rows from counting as blank, which would bypass the screening.
        std::vector<uint8_t> data(static_cast<std::size_t>(count * engine.byteWidth));
        for (int r = 0; r < count; ++r)
            std::fill_n(data.begin() + r * engine.byteWidth, engine.byteWidth, static_cast<uint8_t>(firstValue + r));
        return data;
    }

    // The data is not const because RenderBand reverses CMYK pixels in place. With a preview sink
    // the band goes to that sink and nothing is printed.
    int Band(std::vector<uint8_t>& data, int firstLine, int lineCount, int copies = 1, const char* colorant = nullptr,
             int lastFlag = 0, PreviewSink* preview = nullptr)
    {
        BandRecord band{};
        band.data = data.data();
        // Taken from the vector and not from lineCount, so a test can hand over a band that is too
        // short for its rows.
        band.byteSize = static_cast<int32_t>(data.size());
        band.colorantName = const_cast<char*>(colorant);
        band.firstLine = firstLine;
        band.lineCount = lineCount;
        band.copies = copies;
        band.lastBandFlag = lastFlag;
        PreviewRoute route;
        route.writer = preview;
        // Shows up again in the log as "preview 7 page 1".
        route.previewNumber = 7;
        return printer->RenderBand(&engine, &band, ex, route);
    }

    // A whole page in one band.
    int Page(int copies = 1)
    {
        auto data = Rows(engine.pixelHeight);
        // No colorant name is given, so reaching the last row ends the page without a last-band
        // flag.
        return Band(data, 0, engine.pixelHeight, copies);
    }

    std::vector<std::string> LinesOnly() const
    {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.rfind("screen", 0) == 0 || e.rfind("line ", 0) == 0) out.push_back(e);
        return out;
    }

    // Declared before the fakes that keep a reference to it, so it is built before them and
    // destroyed after them.
    Log log;
    FakeStore store{log};
    FakeBackEnd status{log};
    TestIo io{log};
    FakeFactory factory{log};
    ExchangeRecords records;
    ParamExchange* ex = nullptr;
    Engine engine{};
    std::unique_ptr<CBackEnd_Printer> printer;
};

TEST_F(PrintProcessTest, OutputPageZeroTakesBandsAndPrintsNothing)
{
    Make();
    SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, 0);
    // The band counts as taken, answer 0, though no job is started for it.
    EXPECT_EQ(Page(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(printer->state(), PrintState::kIdle);
    EXPECT_TRUE(io.io->written.empty());
}

TEST_F(PrintProcessTest, NullBandAnswersOutputPageAndEmptyBandNothing)
{
    Make();
    SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, 5);
    // Without a band the call is a query: it answers the value of the output page slot.
    EXPECT_EQ(printer->RenderBand(&engine, nullptr, ex, {}), 5);
    std::vector<uint8_t> none;
    BandRecord band{};
    band.data = none.data();
    // No bytes and no lines is not an error, and it does not start a job either.
    EXPECT_EQ(printer->RenderBand(&engine, &band, ex, {}), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(PrintProcessTest, FirstBandStartsTheJobBeforeThePage)
{
    Make();
    ASSERT_EQ(Page(), 0);
    // The engines are ready before the transport is opened, and the job command goes out before
    // the page command.
    const std::vector<std::string> expected = {"halftone prepare", "weave start", "io open 0", "cmd job start",
                                               "cmd page start"};
    std::vector<std::string> head(log.begin(), log.begin() + 5);
    EXPECT_EQ(head, expected);
    // The page ends with the weave drain, the form feed and a flush.
    const std::vector<std::string> tail(log.end() - 3, log.end());
    // The drain must precede the form feed, because the weave still holds lines of the page; the
    // flush then pushes out the form feed as well.
    EXPECT_EQ(tail, (std::vector<std::string>{"weave drain", "cmd form feed", "io flush 0"}));
    EXPECT_EQ(printer->state(), PrintState::kPageFinished);
    EXPECT_EQ(store.pageCounter, 1);
    // All four rows of the page have arrived: 4 x 100 / 4.
    EXPECT_EQ(status.status.percent, 100);
}

TEST_F(PrintProcessTest, ChangedPageRestartsThePrinterJobButCopiesDoNot)
{
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer.
        void (*change)(Engine&);
        int copies;
        bool restart;
    };
    const Case cases[] = {
        {"resolution x", [](Engine& e) { e.resolutionX = 360; }, 1, true},
        {"resolution y", [](Engine& e) { e.resolutionY = 1440; }, 1, true},
        {"media height", [](Engine& e) { e.mediaHeight = 800; }, 1, true},
        {"packing", [](Engine& e) { e.packing = 1; }, 1, true},
        {"byte width", [](Engine& e) { e.byteWidth += 8; }, 1, true},
        {"pixel height", [](Engine& e) { e.pixelHeight = 6; }, 1, true},
        {"copies only", [](Engine&) {}, 3, false},
        {"nothing", [](Engine&) {}, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Clears the page record and counter of the last case; otherwise its page would be the one
        // compared against.
        store.ResetState();
        Make();
        ASSERT_EQ(Page(), 0) << c.name;
        log.clear();
        // The change falls between two pages of one job, so what follows in the log is the answer
        // to the change alone.
        c.change(engine);
        ASSERT_EQ(Page(c.copies), 0) << c.name;
        // The old job is ended and both engines are released before the new ones are prepared.
        // "cmd job end" and not an abort, because the first page was finished.
        const std::vector<std::string> restart = {"cmd job end", "halftone end", "weave end",     "halftone prepare",
                                                  "weave start", "io open 0",    "cmd job start", "cmd page start"};
        std::vector<std::string> seen;
        // Flushes and closes of the transport are left out, so that the comparison covers the
        // order of the stages alone.
        for (const auto& e : log)
            if (e != "io flush 0" && e != "io close 0") seen.push_back(e);
        if (c.restart) {
            ASSERT_GE(seen.size(), restart.size()) << c.name;
            EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 8), restart) << c.name;
        } else {
            // Without a restart the second page opens directly, on engines that are already
            // prepared.
            EXPECT_EQ(seen.front(), "cmd page start") << c.name;
            EXPECT_EQ(Count(log, "halftone prepare"), 0) << c.name;
        }
        EXPECT_EQ(Count(log, "cmd job abort"), 0) << c.name;
    }
}

TEST_F(PrintProcessTest, LinePairsFollowTheVerticalFactor)
{
    struct Case {
        int16_t v;
        int rows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, 2, {"screen 0 rows 1,2", "line A 0", "line B 1"}},
        // The odd last pair has no second row: a zero row stands in, and
        // only line A goes to the weave engine.
        {1, 3, {"screen 0 rows 1,2", "line A 0", "line B 1", "screen 2 rows 3,0", "line A 2"}},
        {2, 2, {"screen 0 rows 1,1", "line A 0", "line B 1", "screen 2 rows 2,2", "line A 2", "line B 3"}},
        {4, 1, {"screen 0 rows 1,1", "line A 0", "line B 1", "screen 2 rows 1,1", "line A 2", "line B 3"}},
        {4,
         2,
         {"screen 0 rows 1,1", "line A 0", "line B 1", "screen 2 rows 1,1", "line A 2", "line B 3", "screen 4 rows 2,2",
          "line A 4", "line B 5", "screen 6 rows 2,2", "line A 6", "line B 7"}},
    };
    for (const Case& c : cases) {
        store.media = {Media(1, c.v, 2)};
        // Forgets the page of the case before, so that each case starts a job of its own.
        store.page = {};
        // A page of 100 rows stays open after these few, so no end of page mixes into the log.
        SetPage(0, 8, 100);
        Make();
        auto data = Rows(c.rows);  // exactly the band: a read past it is caught
        ASSERT_EQ(Band(data, 0, c.rows), 0) << "v=" << c.v << " rows=" << c.rows;
        EXPECT_EQ(LinesOnly(), c.expected) << "v=" << c.v << " rows=" << c.rows;
    }
}

TEST_F(PrintProcessTest, OddLastPairScreensAZeroRow)
{
    Make();
    auto data = Rows(3);
    ASSERT_EQ(Band(data, 0, 3), 0);
    // The third row holds 3s; its partner must be eight zeros and not bytes from beyond the band.
    EXPECT_EQ(factory.halftone->lastRowA, std::vector<uint8_t>(8, 3));
    EXPECT_EQ(factory.halftone->lastRowB, std::vector<uint8_t>(8, 0));
}

TEST_F(PrintProcessTest, LaterBandContinuesTheOutputLineNumbers)
{
    store.media = {Media(1, 2, 2)};
    SetPage(0, 8, 100);
    Make();
    auto first = Rows(3);
    ASSERT_EQ(Band(first, 0, 3), 0);
    log.clear();
    auto second = Rows(1, 9);
    ASSERT_EQ(Band(second, 3, 1), 0);
    EXPECT_EQ(LinesOnly(), (std::vector<std::string>{"screen 6 rows 9,9", "line A 6", "line B 7"}));
}

TEST_F(PrintProcessTest, BlankPairsReachTheWeaveUnscreened)
{
    Make();
    std::vector<uint8_t> data(static_cast<std::size_t>(2 * engine.byteWidth), 0);
    ASSERT_EQ(Band(data, 0, 2), 0);
    // No "screen" entry, yet both lines still reach the weave, marked blank, so that the line
    // numbers have no gap.
    EXPECT_EQ(LinesOnly(), (std::vector<std::string>{"line A 0 blank", "line B 1 blank"}));
}

TEST_F(PrintProcessTest, AnyEngineStatusEndsTheBand)
{
    // Positive answers count as failures too, and whatever the engine said, the band answers the
    // one code kErrHalftoneBand.
    for (int answer : {1, 2, 768, -1}) {
        SetUp();
        Make();
        factory.halftone->bandAnswer = answer;
        auto data = Rows(2);
        EXPECT_EQ(Band(data, 0, 2), kErrHalftoneBand) << answer;
        // The failure is noticed before the pair is handed on, so no unscreened line reaches the
        // weave engine.
        EXPECT_TRUE(Matching(log, "line A").empty()) << answer;
    }
}

TEST_F(PrintProcessTest, RefusedLineEndsTheBand)
{
    Make();
    factory.weave->lineAnswer = -20;
    auto data = Rows(2);
    // The engine's own -20 is not passed on; the caller sees kErrWeaveLine.
    EXPECT_EQ(Band(data, 0, 2), kErrWeaveLine);
}

TEST_F(PrintProcessTest, InvalidMediaIndexFailsTheJob)
{
    store.params[kParamMediaIndex] = 3;  // the table has one record
    Make();
    // The error text goes to standard output, so the capture must begin before the band that
    // fails.
    testing::internal::CaptureStdout();
    auto data = Rows(2);
    EXPECT_EQ(Band(data, 0, 2), kErrDataMissing);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VORNE_BackEnd (MediaInfo) err = -11003"), std::string::npos);
    // The media record is looked up before any engine is prepared or the transport opened, so this
    // failure leaves nothing to release.
    EXPECT_EQ(Count(log, "halftone prepare"), 0);
    EXPECT_EQ(Count(log, "io open 0"), 0);
    EXPECT_EQ(printer->state(), PrintState::kIdle);
    // The next band of the page finds no job.
    auto more = Rows(2);
    // A band that starts at row 2 does not open a job, so the rest of a failed page is refused and
    // not printed from its middle.
    EXPECT_EQ(Band(more, 2, 2), -1);
}

TEST_F(PrintProcessTest, PageWiderThanTheLineBuffersFailsTheJob)
{
    store.table = SmallEngineTable(8);  // line buffers of 4 planes x 32 bytes
    SetPage(0, 600, 4);                 // 600 two-bit dots: 150 bytes a plane
    Make();
    testing::internal::CaptureStdout();
    auto data = Rows(2);
    EXPECT_EQ(Band(data, 0, 2), kErrDataMissing);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VORNE_BackEnd (LineBuffers) err = -11003"),
              std::string::npos);
    // The width is checked before the screening starts, so no row is ever written past the end of
    // a line buffer.
    EXPECT_EQ(Count(log, "halftone prepare"), 0);
}

TEST_F(PrintProcessTest, BandShorterThanItsRowsIsRefused)
{
    Make();
    auto data = Rows(2);
    // 15 bytes for two rows of 8.
    data.pop_back();
    EXPECT_EQ(Band(data, 0, 2), -1);
    // Refused before the job starts: not even the set-up steps are in the log.
    EXPECT_TRUE(log.empty());
}

TEST_F(PrintProcessTest, PercentFollowsTheBandsAndNeverDividesByZero)
{
    Make();
    auto data = Rows(1);
    ASSERT_EQ(Band(data, 0, 1), 0);
    EXPECT_EQ(status.status.percent, 25);  // 1 x 100 / 4

    // A preview page without height counts as done.
    FakePreview preview(log);
    // Height 0 would be the divisor of the percentage.
    SetPage(0, 8, 0);
    EXPECT_EQ(Band(data, 0, 1, 1, "Gray", 1, &preview), 0);
    EXPECT_EQ(status.status.percent, 100);
    EXPECT_EQ(Count(log, "preview finish"), 1);
}

TEST_F(PrintProcessTest, PreviewBandsCarryTheirKindAndPrintNothing)
{
    struct Case {
        int32_t colorModel;
        const char* colorant;
        const char* band;
    };
    // The letter follows the colour model: model 3 gives C with and without a colorant name. The
    // last number is the rows of the band.
    const Case cases[] = {
        {0, "Gray", "preview band G 4"},
        {2, "Red", "preview band R 4"},
        {3, "Cyan", "preview band C 4"},
        {3, nullptr, "preview band C 4"},
        // One byte a pixel is grey whatever the host calls it.
        {0, nullptr, "preview band G 4"},
    };
    for (const Case& c : cases) {
        SetPage(c.colorModel, 8, 4);
        Make();
        FakePreview preview(log);
        preview.openAnswer = -1;  // a page file that did not open changes nothing here
        auto data = Rows(4);
        ASSERT_EQ(Band(data, 0, 4, 1, c.colorant, 1, &preview), 0);
        // This is the whole log: no halftone, weave or command step runs for a preview.
        EXPECT_EQ(log, (std::vector<std::string>{"make preview writer", "preview 7 page 1", c.band, "preview finish"}))
            << c.colorModel;
        EXPECT_TRUE(io.io->written.empty());
    }
}

TEST_F(PrintProcessTest, PreviewColourRowsArePackedToTheirPixels)
{
    // Rows of 3 pixels with 4 bytes of padding each: the writer gets 12
    // bytes a row, the pixels only.
    SetPage(2, 3, 2);
    // Three pixels of 4 bytes plus 4 bytes of padding, set by hand in place of the computed width.
    engine.byteWidth = 16;
    Make();
    FakePreview preview(log);
    std::vector<uint8_t> data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(Band(data, 0, 2, 1, "Red", 1, &preview), 0);
    std::vector<uint8_t> packed;
    // Row 0 keeps bytes 0 to 11 and row 1 keeps 16 to 27; 12 to 15 and 28 to 31 are padding and
    // must not appear.
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 12; ++b) packed.push_back(static_cast<uint8_t>(16 * r + b));
    EXPECT_EQ(preview.lastBand, packed);
    EXPECT_EQ(preview.lastWidth, 3);
}

TEST_F(PrintProcessTest, CmykPixelsAreReversedBeforeScreening)
{
    SetPage(3, 2, 4);  // 32 bytes a row
    Make();
    std::vector<uint8_t> data(static_cast<std::size_t>(engine.byteWidth));
    // The values 1 to 32 make each byte tell where it came from.
    std::iota(data.begin(), data.end(), uint8_t{1});
    ASSERT_EQ(Band(data, 0, 1), 0);
    const std::vector<uint8_t>& row = factory.halftone->lastRowA;
    ASSERT_EQ(row.size(), 32u);
    // Reversed within each pixel of four bytes; the order of the pixels themselves stays.
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST_F(PrintProcessTest, CmykReversalCoversEveryWordOfTheBand)
{
    // Rows of several widths and bands of one to three rows; every word of
    // every row must arrive with its four bytes in reverse order.
    for (int32_t width : {2, 9, 13, 40}) {
        for (int lines : {1, 3}) {
            SetPage(3, width, 4);
            Make();
            const auto bytes = static_cast<std::size_t>(engine.byteWidth) * static_cast<std::size_t>(lines);
            std::vector<uint8_t> data(bytes);
            // 37 is odd, so the values repeat only after 256 bytes; the four bytes of a word all
            // differ, and a word left unreversed cannot pass.
            for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
            // The reversal happens in the caller's buffer, so the input has to be kept for the
            // comparison.
            const std::vector<uint8_t> original = data;
            ASSERT_EQ(Band(data, 0, lines), 0) << width;
            // The index mirrors a byte within its word: for i = 5 the word starts at 4, and 4 + 3
            // - 1 gives byte 6.
            for (std::size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(data[i], original[i - i % 4 + 3 - i % 4]) << "width " << width << " byte " << i;
        }
    }
}

TEST_F(PrintProcessTest, EndInTheMiddleOfAPageAborts)
{
    Make();
    auto data = Rows(2);
    ASSERT_EQ(Band(data, 0, 2), 0);
    ASSERT_EQ(printer->state(), PrintState::kPageOpen);
    log.clear();
    // Set to 1 so that the 0 read back below can come only from the end of the job.
    SetExchangeSlot(VB_SLOT_COLOR_LINKS_READY, 1);
    EXPECT_EQ(printer->EndRenderJob(ex), 0);
    // Lines still held in the weave are drained before the abort command. The transport is flushed
    // and closed after that command, and the engines go last.
    EXPECT_EQ(log, (std::vector<std::string>{"weave drain", "cmd job abort", "io flush 0", "io close 0", "halftone end",
                                             "weave end"}));
    int32_t links = -1;
    GetExchangeSlot(VB_SLOT_COLOR_LINKS_READY, &links);
    EXPECT_EQ(links, 0);
    EXPECT_EQ(printer->state(), PrintState::kIdle);
    EXPECT_EQ(printer->hostPageCounter(), 0);
    // The status returns to its resting values: state 1, one copy, 0 percent.
    EXPECT_EQ(status.status.state, 1);
    EXPECT_EQ(status.status.copies, 1);
    EXPECT_EQ(status.status.percent, 0);
}

TEST_F(PrintProcessTest, EndAfterAFinishedPageSendsTheJobEndAndPassesTheDisposeError)
{
    Make();
    ASSERT_EQ(Page(), 0);
    log.clear();
    factory.halftone->endAnswer = kErrHalftoneEnd;
    // The error of the halftone engine is the answer, but it does not stop the clean-up: the weave
    // engine is still ended, as the last check shows.
    EXPECT_EQ(printer->EndRenderJob(ex), kErrHalftoneEnd);
    EXPECT_EQ(log.front(), "cmd job end");
    EXPECT_EQ(Count(log, "weave end"), 1);
}

TEST_F(PrintProcessTest, ColorantBandEndsThePageOnlyWithItsFlag)
{
    for (int flag : {0, 1}) {
        SetUp();
        store.ResetState();
        Make();
        auto data = Rows(4);
        ASSERT_EQ(Band(data, 0, 4, 1, "Cyan", flag), 0);
        // All four rows have arrived in both cases. With a colorant name that does not end the
        // page, since bands of other colorants may follow; the flag decides, so flag 0 means no
        // form feed and flag 1 means one.
        EXPECT_EQ(Count(log, "cmd form feed"), flag) << flag;
    }
}

TEST_F(PrintProcessTest, CancelIsAnsweredBeforeAnyWork)
{
    Make();
    store.cancel = 3;
    // The store's cancel value is passed back unchanged, before the job starts.
    EXPECT_EQ(Page(), 3);
    EXPECT_TRUE(log.empty());
}

TEST_F(PrintProcessTest, TransportOpenRetriesBusyAndRebuildsTheHandler)
{
    Make();
    StorePage();
    // A busy printer is asked again on the same handler; any other failure rebuilds the handler
    // first. That makes three opens but one reset.
    io.opens = {kTransportBusy, -1, 0};
    ASSERT_EQ(printer->StartJob(ex, 0), 0);
    EXPECT_EQ(Count(log, "io open 0"), 3);
    EXPECT_EQ(Count(log, "io reset"), 1);
    EXPECT_EQ(status.status.state, 1);
    EXPECT_EQ(status.status.printerStatus, 3);
}

TEST_F(PrintProcessTest, TransportOpenStopsOnCancelOrWithoutAHandler)
{
    Make();
    StorePage();
    store.cancel = 1;
    io.opens = {kTransportBusy};
    testing::internal::CaptureStdout();
    // With the cancel set, the busy answer ends the attempts and becomes the result.
    EXPECT_EQ(printer->StartJob(ex, 0), kTransportBusy);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VORNE_BackEnd (IO Open) err = -3259"), std::string::npos);
    EXPECT_EQ(printer->state(), PrintState::kIdle);
    // The engines set up for the failed start are released again.
    EXPECT_EQ(Count(log, "halftone end"), 1);

    // The same printer is started again, so the failed start must have left it usable.
    store.cancel = 0;
    io.opens = {-1};
    // The rebuild yields no handler, so there is nothing left to open; the answer of the failed
    // open, -1, is returned.
    io.failReset = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(printer->StartJob(ex, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("new IOHandler = NULL\n"), std::string::npos);
}

TEST_F(PrintProcessTest, TransportOpenRetriesAreBounded)
{
    struct Case {
        int answer;
        int opens;
    };
    // Three rebuilds after a failing open, two retries of a busy printer.
    for (const Case c : {Case{-1, 4}, Case{kTransportBusy, 3}}) {
        Make();
        StorePage();
        // In order: busy retries, handler rebuilds, the wait between attempts and the time limit.
        // Each Make builds a new printer, so the limits are set again for it.
        printer->SetTransportRetryLimits({2, 3, std::chrono::milliseconds(0), std::chrono::minutes(1)});
        // More answers than either limit allows, so the count and not an empty queue ends the
        // attempts.
        io.opens.assign(10, c.answer);
        testing::internal::CaptureStdout();
        EXPECT_EQ(printer->StartJob(ex, 0), c.answer);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Count(log, "io open 0"), c.opens) << c.answer;
        EXPECT_EQ(printer->state(), PrintState::kIdle);
    }
}

// A printer that stays busy holds the open no longer than the printer
// time-out, however many attempts the count would still allow.
TEST_F(PrintProcessTest, TransportOpenRetriesStopAtTheTimeout)
{
    Make();
    StorePage();
    // 6000 retries of 20 ms would take two minutes; the limit of 200 ms has to stop them first.
    printer->SetTransportRetryLimits({6000, 3, std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
    io.opens.assign(100000, kTransportBusy);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(printer->StartJob(ex, 0), kTransportBusy);
    const auto waited = std::chrono::steady_clock::now() - start;
    testing::internal::GetCapturedStdout();
    // 200 / 20 = 10 waits fit into the limit, with one open before the first of them. A slow
    // machine makes fewer attempts, so the lower bound is just 2.
    EXPECT_LE(Count(log, "io open 0"), 11);
    EXPECT_GE(Count(log, "io open 0"), 2);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(printer->state(), PrintState::kIdle);
}

TEST_F(PrintProcessTest, StartFailuresAnswerTheirCodes)
{
    Make();
    StorePage();
    testing::internal::CaptureStdout();
    // The three failures come in the order of the start: each one is cleared before the next stage
    // is made to fail.
    factory.halftone->prepareAnswer = 768;
    EXPECT_EQ(printer->StartJob(ex, 0), kErrHalftoneStart);
    factory.halftone->prepareAnswer = 0;
    factory.weave->startAnswer = -1;
    EXPECT_EQ(printer->StartJob(ex, 0), kErrWeaveStart);
    factory.weave->startAnswer = 0;
    factory.commands->initAnswer = 0x10005;  // only the low 16 bits count
    // 0x10005 & 0xFFFF = 5. This code is returned as it is, while the two engines' answers are
    // replaced by codes of the print process.
    EXPECT_EQ(printer->StartJob(ex, 0), 5);
    const std::string out = testing::internal::GetCapturedStdout();
    // The message keeps the engine's raw answer, 768, which the returned code no longer shows.
    EXPECT_NE(out.find("VORNE_BackEnd (Halftone) err = 768\n"), std::string::npos);
    EXPECT_NE(out.find("VORNE_BackEnd (UQW) err = -1\n"), std::string::npos);
    EXPECT_NE(out.find("VORNE_BackEnd (InitPrinterCommand) err = 5\n"), std::string::npos);
    EXPECT_EQ(printer->state(), PrintState::kIdle);
}

TEST_F(PrintProcessTest, CopiesModeDecidesSpoolAndReplay)
{
    struct Case {
        int32_t copiesSwitch;
        int32_t slot3;
        int copies;
        int spoolOpens;
        const char* replay;  // null: no replay
        bool pageToTransport;
    };
    // In mode 1 the replay is asked for the number of copies, 3 for 3. In mode 2 it is asked for
    // one more: 1 gives 2 and 2 gives 3.
    const Case cases[] = {
        {0, 2, 3, 0, nullptr, true},            // switch 0: mode 0, never spooled
        {1, 0, 1, 0, nullptr, true},            // mode 1, one copy
        {1, 1, 3, 1, "spool replay 3", true},   // mode 1: printed, then replayed
        {1, 2, 1, 1, "spool replay 2", false},  // mode 2: spool only, copies + 1
        {1, 3, 2, 1, "spool replay 3", false},
    };
    for (const Case& c : cases) {
        SetUp();
        store.ResetState();
        // Set in each case, since SetUp does not put it back.
        engine.copiesSwitch = c.copiesSwitch;
        SetExchangeSlot(VB_SLOT_COPIES_MODE, c.slot3);
        Make();
        ASSERT_EQ(Page(c.copies), 0);
        EXPECT_EQ(Count(log, "spool open"), c.spoolOpens) << c.slot3 << "/" << c.copies;
        EXPECT_EQ(Matching(log, "spool replay").size(), c.replay ? 1u : 0u);
        if (c.replay) {
            EXPECT_EQ(Matching(log, "spool replay").front(), c.replay);
        }
        const auto& sent = io.io->written;
        // The form feed byte tells whether the page itself went to the transport; the replay of
        // the fake spool writes nothing there.
        const bool pageSent = std::find(sent.begin(), sent.end(), uint8_t{0x0C}) != sent.end();
        EXPECT_EQ(pageSent, c.pageToTransport) << c.slot3 << "/" << c.copies;
        if (c.spoolOpens == 1) {
            // The spool holds the page from its set-up command to its form feed.
            const auto& spooled = factory.spool->bytes;
            // front() and back() below need at least one byte.
            ASSERT_FALSE(spooled.empty());
            EXPECT_EQ(spooled.front(), 0xA2);
            EXPECT_EQ(spooled.back(), 0x0C);
        }
    }
}

// A spool that fails part-way must not print one copy where three were
// asked and call it done: the page fails, nothing of a spool-only page
// reaches the printer, no replay runs, and the job ends as an abort.
TEST_F(PrintProcessTest, FailedSpoolWriteFailsThePage)
{
    struct Case {
        int32_t slot3;
        bool firstCopyPrinted;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SetUp();
        store.ResetState();
        engine.copiesSwitch = 1;
        SetExchangeSlot(VB_SLOT_COPIES_MODE, c.slot3);
        Make();
        factory.spool->failAfterBytes = 0;  // the page start already fails
        testing::internal::CaptureStdout();
        // The page answers the spool's error also in mode 1, where the first copy did go out.
        EXPECT_EQ(Page(3), kErrSpoolWrite) << c.slot3;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("/spool/RasterSpoolFile"), std::string::npos) << out;
        // One failure and no more: after it, the rest of the page is not sent to the spool again.
        EXPECT_EQ(Count(log, "spool write fails"), 1);
        EXPECT_TRUE(Matching(log, "spool replay").empty());
        const auto& sent = io.io->written;
        // Mode 1 printed the page before its copies; mode 2 sends only by
        // replay, so no byte of the page may reach the printer.
        EXPECT_EQ(std::find(sent.begin(), sent.end(), uint8_t{0xA2}) != sent.end(), c.firstCopyPrinted);
        EXPECT_EQ(std::find(sent.begin(), sent.end(), uint8_t{0x0C}) != sent.end(), c.firstCopyPrinted);
        // Cleared so that the count below sees the end of the job alone.
        log.clear();
        printer->EndRenderJob(ex);
        EXPECT_EQ(Count(log, "cmd job abort"), 1);
    }
}

TEST_F(PrintProcessTest, CancelledReplayMakesTheJobEndAnAbort)
{
    engine.copiesSwitch = 1;
    SetExchangeSlot(VB_SLOT_COPIES_MODE, 1);
    Make();
    factory.spool->cancelReplay = true;
    // A cancelled replay is no error for the caller; it shows only in the state, which stays
    // kPageOpen and so turns the job end into an abort.
    ASSERT_EQ(Page(3), 0);
    EXPECT_EQ(printer->state(), PrintState::kPageOpen);
    log.clear();
    printer->EndRenderJob(ex);
    EXPECT_EQ(Count(log, "cmd job abort"), 1);
}

TEST(RipEndPage, AnswersZeroOnlyForCodeTwo)
{
    const std::pair<int, int> cases[] = {{2, 0}, {0, 1}, {1, 1}, {3, 1}, {-2, 1}};
    // Both pointers are null here: the answer depends on the code alone, and -2 is not taken for
    // 2.
    for (const auto& [code, answer] : cases) EXPECT_EQ(RIP_EndPage(nullptr, nullptr, code), answer) << code;
}

TEST(PrintProcessBlank, AllZeroBytesOnly)
{
    // Nine bytes, one more than eight, so that a check that works in larger words must also look
    // at the byte left over.
    const uint8_t zeros[9] = {};
    const uint8_t lastSet[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t firstSet[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(CBackEnd_Printer::IsBlank(zeros, 9));
    // The length ends just before the set byte, so a read beyond it would give the wrong answer.
    EXPECT_TRUE(CBackEnd_Printer::IsBlank(lastSet, 8));
    EXPECT_FALSE(CBackEnd_Printer::IsBlank(lastSet, 9));
    EXPECT_FALSE(CBackEnd_Printer::IsBlank(firstSet, 9));
    // No bytes count as blank, although the first byte of the array is set.
    EXPECT_TRUE(CBackEnd_Printer::IsBlank(firstSet, 0));
}

}  // namespace
