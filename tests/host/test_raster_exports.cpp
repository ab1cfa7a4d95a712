// The raster entry points the host calls through the module: tray details,
// the feature walk, the matrix adjustment, the raster line initialisation,
// and the page set-up exports reached through a started module.
#include <vorne_backend.h>

#include "host/module_state.h"
#include "host/page_device.h"
#include "module_fakes.h"
#include "page_setup_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Runs a started module around each test. SetUp hands over a fake factory and starts the module,
// which fills config with the engine record and the callback table. The tests then call the
// exports with pointers into config, so config must stay in place until TearDown has ended the
// module.
class StartedModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer has to be taken before the move, because made is empty afterwards. Tests
        // reach the fake store through it.
        auto made = std::make_unique<fakes::FakeFactory>(log);
        factory = made.get();
        vbhost::SetModuleFactory(std::move(made));
        // The module gets pointers to the fixture's own arrays. These outlive it, since TearDown
        // runs before the members are destroyed.
        info.inPtr = printerRoot;
        info.inTempPtr = tempRoot;
        info.mXIOPath = ioPath;
        info.inCommonPtr = commonRoot;
        config.version = 1;
        config.targetAddress = 1;
        // A failed start is fatal here, so gtest skips the test body but still runs TearDown.
        ASSERT_EQ(myPPAstart(&info, &config), 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the module ends while its factory is still installed, and only
        // then is the factory taken away.
        myPPAend();
        vbhost::SetModuleFactory(nullptr);
    }
    Engine& engine() { return config.description.engine; }

    fakes::Log log;
    fakes::FakeFactory* factory = nullptr;
    char printerRoot[3] = "P/";
    char tempRoot[3] = "T/";
    char ioPath[7] = "lp:raw";
    char commonRoot[3] = "C/";
    PpaStartInfo info{};
    PpaStartConfig config{};
};

TEST_F(StartedModule, TrayDetailsForTheTraysOfTheEngine)
{
    // The fake engine table has two input trays and a 595 x 842 point sheet.
    struct Case {
        // Trays 0 up to and including the count are answered: with two trays, 2 passes and 3 is
        // refused. In 0x10002 the low 16 bits are 2, so tray 2 passes there as well. With a count
        // of -1 even tray 0 lies above it.
        int32_t inputTrays;
        int32_t tray;
        int32_t answer;
    };
    const Case cases[] = {
        {2, 2, 1},      {2, 0, 1}, {2, 3, 0}, {0x10002, 2, 1},  // the tray count is a 16-bit value
        {0xFFFF, 0, 0},                                         // ... and a signed one: -1
    };
    for (const Case& c : cases) {
        engine().inputTrays = c.inputTrays;
        TrayDetails out{};
        // A marker that must survive both answers: the export may not write this field.
        out.unused = 77;
        EXPECT_EQ(RIP_GetTrayDetails(&engine(), c.tray, &out), c.answer) << c.inputTrays << " " << c.tray;
        if (c.answer == 1) {
            EXPECT_EQ(out.mediaWidth, 595.0f);
            EXPECT_EQ(out.mediaHeight, 842.0f);
            EXPECT_STREQ(out.mediaName, "NormalPaper");
            EXPECT_STREQ(out.mediaColour, "White");
            EXPECT_EQ(out.weight, 1.0f);
        } else {
            // out starts zeroed, so a refusal that writes nothing meets these checks.
            EXPECT_EQ(out.mediaName, nullptr);
            EXPECT_EQ(out.mediaWidth, 0.0f);
        }
        EXPECT_EQ(out.unused, 77);
    }
}

TEST_F(StartedModule, TheCallbackTableHoldsTheRasterExports)
{
    const DeviceCallbackTable& t = config.description.callbacks;
    EXPECT_EQ(t.setPageDevice, &RIP_SetPageDevice);
    EXPECT_EQ(t.externalCommand, &RIP_ExternalCommand);
    EXPECT_EQ(t.getTrayDetails, &RIP_GetTrayDetails);
    EXPECT_EQ(t.getFeatures, &RIP_GetFeatures);
    // Two slots share RIP_GetFeatures. RIP_GetConfirmation is an export of its own and is not what
    // this slot holds.
    EXPECT_EQ(t.getConfirmation, &RIP_GetFeatures);
    EXPECT_EQ(t.adjustMatrix, &RIP_AdjustMatrix);
    // Five hook slots share one function, so a change to RIP_BeginPage reaches all of them.
    for (VbHookFn hook : {t.hook0, t.hook1, t.hook7, t.hook9, t.hook12}) EXPECT_EQ(hook, &RIP_BeginPage);
}

TEST_F(StartedModule, TheSettingsTextSetsTheStoreAndRebuildsTheTrailer)
{
    const char text[] = "12,A1,O0297";
    EXPECT_EQ(RIP_ExternalCommand(&engine(), text, static_cast<int32_t>(std::strlen(text)), 0, 0, config.exchange), 1);
    // The letter picks the parameter by its distance from A and the digits give the value: A1 sets
    // number 0 to 1, and O0297 sets number 14 to 297, the leading zero dropped.
    EXPECT_EQ(factory->store->params[0], 1);
    EXPECT_EQ(factory->store->params[14], 297);
    // Compares just the 17 characters of the opening, so the rest of the trailer may change
    // freely.
    EXPECT_EQ(std::strncmp(config.exchange->trailer->text, "gsave initmatrix ", 17), 0);
}

TEST_F(StartedModule, NegotiationThroughTheExport)
{
    setupfakes::Requests r;
    PageDeviceRequest& page = r.Int("OutputPage", 1);
    PageDeviceRequest& res = r.Pair("HWResolution", 300, 300);
    RIP_SetPageDevice(&engine(), r.list(), 0, 0, config.exchange);
    // The answer is written into each request: 1 for the page that is taken, 0 for the 300 x 300
    // resolution. A request nobody handled shows -1, as in the next test.
    EXPECT_EQ(page.accepted, 1);
    EXPECT_EQ(res.accepted, 0);
    int32_t outputPage = 0;
    // The variable starts at 0, so the 1 must have come out of the exchange slot.
    config.exchange->Get(VB_SLOT_OUTPUT_PAGE, &outputPage);
    EXPECT_EQ(outputPage, 1);
}

// Uses plain TEST rather than the fixture, so no module is running. The exports must return 0 and
// leave the request alone, even with a null exchange.
TEST(RasterExports, NothingHappensBeforeTheModuleStarts)
{
    Engine engine{};
    TrayDetails out{};
    EXPECT_EQ(RIP_GetTrayDetails(&engine, 0, &out), 0);
    EXPECT_EQ(RIP_ExternalCommand(&engine, "A1", 2, 0, 0, nullptr), 0);
    setupfakes::Requests r;
    PageDeviceRequest& page = r.Int("OutputPage", 1);
    RIP_SetPageDevice(&engine, r.list(), 0, 0, nullptr);
    EXPECT_EQ(page.accepted, -1);
}

TEST(RasterExports, AdjustMatrixScalesToThePaperOfAMarginMode)
{
    // A scaled case multiplies m[0] by paper width over page width and m[3] by paper length over
    // page length: in the first row m[0] becomes 2 * 604 / 595, about 2.03. In the -1 row both
    // factors are 1, so only the zeroed offsets show that the matrix was adjusted.
    struct Case {
        int32_t marginMode;
        float width, length, paperWidth, paperLength;
        bool scaled;
    };
    const Case cases[] = {
        {2, 595, 842, 604, 851, true},  {3, 595, 842, 610, 857, true},
        {-1, 595, 842, 595, 842, true},  // taken as unsigned: above 1
        {1, 595, 842, 595, 842, false}, {0, 595, 842, 842, 1191, false},
        {2, 0, 842, 604, 851, false},  // no page width: left alone
        {2, 595, -1, 604, 851, false},
    };
    for (const Case& c : cases) {
        // The record takes the paper size before the page size, the reverse of the order in Case.
        HostPageSize size{0, c.marginMode, c.paperWidth, c.paperLength, c.width, c.length, 0};
        ParamExchange exchange{};
        exchange.version = 2;
        exchange.pageSize = &size;
        float m[6] = {2, 3, 5, 7, 11, 13};
        RIP_AdjustMatrix(nullptr, m, &exchange);
        const std::string name = "mode " + std::to_string(c.marginMode) + " width " + std::to_string(c.width);
        if (c.scaled) {
            EXPECT_FLOAT_EQ(m[0], 2 * c.paperWidth / c.width) << name;
            EXPECT_FLOAT_EQ(m[3], 7 * c.paperLength / c.length) << name;
            EXPECT_EQ(m[4], 0.0f) << name;
            EXPECT_EQ(m[5], 0.0f) << name;
        } else {
            EXPECT_EQ(m[0], 2.0f) << name;
            EXPECT_EQ(m[3], 7.0f) << name;
            EXPECT_EQ(m[4], 11.0f) << name;
            EXPECT_EQ(m[5], 13.0f) << name;
        }
        // The two off-diagonal entries stay as they were, scaled or not.
        EXPECT_EQ(m[1], 3.0f) << name;
        EXPECT_EQ(m[2], 5.0f) << name;
    }
    // Without an exchange the matrix is left alone, and a null matrix must not be touched at all.
    float m[6] = {1, 0, 0, 1, 4, 4};
    RIP_AdjustMatrix(nullptr, m, nullptr);
    EXPECT_EQ(m[4], 4.0f);
    RIP_AdjustMatrix(nullptr, nullptr, nullptr);
}

// Joins both halves: SetPageDevice leaves the page geometry in the exchange, and RIP_AdjustMatrix
// reads it from there. The engine's sheet is larger than the requested page, so the factors below
// cannot come from the sheet.
TEST(RasterExports, AdjustMatrixAfterAPageGeometryWithMarginModeTwo)
{
    setupfakes::Store store;
    store.table.resolutionX = 720;
    store.table.resolutionY = 720;
    store.table.mediaWidth = 842;
    store.table.mediaHeight = 1191;
    store.params[12] = 2;
    setupfakes::Strings strings;
    setupfakes::Profiles profiles;
    vbhost::PageSetupContext context{store, strings, profiles, 0};
    vbhost::PageSetupState state;
    setupfakes::Exchange ex;
    Engine engine{};
    engine.resolutionX = 720;
    engine.resolutionY = 720;
    engine.bitsPerColor = 8;
    setupfakes::Requests r;
    r.Pair("PageSize", 595, 842);
    vbhost::SetPageDevice(context, state, &engine, r.list(), 1, 0, &ex.exchange);
    float m[6] = {1, 0, 0, 1, 30, 40};
    RIP_AdjustMatrix(nullptr, m, &ex.exchange);
    // The paper is 9 points larger than the page each way: 595 + 9 = 604 and 842 + 9 = 851.
    EXPECT_FLOAT_EQ(m[0], 604.0f / 595.0f);
    EXPECT_FLOAT_EQ(m[3], 851.0f / 842.0f);
    EXPECT_EQ(m[4], 0.0f);
    EXPECT_EQ(m[5], 0.0f);
}

TEST(RasterExports, InitRasterMarksTheFirstByteOfEveryPixel)
{
    Engine engine{};
    // Sixteen bytes hold four pixels of four bytes. Only three are marked, so a write beyond the
    // width would show in the last four.
    std::array<uint8_t, 16> row{};
    uint8_t* line = row.data();
    engine.pixelWidth = 3;
    // The answer is the address just behind the last pixel, 3 * 4 = 12 bytes on, while the
    // caller's line pointer stays at the start.
    EXPECT_EQ(RIP_InitRaster(&engine, &line), row.data() + 12);
    EXPECT_EQ(line, row.data());
    const std::array<uint8_t, 16> want = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(row, want);

    // With no pixels nothing is written and the answer is the start of the line.
    engine.pixelWidth = 0;
    row.fill(0);
    EXPECT_EQ(RIP_InitRaster(&engine, &line), row.data());
    EXPECT_EQ(row, (std::array<uint8_t, 16>{}));
}

// A walk that stopped only at a null link would hang on the two-entry ring, so returning at all is
// part of the check.
TEST(RasterExports, GetFeaturesWalksAnyListToItsEnd)
{
    EXPECT_EQ(RIP_GetFeatures(nullptr, nullptr), 0);
    EXPECT_EQ(RIP_GetConfirmation(nullptr, nullptr), 0);
    PageDeviceRequest a{}, b{};
    a.next = &b;
    b.next = &a;  // a list that loops still ends
    EXPECT_EQ(RIP_GetFeatures(nullptr, &a), 0);
}

}  // namespace
