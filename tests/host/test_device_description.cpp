// The device description, the Engine filled from the engine table, and the
// exchange slots.
#include "host/device_description.h"
#include "host/param_exchange.h"
#include "module_fakes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace fakes;

TEST(DeviceDescription, ByteWidthRoundsRowsAsTheHostWritesThem)
{
    struct Case {
        int32_t bits, width, model, bytes;
    };
    // At 8 bits the width is first rounded up to a multiple of 8: 1001 becomes 1008, while 1000
    // stays. Models 2 and 3 take four bytes per pixel there and model 0 takes one. Width 0 gives
    // 0, and a negative width or a result too large gives -1.
    const Case cases[] = {
        {8, 1001, 3, 4032},                                              // 1008 pixels x 4 bytes
        {8, 1001, 0, 1008}, {8, 1000, 2, 4000}, {1, 10, 0, 4},           // at least one 32-bit word
        {1, 33, 0, 8},      {2, 100, 0, 28},                             // 200 bits -> 7 words
        {8, 0, 3, 0},       {8, -1, 0, -1},     {8, 0x7FFFFFF0, 3, -1},  // does not fit a 32-bit count
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeByteWidth(c.bits, c.width, c.model), c.bytes)
            << c.bits << " bits, width " << c.width << ", model " << c.model;
}

class DeviceDescriptionTest : public ::testing::Test {
protected:
    // Reads the store and the locator anew on each call, so a test changes the fake data first and
    // then calls this, several times if needed.
    int Fill() { return InitDeviceDescription(&d, 0, store, locator, records, state); }

    // Must stay ahead of the two fakes, which are built from it: members are initialised in the
    // order of their declaration.
    Log log;
    FakeStore store{log};
    FakeLocator locator{log};
    ExchangeRecords records;
    DeviceDescriptionState state;
    DeviceDescription d{};
};

TEST_F(DeviceDescriptionTest, EngineComesFromTheEngineTable)
{
    store.table = SmallEngineTable(1001, 3);
    store.table.marginLeft = 12;
    store.table.trayCode = 5;
    store.table.engineValue = -2;
    store.table.packing = 1;
    ASSERT_EQ(Fill(), 0);
    const Engine& e = d.engine;
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.colorModel, 3);
    EXPECT_EQ(e.bitsPerColor, 8);
    // 1001 pixels round up to 1008, at four bytes each.
    EXPECT_EQ(e.byteWidth, 4032);
    EXPECT_EQ(e.bandHeight, 16);  // type 2 takes the table's band height
    EXPECT_FLOAT_EQ(e.resolutionX, 720.0f);
    EXPECT_FLOAT_EQ(e.mediaHeight, 842.0f);
    EXPECT_EQ(e.pixelWidth, 1001);
    EXPECT_EQ(e.pixelHeight, 100);
    EXPECT_EQ(e.marginLeft, 12);
    EXPECT_EQ(e.inputTrays, 2);
    EXPECT_EQ(e.trayCode, 5);
    EXPECT_EQ(e.engineValue, -2);
    EXPECT_EQ(e.packed, 1);
    EXPECT_EQ(e.copiesSwitch, 0);
    EXPECT_EQ(e.separationNames, nullptr);
    ASSERT_NE(e.oca, nullptr);
    EXPECT_EQ(e.oca->signature, 0);
}

TEST_F(DeviceDescriptionTest, BandHeightIsThePageForTypesZeroAndThree)
{
    // The table's own band height of 16 is passed over and the pixel height of 100 is taken.
    for (const int8_t type : {int8_t{0}, int8_t{3}}) {
        store.table.type = type;
        ASSERT_EQ(Fill(), 0);
        EXPECT_EQ(d.engine.bandHeight, 100) << int{type};
    }
}

TEST_F(DeviceDescriptionTest, ColourModelOneGetsItsFiveWords)
{
    store.table.colorModel = 1;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(std::vector<int32_t>(d.engine.model1Words, d.engine.model1Words + 5),
              (std::vector<int32_t>{40, 6, 6, 6, 6}));
    // Another depth for that model is refused rather than left half-filled.
    store.table.bitsPerColor = 4;
    // The first call has already filled d, so the return code is what tells a caller not to use
    // it.
    EXPECT_EQ(Fill(), kErrDataMissing);
}

TEST_F(DeviceDescriptionTest, NamesKeysCallbacksAndExchange)
{
    ASSERT_EQ(Fill(), 0);
    EXPECT_STREQ(d.deviceKind, "Printer");
    EXPECT_STREQ(d.modelName, "Model One");
    EXPECT_STREQ(d.secondName, "Second");
    int keys = 0;
    while (d.supportedKeys[keys] != nullptr) ++keys;
    // The list has no count and ends at a null pointer, so the keys sit at indexes 0 to 20.
    EXPECT_EQ(keys, 21);
    EXPECT_STREQ(d.supportedKeys[0], "Collate");
    EXPECT_STREQ(d.supportedKeys[9], "OutputPage");
    EXPECT_STREQ(d.supportedKeys[20], "_outSlot");

    EXPECT_EQ(d.callbacks.renderMain, &RIP_RenderMain);
    EXPECT_EQ(d.callbacks.endPage, &RIP_EndPage);
    EXPECT_NE(d.callbacks.hook0, nullptr);
    EXPECT_EQ(d.callbacks.slot8, nullptr);  // left as the host gave it

    // The description borrows this record from records, which therefore has to outlive it.
    ASSERT_EQ(d.exchange, records.exchange());
    EXPECT_EQ(d.exchange->version, 2);
    EXPECT_FLOAT_EQ(d.exchange->pageSize->paperWidth, 842.0f);
    EXPECT_FLOAT_EQ(d.exchange->pageSize->paperLength, 1191.0f);
    EXPECT_EQ(d.exchange->pageSize->marginMode, 0);
    ASSERT_NE(d.exchange->trailer->text, nullptr);
    // Starts at -1 so that the 0 below is known to come from Get.
    int32_t outputPage = -1;
    ASSERT_EQ(d.exchange->Get(VB_SLOT_OUTPUT_PAGE, &outputPage), 0);
    EXPECT_EQ(outputPage, 0);  // bands are ignored until the host sets OutputPage
}

TEST_F(DeviceDescriptionTest, HostSlotEightIsKept)
{
    int marker = 0;
    // Set before the call, since the question is whether filling the other callbacks overwrites
    // it.
    d.callbacks.slot8 = &marker;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(d.callbacks.slot8, &marker);
}

TEST_F(DeviceDescriptionTest, MissingDataAnswersItsCode)
{
    struct Case {
        int table;
        unsigned k;
        int answer;
    };
    // Which code comes back depends on the string that is missing: strings 1 and 3 of table 5000
    // give -1, string 4 of table 5001 gives -11002.
    const Case cases[] = {{5000, 1, -1}, {5000, 3, -1}, {5001, 4, -11002}};
    for (const Case& c : cases) {
        // A new locator and a zeroed description for each case keep one missing string from
        // affecting the next. The null exchange shows that a failed call has not attached the
        // records.
        FakeLocator missing(log);
        missing.strings.erase({c.table, c.k});
        DeviceDescription fresh{};
        EXPECT_EQ(InitDeviceDescription(&fresh, 0, store, missing, records, state), c.answer) << c.table << "/" << c.k;
        EXPECT_EQ(fresh.exchange, nullptr);
    }
    store.haveTable = false;
    EXPECT_EQ(Fill(), kErrDataMissing);
}

TEST_F(DeviceDescriptionTest, LongModelNameIsCutToItsBuffer)
{
    locator.strings[{5000, 1}] = std::string(400, 'M');
    ASSERT_EQ(Fill(), 0);
    // 259 characters and the terminator fill 260 bytes.
    EXPECT_EQ(std::strlen(d.modelName), 259u);
}

// The slots are reached through free functions, and building an ExchangeRecords resets them. Valid
// indexes are 0 to 255.
TEST(ExchangeSlots, SlotRange)
{
    ExchangeRecords records;
    EXPECT_EQ(SetExchangeSlot(255, 7), 0);
    int32_t value = 0;
    EXPECT_EQ(GetExchangeSlot(255, &value), 0);
    EXPECT_EQ(value, 7);

    // A value no slot holds, so a failed read that wrote anything would show.
    value = 42;
    EXPECT_EQ(GetExchangeSlot(256, &value), -1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(SetExchangeSlot(256, 1), -1);
    // As an unsigned index -1 becomes 4294967295, so one upper limit check covers it too.
    EXPECT_EQ(SetExchangeSlot(static_cast<uint32_t>(-1), 1), -1);
    EXPECT_EQ(GetExchangeSlot(static_cast<uint32_t>(-1), &value), -1);
    EXPECT_EQ(value, 42);

    ExchangeRecords again;  // a new start clears the slots
    EXPECT_EQ(GetExchangeSlot(255, &value), 0);
    EXPECT_EQ(value, 0);
}

}  // namespace
