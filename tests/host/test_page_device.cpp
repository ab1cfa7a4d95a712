// Page-device negotiation: the accept and reject rules of the keys, the page
// geometry worked by hand for each margin mode, centring and orientation, and
// the Engine after a set.
#include "host/page_device.h"
#include "host/page_geometry.h"
#include "host/param_exchange.h"
#include "page_setup_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace setupfakes;

// A printer with distinct margins so that a swap shows: printable area
// 8000 x 11000 (1/720 inch), margins left 40, top 30, right 50, bottom 60,
// so the limits are LX = 8090 and LY = 11090.
EngineTable GeometryTable()
{
    EngineTable t;
    t.resolutionX = 720;
    t.resolutionY = 720;
    t.mediaWidth = 842;
    t.mediaHeight = 1191;
    t.bandHeight = 64;
    t.inputTrays = 2;
    t.outputBins = 1;
    t.type = 2;
    t.colorModel = 3;
    t.bitsPerColor = 8;
    t.minMediaWidth = 252;
    t.minMediaHeight = 360;
    // The printable area and the margins add up to the limits: 8000 + 40 + 50 = 8090 across and
    // 11000 + 30 + 60 = 11090 along.
    t.printableWidth = 8000;
    t.printableHeight = 11000;
    t.horizontalOffsetMode = 0;
    t.leftMargin = 40;
    t.topMargin = 30;
    t.rightMargin = 50;
    t.bottomMargin = 60;
    return t;
}

class PageDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.table = GeometryTable();
        engine.type = 2;
        engine.colorModel = 3;
        engine.bitsPerColor = 8;
        engine.resolutionX = 720;
        engine.resolutionY = 720;
        // The engine only points at the record, so the signature written during a set can be read
        // from the fixture's oca.
        engine.oca = &oca;
        strings.strings[{5000, 2}] = "Lumo";
        // This slot is reached without an exchange argument and outlasts a test, so it is cleared
        // for each one.
        SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, 0);
    }

    // Mode 0 is an inquiry, which fills the accepted flags. Mode 1 is a set that also works out
    // the page geometry, and mode 2 a set that leaves PageSize unexamined. The flags read 1 for
    // accepted, 0 for rejected and -1 for a request that was left alone.
    void Negotiate(Requests& r, int32_t mode, int32_t acceptAll = 0)
    {
        SetPageDevice(context, state, &engine, r.list(), mode, acceptAll, &ex.exchange);
    }

    // A set with a page size, a resolution and a colour model.
    void SetPage(float w, float h, float rx = 720, float ry = 720, int32_t orientation = 0)
    {
        Requests r;
        r.Pair("PageSize", w, h);
        r.Pair("HWResolution", rx, ry);
        r.Name("ProcessColorModel", "DeviceCMYK");
        r.Int("Orientation", orientation);
        Negotiate(r, 1);
    }

    Store store;
    Strings strings;
    Profiles profiles;
    // Built from the three fakes above it, so it has to stay below them: members are initialised
    // in the order of their declaration.
    PageSetupContext context{store, strings, profiles, 0};
    PageSetupState state;
    Exchange ex;
    OcaConfiguration oca{};
    Engine engine{};
};

TEST(PageDeviceKeys, EveryKeyIsFoundAtItsIndexAndOthersAreNot)
{
    // The strict comparison demands ascending byte order and rules out a name that appears twice.
    // The bound i + 1 keeps the second access inside the table.
    for (int i = 0; i + 1 < kPageDeviceKeyCount; ++i)
        EXPECT_LT(std::strcmp(PageDeviceKeyTable[i].name, PageDeviceKeyTable[i + 1].name), 0) << i;
    for (int i = 0; i < kPageDeviceKeyCount; ++i)
        EXPECT_EQ(FindPageDeviceKey(PageDeviceKeyTable[i].name, 0, kPageDeviceKeyCount - 1), i);
    // The names miss by case, by one letter too few or too many, or by not being in the table at
    // all; a comparison of prefixes would accept some of them.
    for (const char* name : {"", "pagesize", "PageSiz", "PageSizes", "ZZZ", "_", "AAA"})
        EXPECT_EQ(FindPageDeviceKey(name, 0, kPageDeviceKeyCount - 1), -1) << name;
    // No key has slot 13, and every slot is used once.
    std::array<int, kPageDeviceSlots> uses{};
    for (const PageDeviceKey& k : PageDeviceKeyTable) ++uses[static_cast<std::size_t>(k.slot)];
    for (int slot = 1; slot < kPageDeviceSlots; ++slot)
        EXPECT_EQ(uses[static_cast<std::size_t>(slot)], slot == 13 ? 0 : 1);
}

TEST_F(PageDeviceTest, ResolutionsAcceptedAndRejected)
{
    struct Case {
        float x, y;
        bool accepted;
    };
    // Dividing 720 evenly is not the rule: 36 divides it and is rejected, while 35 does not and is
    // accepted. Each axis counts by itself, since 1440 is refused on either one even when the
    // other is 720.
    const Case cases[] = {
        {720, 720, true}, {360, 720, true}, {720, 360, true}, {360, 360, true},   {2, 2, true},      {35, 35, true},
        {1, 1, false},    {36, 36, false},  {10, 20, false},  {1440, 720, false}, {300, 300, false}, {720, 1440, false},
    };
    for (const Case& c : cases) {
        Requests r;
        // The references are read after further requests have been added, so Requests must not
        // move its earlier entries.
        PageDeviceRequest& orientation = r.Int("Orientation", 0);
        PageDeviceRequest& size = r.Pair("PageSize", 595, 842);
        PageDeviceRequest& res = r.Pair("HWResolution", c.x, c.y);
        PageDeviceRequest& model = r.Name("ProcessColorModel", "DeviceCMYK");
        Negotiate(r, 0);
        // The four requests stand or fall together: one bad resolution also turns down the
        // orientation, the page size and the colour model.
        const int16_t want = c.accepted ? 1 : 0;
        EXPECT_EQ(res.accepted, want) << c.x << " x " << c.y;
        EXPECT_EQ(orientation.accepted, want) << c.x << " x " << c.y;
        EXPECT_EQ(size.accepted, want) << c.x << " x " << c.y;
        // A rejected resolution leaves the colour model unexamined except for
        // the rejection of the whole group.
        EXPECT_EQ(model.accepted, want) << c.x << " x " << c.y;
    }
}

TEST_F(PageDeviceTest, ASetStoresOnlyAcceptedResolutions)
{
    Requests good;
    good.Pair("HWResolution", 360, 720);
    Negotiate(good, 2);
    EXPECT_EQ(engine.resolutionX, 360.0f);
    EXPECT_EQ(engine.resolutionY, 720.0f);

    // The refused pair must leave both axes alone; 360 surviving shows that no half of it was
    // stored.
    Requests bad;
    bad.Pair("HWResolution", 1440, 720);
    Negotiate(bad, 2);
    EXPECT_EQ(engine.resolutionX, 360.0f);
    EXPECT_EQ(engine.resolutionY, 720.0f);
}

TEST_F(PageDeviceTest, ColourModelsAcceptedAndRejected)
{
    struct Case {
        const char* name;  // null: a null value
        int16_t type;
        int32_t model;  // -1: rejected
    };
    const Case cases[] = {
        {"DeviceGray", kPdName, 0}, {"DeviceRGB", kPdName, 2}, {"DeviceCMYK", kPdName, 3}, {"DeviceCMY", kPdName, -1},
        {"deviceRGB", kPdName, -1}, {"DeviceN", kPdName, -1},  {nullptr, kPdNull, -1},     {nullptr, kPdName, -1},
    };
    for (const Case& c : cases) {
        // Put back for each row, so that a rejected model can be recognised by the 3 that remains.
        engine.colorModel = 3;
        Requests r;
        PageDeviceRequest& size = r.Pair("PageSize", 595, 842);
        PageDeviceRequest& q = r.Add("ProcessColorModel", c.type);
        q.value.text = c.name != nullptr ? const_cast<char*>(c.name) : nullptr;
        Negotiate(r, 2);
        const bool accepted = c.model >= 0;
        EXPECT_EQ(q.accepted, accepted ? 1 : 0) << (c.name ? c.name : "null");
        // A set in mode 2 does not look at the page size, which leaves its flag at -1. A rejected
        // colour model still turns it to 0, because the rejection covers the whole group.
        EXPECT_EQ(size.accepted, accepted ? -1 : 0) << (c.name ? c.name : "null");
        EXPECT_EQ(engine.colorModel, accepted ? c.model : 3) << (c.name ? c.name : "null");
    }
}

TEST_F(PageDeviceTest, PageSizesAcceptedAndRejected)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int16_t type;
        float w, h;
        int16_t inquiry;  // accepted flag after an inquiry
        int16_t set;      // after a set with geometry
    };
    // An inquiry is more lenient than a set: 2000 x 3000 passes as a question and fails once its
    // geometry is worked out. The row that is no pair carries good numbers, so only its type can
    // cause the rejection.
    const Case cases[] = {
        {"A4", kPdPair, 595, 842, 1, -1},
        {"smaller than the smallest sheet", kPdPair, 100, 100, 1, -1},
        // Centred on the largest sheet, its margins leave no pixel.
        {"larger than the largest sheet", kPdPair, 2000, 3000, 1, 0},
        {"not a pair", kPdInteger, 595, 842, 0, 0},
        {"null", kPdNull, 0, 0, 0, 0},
        {"not finite", kPdPair, nan, 842, 0, 0},
    };
    for (const Case& c : cases) {
        for (const int32_t mode : {0, 1}) {
            Requests r;
            PageDeviceRequest& q = r.Add("PageSize", c.type);
            q.value.real = c.w;
            q.second = c.h;
            Negotiate(r, mode);
            EXPECT_EQ(q.accepted, mode == 0 ? c.inquiry : c.set) << c.what << " mode " << mode;
        }
    }
}

TEST_F(PageDeviceTest, MarginsLargerThanThePageAreRejected)
{
    // The margins take 12000 dots together, and A4 at 720 dpi is only 5950 wide, so no pixel is
    // left. The refusal must come before anything is written, to the Engine or to the host's page
    // size.
    store.table.leftMargin = 6000;
    store.table.rightMargin = 6000;
    engine.pixelWidth = 123;
    engine.pixelHeight = 456;
    const HostPageSize before = ex.pageSize;
    Requests r;
    PageDeviceRequest& size = r.Pair("PageSize", 595, 842);
    Negotiate(r, 1);
    EXPECT_EQ(size.accepted, 0);
    EXPECT_EQ(engine.pixelWidth, 123);
    EXPECT_EQ(engine.pixelHeight, 456);
    EXPECT_EQ(std::memcmp(&before, &ex.pageSize, sizeof before), 0);
}

// MarginMode: 0 and the negative values take the table margins, 1 to 3 print
// without margins on a paper larger by 0, 9 or 15 points.
TEST_F(PageDeviceTest, GeometryOfEachMarginMode)
{
    struct Case {
        int32_t param12;
        int32_t hostMode;
        float paperW, paperL;  // HostPageSize
        float mediaW, mediaH;  // Engine
        int32_t pixelW, pixelH;
        int32_t left, top;
    };
    // A4 at 720 dpi: 5950 x 8420 dots. Table margins: left 40 + right 50,
    // top 30 + bottom 90 (a sheet slot replaces the bottom margin).
    const Case cases[] = {
        {0, 0, 842, 1191, 595, 842, 5860, 8300, 40, 30}, {255, -1, 842, 1191, 595, 842, 5860, 8300, 40, 30},
        {1, 1, 595, 842, 595, 842, 5950, 8420, 0, 0},    {2, 2, 604, 851, 604, 851, 6040, 8510, 0, 0},
        {3, 3, 610, 857, 610, 857, 6100, 8570, 0, 0},    {4, 4, 595, 842, 595, 842, 5950, 8420, 0, 0},
    };
    for (const Case& c : cases) {
        // A new exchange for each row, so that the page size of the row before cannot satisfy the
        // checks.
        Exchange fresh;
        store.params[12] = c.param12;
        SetPageDevice(context, state, &engine, nullptr, 1, 0, &fresh.exchange);  // nothing without a PageSize
        EXPECT_EQ(fresh.pageSize.marginMode, 0);
        Requests r;
        r.Pair("PageSize", 595, 842);
        SetPageDevice(context, state, &engine, r.list(), 1, 0, &fresh.exchange);
        const std::string name = "MarginMode " + std::to_string(c.param12);
        EXPECT_EQ(fresh.pageSize.marginMode, c.hostMode) << name;
        EXPECT_EQ(fresh.pageSize.paperWidth, c.paperW) << name;
        EXPECT_EQ(fresh.pageSize.paperLength, c.paperL) << name;
        // The requested size is checked only for the modes without margins.
        if (c.hostMode > 0) {
            EXPECT_EQ(fresh.pageSize.width, 595.0f) << name;
            EXPECT_EQ(fresh.pageSize.length, 842.0f) << name;
        }
        EXPECT_EQ(engine.mediaWidth, c.mediaW) << name;
        EXPECT_EQ(engine.mediaHeight, c.mediaH) << name;
        EXPECT_EQ(engine.pixelWidth, c.pixelW) << name;
        EXPECT_EQ(engine.pixelHeight, c.pixelH) << name;
        EXPECT_EQ(engine.marginLeft, c.left) << name;
        EXPECT_EQ(engine.marginTop, c.top) << name;
    }
}

TEST_F(PageDeviceTest, RollPaperWithoutMarginsKeepsRoomAtTheTopUnlessPreviewing)
{
    // Parameter 12 is the margin mode and parameter 0 selects the roll. With the same margin mode
    // and parameter 0 not set, the test above gets a top margin of 0, so the 270 comes from the
    // roll alone, and a preview number takes it away again.
    store.params[12] = 2;
    store.params[0] = 1;
    SetPage(595, 842);
    EXPECT_EQ(engine.marginTop, 270);
    context.previewNumber = 3;
    SetPage(595, 842);
    EXPECT_EQ(engine.marginTop, 0);
}

// A3 on a printer whose printable width is 8090 dots at 720 dpi: 8420 dots
// wide, 330 too many. The offset mode places the printable width.
TEST_F(PageDeviceTest, WidePortraitPagesArePlacedByTheOffsetMode)
{
    struct Case {
        int32_t offsetMode;
        int32_t left;    // Engine margin left
        int32_t pixelW;  // 8420 - left - right margin
    };
    // The pixel width is what both margins leave. Centred: 8420 - 205 - 215 = 8000. Offset 100:
    // 8420 - 140 - 480 = 7800, since the offset is lost on both sides.
    const Case cases[] = {
        {0, 205, 8000},    // centred: 40 + 165 and 50 + 165
        {-1, 40, 8000},    // excess on the right: 40 and 330 + 50
        {100, 140, 7800},  // offset: 100 + 40 and 330 + 100 + 50
    };
    for (const Case& c : cases) {
        store.table.horizontalOffsetMode = c.offsetMode;
        SetPage(842, 1191);
        EXPECT_EQ(engine.marginLeft, c.left) << c.offsetMode;
        EXPECT_EQ(engine.pixelWidth, c.pixelW) << c.offsetMode;
        // 11910 dots high, 820 more than LY: bottom margin 820 + 60, top 30.
        EXPECT_EQ(engine.pixelHeight, 11910 - 30 - 880) << c.offsetMode;
    }
}

TEST_F(PageDeviceTest, GeometryAtOtherResolutionsScalesTheMargins)
{
    // 360 dpi: A4 is 2975 x 4210 dots; the margins (1/720 inch) halve.
    SetPage(595, 842, 360, 360);
    // Left and right, 90 at 720 dpi, become 45; top and bottom, 120, become 60. The row is 2930
    // pixels, rounded up to 2936, at 4 bytes each.
    EXPECT_EQ(engine.pixelWidth, 2975 - 45);
    EXPECT_EQ(engine.pixelHeight, 4210 - 60);
    EXPECT_EQ(engine.marginLeft, 20);
    EXPECT_EQ(engine.marginTop, 15);
    EXPECT_EQ(engine.byteWidth, 2936 * 4);
}

TEST_F(PageDeviceTest, OrientationOfTheMedia)
{
    struct Case {
        float w, h;
        int32_t orientation;
        float mediaW, mediaH;
        int32_t longEdge, leading;
    };
    // The media size stays as requested in every row; a turned page shows only in the two flags.
    // Orientations 1 and 3 give the same result.
    const Case cases[] = {
        {595, 842, 0, 595, 842, 0, 0},
        {700, 500, 0, 700, 500, 1, 1},  // landscape within the printable width (7000 <= 8090)
        {595, 842, 1, 595, 842, 1, 1},  // 8420 high > 8090, 5950 wide fits
        {595, 842, 3, 595, 842, 1, 1},
    };
    for (const Case& c : cases) {
        SetPage(c.w, c.h, 720, 720, c.orientation);
        const std::string name =
            std::to_string(c.w) + " x " + std::to_string(c.h) + " o" + std::to_string(c.orientation);
        EXPECT_EQ(engine.mediaWidth, c.mediaW) << name;
        EXPECT_EQ(engine.mediaHeight, c.mediaH) << name;
        EXPECT_EQ(engine.longEdgeScan, c.longEdge) << name;
        EXPECT_EQ(engine.originLeadingEdge, c.leading) << name;
    }
    // The landscape page: 7000 - 90 by 5000 - 120 dots.
    SetPage(700, 500);
    EXPECT_EQ(engine.pixelWidth, 6910);
    EXPECT_EQ(engine.pixelHeight, 4880);
}

TEST_F(PageDeviceTest, EngineAfterASet)
{
    // The two table values differ so that both directions of the toggle show: mirrored goes from 0
    // to 1, and invert from 1 to 0.
    store.table.mirrored = 0;
    store.table.invert = 1;
    store.signature = 0x020503;
    Requests r;
    r.Pair("PageSize", 595, 842);
    r.Pair("HWResolution", 720, 360);
    r.Name("ProcessColorModel", "DeviceGray");
    r.Int("MirrorPrint", 1, kPdBoolean);
    r.Int("NegativePrint", 1, kPdBoolean);
    r.Int("Duplex", 1, kPdBoolean);
    r.Int("Tumble", 0, kPdBoolean);
    r.Int("Collate", 1, kPdBoolean);
    r.Int("OutputPage", 1);
    Negotiate(r, 1);
    EXPECT_EQ(engine.resolutionX, 720.0f);
    EXPECT_EQ(engine.resolutionY, 360.0f);
    EXPECT_EQ(engine.colorModel, 0);
    EXPECT_EQ(engine.mediaWidth, 595.0f);
    EXPECT_EQ(engine.mediaHeight, 842.0f);
    // 5950 - 90 wide; 4210 - 120 / 2 high; one byte a grey pixel.
    EXPECT_EQ(engine.pixelWidth, 5860);
    // The resolutions differ by axis, so the margins scale by axis: the left one stays 40 at 720
    // dpi, while the top one is halved to 15 at 360.
    EXPECT_EQ(engine.pixelHeight, 4150);
    EXPECT_EQ(engine.byteWidth, 5864);
    EXPECT_EQ(engine.marginLeft, 40);
    EXPECT_EQ(engine.marginTop, 15);
    EXPECT_EQ(engine.bandHeight, 64);
    EXPECT_EQ(engine.mirrored, 1);  // toggled for this page
    EXPECT_EQ(engine.invert, 0);    // toggled from 1; grey takes the table's
    EXPECT_EQ(oca.signature, 0x020503);
    // Duplex 1, Tumble 0 and Collate 1 have been stored as parameters 25 to 27.
    EXPECT_EQ(store.params[25], 1);
    EXPECT_EQ(store.params[26], 0);
    EXPECT_EQ(store.params[27], 1);
    int32_t outputPage = -1;
    GetExchangeSlot(VB_SLOT_OUTPUT_PAGE, &outputPage);
    EXPECT_EQ(outputPage, 1);
    // The trailer was rebuilt for the page.
    EXPECT_NE(std::strstr(ex.text.data(), "Model:Lumo"), nullptr);

    // The next page without toggles takes the table's bytes again.
    SetPage(595, 842);
    // The toggle starts from the table's value and not from the engine's last one; otherwise the 1
    // of the page before would remain.
    EXPECT_EQ(engine.mirrored, 0);
}

TEST_F(PageDeviceTest, AnInquiryWithOutputPageZeroStopsPrinting)
{
    // The slot is raised first, because SetUp leaves it at 0 and the change could not be seen. An
    // inquiry does write here, unlike its handling of the page geometry.
    SetExchangeSlot(VB_SLOT_OUTPUT_PAGE, 1);
    Requests r;
    PageDeviceRequest& q = r.Int("OutputPage", 0, kPdBoolean);
    Negotiate(r, 0);
    int32_t outputPage = -1;
    GetExchangeSlot(VB_SLOT_OUTPUT_PAGE, &outputPage);
    EXPECT_EQ(outputPage, 0);
    EXPECT_EQ(q.accepted, 1);
}

TEST_F(PageDeviceTest, SeparationsTrueInAnInquirySetsPacking)
{
    Requests r;
    PageDeviceRequest& q = r.Int("Separations", 1, kPdBoolean);
    Negotiate(r, 0);
    // The packing changes even though the request itself is refused for this engine type. The same
    // list is then sent again, and the new answer overwrites the old flag.
    EXPECT_EQ(engine.packing, 2);
    EXPECT_EQ(q.accepted, 0);  // only an engine of type 1 separates
    engine.type = 1;
    Negotiate(r, 0);
    EXPECT_EQ(q.accepted, 1);
}

TEST_F(PageDeviceTest, OtherKeysAcceptedRejectedOrLeftAlone)
{
    store.mediaIndexOf["P102"] = 1;
    struct Result {
        PageDeviceRequest* q;
        int16_t accepted;
        const char* what;
    };
    Requests r;
    // Braced lists are evaluated from left to right, so the requests are added in the order of the
    // rows. The table has 2 input trays, which makes 0 and 1 valid, and 1 output bin, which leaves
    // only bin 0.
    const Result results[] = {
        {&r.Int("ManualFeed", 1, kPdBoolean), -1, "ManualFeed is not examined"},
        {&r.Int("AdvanceMedia", 1), -1, "AdvanceMedia is not examined"},
        {&r.Int("NoSuchKey", 1), -1, "unknown key"},
        {&r.Name("MediaColor", "white"), 1, "MediaColor white"},
        {&r.Add("MediaWeight", kPdNull), 1, "MediaWeight null"},
        {&r.Name("MediaType", "P102"), 1, "MediaType found"},
        {&r.Name("OutputType", ""), 1, "OutputType empty"},
        {&r.Int("NumCopies", -2), -1, "NumCopies negative"},
        {&r.Name("OutputDevice", "Screen"), -1, "OutputDevice other name"},
        {&r.Dict("InputAttributes", {{"0", "x"}, {"1", "y"}, {"Priority", "z"}}), 1, "trays 0 and 1"},
        {&r.Dict("OutputAttributes", {{"1", "x"}}), 0, "bin 1 of 1"},
        {&r.Pair("Orientation", 1, 1), 0, "Orientation not an integer"},
        {&r.Int("Margins", 3), 0, "Margins not a pair"},
        {&r.Name("OutputPage", "yes"), 0, "OutputPage not a number"},
        {&r.Name("Duplex", "true"), 0, "Duplex not a boolean"},
        {&r.Add("Separations", kPdNull), 0, "Separations null"},
        {&r.Int("_outSlot", 7), 1, "_outSlot"},
    };
    Negotiate(r, 2);
    for (const Result& c : results) EXPECT_EQ(c.q->accepted, c.accepted) << c.what;
    // P102 was found at index 1, and that index is what gets stored. The store was asked for this
    // one name, so neither the empty OutputType nor the other names led to a lookup.
    EXPECT_EQ(store.params[1], 1);
    EXPECT_EQ(store.mediaAsked, std::vector<std::string>{"P102"});
}

// A set with Margins alone writes the pair, truncated toward zero and held to
// the int range, into the Engine; a pair with a value that is not finite is
// refused and leaves the Engine alone.
TEST_F(PageDeviceTest, MarginsPairIsTruncatedIntoTheEngine)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kUntouched = 555;
    struct Case {
        float x, y;
        int16_t accepted;
        int32_t left, top;
    };
    // Truncation toward zero turns -3.7 into -3, where rounding down would give -4. 3e9 lies
    // beyond the int32_t range, and converting it directly is undefined in C++, so it must be held
    // to the limit first. One value that is not finite refuses the pair, including a good 7.9
    // beside it.
    const Case cases[] = {
        {12.9f, -3.7f, 1, 12, -3},
        {3e9f, -3e9f, 1, kMax, kMin},
        {kNaN, 7.9f, 0, kUntouched, kUntouched},
        {1.0f, kNaN, 0, kUntouched, kUntouched},
        {kInf, -kInf, 0, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        // Both margins get a value that no accepted row produces, so a half-written pair would be
        // noticed.
        engine.marginLeft = engine.marginTop = kUntouched;
        Requests r;
        PageDeviceRequest& q = r.Pair("Margins", c.x, c.y);
        Negotiate(r, 1);
        EXPECT_EQ(q.accepted, c.accepted) << c.x << " " << c.y;
        EXPECT_EQ(engine.marginLeft, c.left) << c.x;
        EXPECT_EQ(engine.marginTop, c.top) << c.y;
    }
}

TEST_F(PageDeviceTest, MediaRequestsInAnAcceptAllInquiry)
{
    Requests r;
    PageDeviceRequest& colour = r.Name("MediaColor", "Blue");
    PageDeviceRequest& weight = r.Int("MediaWeight", 80);
    PageDeviceRequest& type = r.Name("MediaType", "X999");
    // With acceptAll set, the media requests pass without asking the store. The second call sends
    // the same list without it: blue, a weight of 80 and an unknown type are then refused, after a
    // single lookup for X999.
    Negotiate(r, 0, 1);
    EXPECT_EQ(colour.accepted, 1);
    EXPECT_EQ(weight.accepted, 1);
    EXPECT_EQ(type.accepted, 1);
    EXPECT_TRUE(store.mediaAsked.empty());
    Negotiate(r, 0, 0);
    EXPECT_EQ(colour.accepted, 0);
    EXPECT_EQ(weight.accepted, 0);
    EXPECT_EQ(type.accepted, 0);
    EXPECT_EQ(store.mediaAsked, std::vector<std::string>{"X999"});
}

// Null entries are kept as "(null)" so that the position of each name can be compared. A null list
// and a list of count 0 both give an empty result, which is why the removal test looks at the
// pointer itself.
std::vector<std::string> NamesOf(const SeparationList* list)
{
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int32_t i = 0; i < list->count; ++i) out.emplace_back(list->names[i] != nullptr ? list->names[i] : "(null)");
    return out;
}

TEST_F(PageDeviceTest, SeparationNamesAndTheirOrder)
{
    // SetUp chooses engine type 2; separations are accepted only for type 1.
    engine.type = 1;
    Requests r;
    PageDeviceRequest& names = r.Names("SeparationColorNames", {"Cyan", "Black"});
    // The order is sent as Black, Cyan but comes back by colorant: Cyan at position 0 and Black at
    // position 3 of the four CMYK places.
    PageDeviceRequest& order = r.Names("SeparationOrder", {"Black", "Cyan"});
    Negotiate(r, 2);
    EXPECT_EQ(names.accepted, 1);
    EXPECT_EQ(order.accepted, 1);
    EXPECT_EQ(NamesOf(engine.separationNames), (std::vector<std::string>{"Cyan", "Black"}));
    // The order is laid out by the model's colorants, missing ones null.
    EXPECT_EQ(NamesOf(engine.separationOrder), (std::vector<std::string>{"Cyan", "(null)", "(null)", "Black"}));

    // A name that is no colorant of CMYK is rejected.
    Requests bad;
    PageDeviceRequest& red = bad.Names("SeparationColorNames", {"Red"});
    PageDeviceRequest& badOrder = bad.Names("SeparationOrder", {"Orange"});
    Negotiate(bad, 2);
    EXPECT_EQ(red.accepted, 0);
    EXPECT_EQ(badOrder.accepted, 0);
    // The refused names do not replace the list of the earlier set.
    EXPECT_EQ(NamesOf(engine.separationNames), (std::vector<std::string>{"Cyan", "Black"}));

    // An empty list removes the record.
    Requests none;
    none.Names("SeparationColorNames", {});
    Negotiate(none, 2);
    EXPECT_EQ(engine.separationNames, nullptr);
}

TEST_F(PageDeviceTest, ARearrangedOrderGetsTheRoomItNeeds)
{
    // Colour model 5 takes any names; the order of one name becomes an entry
    // per colorant name of the call, more than the order had.
    engine.colorModel = 5;
    // Six colorant names and an order of one: Spot4 lands at position 3, so the record needs six
    // entries. Room for the single name sent would be too small.
    Requests r;
    r.Names("SeparationColorNames", {"Spot1", "Spot2", "Spot3", "Spot4", "Spot5", "Spot6"});
    PageDeviceRequest& order = r.Names("SeparationOrder", {"Spot4"});
    Negotiate(r, 2);
    EXPECT_EQ(order.accepted, 1);
    EXPECT_EQ(NamesOf(engine.separationOrder),
              (std::vector<std::string>{"(null)", "(null)", "(null)", "Spot4", "(null)", "(null)"}));

    // With Separations true the order is kept as sent.
    Requests kept;
    kept.Int("Separations", 1, kPdBoolean);
    kept.Names("SeparationOrder", {"Spot2", "Spot1"});
    Negotiate(kept, 2);
    EXPECT_EQ(NamesOf(engine.separationOrder), (std::vector<std::string>{"Spot2", "Spot1"}));
}

TEST_F(PageDeviceTest, ListsThatLoopEndAndNullKeysAreSkipped)
{
    Requests r;
    PageDeviceRequest& page = r.Int("OutputPage", 1);
    PageDeviceRequest& nameless = r.Add("", kPdInteger);
    // Without a guard the walk would go round between the two requests forever, so the return of
    // Negotiate is itself part of the test. The request with the empty key keeps its -1.
    nameless.next = &page;  // the list loops back
    Negotiate(r, 0);
    EXPECT_EQ(page.accepted, 1);
    EXPECT_EQ(nameless.accepted, -1);
}

TEST_F(PageDeviceTest, PostRenderingMediaTypeEntriesSelectTheMedia)
{
    store.mediaIndexOf["G301"] = 3;
    Requests r;
    // The media type sits inside a dictionary here, yet it ends in parameter 1, the same place a
    // plain MediaType request uses. Only the matching entry has its flag raised.
    PageDeviceRequest& details = r.Dict("PostRenderingEnhanceDetails", {{"MediaType", "G301"}, {"Other", "x"}});
    Negotiate(r, 2);
    EXPECT_EQ(details.accepted, 1);
    EXPECT_EQ(details.value.first->accepted, 1);
    EXPECT_EQ(details.value.first->next->accepted, 0);  // the host gave 0 to entries
    EXPECT_EQ(store.params[1], 3);
}

TEST(PageByteWidth, RowBytesByDepthAndModel)
{
    struct Case {
        int32_t bits, width, model, bytes;
    };
    // At 8 bits the width is rounded up to 8 pixels with at least 32, then multiplied by the bytes
    // of a pixel: 3 pixels give 32 in grey and 32 * 4 = 128 for model 2. At 1 and 2 bits the row
    // is rounded up to 4 bytes, with no such minimum: 33 bits need 5 bytes and take 8, and 100
    // pixels of 2 bits need 25 and take 28.
    const Case cases[] = {
        {8, 5860, 3, 5864 * 4}, {8, 5860, 0, 5864}, {8, 3, 0, 32},   {8, 3, 2, 128},
        {1, 10, 0, 4},          {1, 33, 0, 8},      {2, 100, 4, 28}, {8, 0, 0, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageByteWidth(c.bits, c.width, c.model), c.bytes) << c.bits << " " << c.width << " " << c.model;
}

}  // namespace
