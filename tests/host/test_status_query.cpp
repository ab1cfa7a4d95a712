// Status replies of both forms parsed into the status and ink records, the
// live query around the status channel and the status callback.
#include "host/status_query.h"

#include "module_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;

// Feeds reply bytes straight to a parser that has no channel to query. Replies change the records
// inside the parser, and the tests read them back as copies through Status() and Ink().
struct StatusFixture : ::testing::Test {
    StatusFixture()
    {
        // Messages are looked up by error code, with number 8 used when there is no error: code
        // 0x1A finds entry 26. Other codes find no text here.
        locator.strings[{kErrorMessageTable, 8}] = "Ready";
        locator.strings[{kErrorMessageTable, 5}] = "Ink low";
        locator.strings[{kErrorMessageTable, 26}] = "Paper jam";
    }
    PrinterStatus Status()
    {
        PrinterStatus s{};
        // Either record may be asked for alone by passing null for the other.
        parser.GetStoredStatus(&s, nullptr);
        return s;
    }
    InkInfo Ink()
    {
        InkInfo k{};
        parser.GetStoredStatus(nullptr, &k);
        return k;
    }
    // A state the replies must visibly change or keep.
    void Preset()
    {
        // No reply in these tests sets status 9 or error 7, so finding them afterwards means the
        // field was left alone.
        parser.SetStatusField(kStatusPrinter, 9, nullptr);
        parser.SetStatusField(kStatusError, 7, nullptr);
        parser.SetStatusField(kStatusMessage, 0, "old message");
    }

    // Declaration order matters: the store and the locator are built from log, and the parser from
    // both of them, so it has to come last.
    fakes::Log log;
    fakes::FakeStore store{log};
    fakes::FakeLocator locator{log};
    CBackEnd_Status parser{nullptr, store, &locator, nullptr};
};

// Builds a block reply with the fields in the order given. The order counts, because the parser
// applies them one after another.
Bytes Block(std::initializer_list<BlockReplyField> fields)
{
    const std::vector<BlockReplyField> list(fields);
    return WriteBlockReply(list);
}

// ---- Text replies ----------------------------------------------------------

const uint8_t kLevels[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A};
// Ink descriptions as long as the printer sends them (character 30 is read).
const std::string kInk1 = "1" + std::string(30, '-');
// The first character decides the ink mode: 5 gives mode 3, while the 1 above gives mode 1.
const std::string kInk5 = "5" + std::string(30, '-');

TEST_F(StatusFixture, TextReplies)
{
    // One character plus 29 fillers puts the B at index 30, the one that is read.
    const std::string ink30B = "1" + std::string(29, 'x') + "B";
    struct Case {
        const char* name;
        std::string reply;
        // A non-zero status answers 0 and drops the error, so status 20 with error 1A ends with
        // error 0. Status 00 answers the error code itself: 1A gives 26. A reply lacking a needed
        // field answers -1 and leaves status, error and message as they were.
        int answer;
        int32_t printerStatus;
        int32_t error;
        const char* message;
    };
    // ER is needed for status 00 only; the last row does without it. A reply that begins with
    // "@QRL" answers 0 and changes nothing, while one blank ahead of it is enough to have it
    // parsed. After 250 blanks only six characters of the reply fall within the first 256, too few
    // for the other fields.
    const Case cases[] = {
        {"status 20", WriteTextReply("20", 0x1A, kLevels, kInk1), 0, 2, 0, ""},
        {"status B0", WriteTextReply("B0", 0, kLevels, kInk1), 0, 11, 0, ""},
        {"status 00 with error 1A", WriteTextReply("00", 0x1A, kLevels, kInk5), 26, 0, 26, "Paper jam"},
        {"status 00 with error 00 takes message 8", WriteTextReply("00", 0, kLevels, kInk5), 0, 0, 0, "Ready"},
        {"error without a message", WriteTextReply("00", 0x33, kLevels, kInk5), 0x33, 0, 0x33, ""},
        {"pair 10 is not in the table: the status is the reply's length", WriteTextReply("10", 0, kLevels, kInk1), 0,
         66, 0, ""},
        {"status 30 after one leading byte", " @QRL STATUS CODE=" + WriteTextReply("30", 0, kLevels, kInk1), 0, 3, 0,
         ""},
        {"fields in any order", "INK:5;IQ:01020304050607;ER:05;ST:00;", 5, 0, 5, "Ink low"},
        {"no ST field", "No Printer Status", -1, 9, 7, "old message"},
        {"ST with too few characters behind it", "IQ:01020304050607;INK:1;ST:2", -1, 9, 7, "old message"},
        {"status 00 without ER", "ST:00;IQ:01020304050607;INK:1;", -1, 9, 7, "old message"},
        {"no IQ", "ST:20;ER:00;INK:1;", -1, 9, 7, "old message"},
        {"no INK", "ST:20;ER:00;IQ:01020304050607;", -1, 9, 7, "old message"},
        {"ignored reply", "@QRL STATUS CODE=" + WriteTextReply("30", 0, kLevels, kInk1), 0, 9, 7, "old message"},
        {"only the first 256 bytes count", std::string(250, ' ') + WriteTextReply("20", 0, kLevels, kInk1), -1, 9, 7,
         "old message"},
        {"INK with character 30", "ST:20;IQ:01020304050607;INK:" + ink30B, 0, 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser is shared by all rows, so each one needs a fresh start or it would see the
        // results of the row before.
        Preset();
        EXPECT_EQ(parser.ParseStatusReply(ReplyBytes(c.reply)), c.answer);
        const PrinterStatus s = Status();
        EXPECT_EQ(s.printerStatus, c.printerStatus);
        EXPECT_EQ(s.errorCode, c.error);
        EXPECT_STREQ(s.message, c.message);
    }
}

// Every pair of the status table, and its neighbours that are not in it.
TEST_F(StatusFixture, EveryStatusPair)
{
    struct Case {
        const char* pair;
        int32_t printerStatus;
    };
    // The status is the value of the pair's first hexadecimal digit, so B0 gives 11 and C0 gives
    // 12. The error 1A sent along must be dropped for each of them.
    const Case cases[] = {{"20", 2}, {"30", 3}, {"40", 4}, {"50", 5}, {"60", 6}, {"70", 7}, {"B0", 11}, {"C0", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        Preset();
        EXPECT_EQ(parser.ParseStatusReply(ReplyBytes(WriteTextReply(c.pair, 0x1A, kLevels, kInk1))), 0);
        EXPECT_EQ(Status().printerStatus, c.printerStatus);
        EXPECT_EQ(Status().errorCode, 0);
    }
    // 00 is the one pair in the table that lets the error through, both as the answer and in the
    // record.
    Preset();
    EXPECT_EQ(parser.ParseStatusReply(ReplyBytes(WriteTextReply("00", 0x05, kLevels, kInk5))), 5);
    EXPECT_EQ(Status().printerStatus, 0);
    EXPECT_EQ(Status().errorCode, 5);
    // Pairs outside the table take the reply's length as the status.
    for (const char* pair : {"80", "90", "A0", "D0", "C1"}) {
        SCOPED_TRACE(pair);
        // The reply is kept in a variable because its size is the expected status.
        const std::string reply = WriteTextReply(pair, 0, kLevels, kInk1);
        Preset();
        EXPECT_EQ(parser.ParseStatusReply(ReplyBytes(reply)), 0);
        EXPECT_EQ(Status().printerStatus, static_cast<int32_t>(reply.size()));
    }
}

TEST_F(StatusFixture, TextReplyInkFields)
{
    // A value the parser must replace, so that the 1 checked below cannot be left over.
    store.params[kParamInkKind] = 7;
    ASSERT_EQ(parser.ParseStatusReply(ReplyBytes(WriteTextReply("20", 0, kLevels, kInk1))), 0);
    InkInfo k = Ink();
    EXPECT_EQ(k.inkDataArrived, 1);
    EXPECT_EQ(k.inkCount, 8);
    EXPECT_EQ(k.inkMode, 1);  // "1": not '5'
    // The seven levels come in a fixed order that differs from the block reply's colour codes:
    // light magenta and light black stand ahead of light cyan. Distinct values make a swapped pair
    // show up.
    EXPECT_EQ(k.black, 0x01);
    EXPECT_EQ(k.cyan, 0x02);
    EXPECT_EQ(k.magenta, 0x03);
    EXPECT_EQ(k.yellow, 0x04);
    EXPECT_EQ(k.lightMagenta, 0x05);
    EXPECT_EQ(k.lightBlack, 0x06);
    EXPECT_EQ(k.lightCyan, 0x0A);
    // Seven values leave none for this eighth ink, although the count is 8.
    EXPECT_EQ(k.lightLightBlack, 0);
    EXPECT_EQ(store.params[kParamInkKind], 1);

    const std::string ink30B = "1" + std::string(29, 'x') + "B";
    // Takes the text behind "INK:" directly. The ink kind is 2 when character 30 is B, 1 for the
    // dashes used above and 0 when the text begins with 5.
    parser.ParseInkField(ink30B);
    EXPECT_EQ(store.params[kParamInkKind], 2);
    parser.ParseInkField("5");
    EXPECT_EQ(store.params[kParamInkKind], 0);
    EXPECT_EQ(Ink().inkMode, 3);
}

// The levels are stored before the missing INK field makes the reply fail. An answer of -1
// therefore means that the status is unchanged, not that the ink record is.
TEST_F(StatusFixture, IqValuesArriveEvenWhenInkIsMissing)
{
    Preset();
    EXPECT_EQ(parser.ParseStatusReply(ReplyBytes("ST:20;IQ:FF0000000000EE;")), -1);
    EXPECT_EQ(Ink().black, 0xFF);
    EXPECT_EQ(Ink().lightCyan, 0xEE);
    EXPECT_EQ(Status().printerStatus, 9);
}

TEST_F(StatusFixture, ShortIqTextReadsZerosBehindTheReply)
{
    // "IQ:" with three characters behind it passes; the digits beyond the
    // reply are the buffer's zero fill (no hexadecimal digit: 255 each).
    ASSERT_EQ(parser.ParseStatusReply(ReplyBytes("ST:20;INK:1;IQ:123")), 0);
    EXPECT_EQ(Ink().black, 0x12);
    // The digit 3 is followed by a zero byte that counts as 255: 48 + 255 = 303, which leaves 47
    // in eight bits.
    EXPECT_EQ(Ink().cyan, static_cast<uint8_t>(3 * 16 + 255));
}

// ---- Block replies ---------------------------------------------------------

TEST_F(StatusFixture, BlockReplies)
{
    // Byte 10 holds the length of the field area, which starts at byte 12. A field is an id, a
    // length and its data, so these two take 3 bytes each, and 6 becomes 5.
    Bytes overrun = Block({{kFieldPrinterStatus, {4}}, {kFieldError, {5}}});
    overrun[10] = static_cast<uint8_t>(overrun[10] - 1);  // the area ends inside field 2
    Bytes truncated = Block({{kFieldPrinterStatus, {3}}});
    truncated[10] = 5;  // two more bytes than given: they read as zeros
    Bytes oversized = Block({{kFieldPrinterStatus, {3}}});
    oversized[10] = 0xF5;  // 12 + 245 > 256
    struct Case {
        const char* name;
        Bytes reply;
        int answer;
        int32_t printerStatus;
        int32_t error;
        const char* message;
    };
    // A block reply clears the error and message before its fields are read, so even a refused one
    // ends with error 0 unless an error field was applied. Fields act in order: status 0 keeps an
    // error set before it, while status 3 clears it. Without a printer status field the answer is
    // -1, yet the fields already applied stay, as the overrunning reply shows with status 4.
    const Case cases[] = {
        {"status only", Block({{kFieldPrinterStatus, {4}}}), 0, 4, 0, ""},
        {"error then status 0 keeps the error", Block({{kFieldError, {5}}, {kFieldPrinterStatus, {0}}}), 0, 0, 5,
         "Ink low"},
        {"error then a non-zero status clears it", Block({{kFieldError, {5}}, {kFieldPrinterStatus, {3}}}), 0, 3, 0,
         ""},
        {"error 0 takes message 8", Block({{kFieldPrinterStatus, {0}}, {kFieldError, {0}}}), 0, 0, 0, "Ready"},
        {"unknown and empty fields are skipped", Block({{27, {1, 2}}, {99, {}}, {kFieldPrinterStatus, {6}}}), 0, 6, 0,
         ""},
        {"L = 2 is refused after clearing the error", Block({{99, {}}}), -1, 9, 0, ""},
        {"no field 1", Block({{kFieldError, {5}}, {kFieldByte13, {1}}}), -1, 9, 5, "Ink low"},
        {"a field overrunning the area is not applied", overrun, -1, 4, 0, ""},
        {"a truncated reply reads zeros", truncated, 0, 3, 0, ""},
        {"oversized", oversized, -1, 9, 0, ""},
        {"the bare prefix", Bytes(kBlockReplyPrefix.begin(), kBlockReplyPrefix.end()), -1, 9, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preset();
        EXPECT_EQ(parser.ParseStatusReply(c.reply), c.answer);
        const PrinterStatus s = Status();
        EXPECT_EQ(s.printerStatus, c.printerStatus);
        EXPECT_EQ(s.errorCode, c.error);
        EXPECT_STREQ(s.message, c.message);
    }
}

TEST_F(StatusFixture, BlockPaperPathAndByte13)
{
    // Path 2 gives slot 1 and path 3 gives slot 0; the other values tried give slot 3.
    const struct {
        uint8_t path;
        int32_t slot;
    } cases[] = {{2, 1}, {3, 0}, {1, 3}, {0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.path));
        // No path maps to 77, so a slot that was not written would be noticed.
        store.params[kParamInputSlot] = 77;
        EXPECT_EQ(parser.ParseStatusReply(
                      Block({{kFieldPaperPath, {c.path}}, {kFieldByte13, {c.path}}, {kFieldPrinterStatus, {0}}})),
                  0);
        EXPECT_EQ(store.params[kParamInputSlot], c.slot);
        // Byte 13 is stored as sent, without the mapping that the paper path goes through.
        EXPECT_EQ(Ink().field13, c.path);
    }
}

TEST_F(StatusFixture, BlockInkLevels)
{
    // Preset to a value that differs from the expected 0.
    store.params[kParamInkKind] = 5;
    // Entries of three bytes: {kind, colour code, level}. The first entry's
    // kind 11 gives ink mode 1; code 6 has no ink and is skipped.
    const Bytes levels{3, 11, 0, 40, 0, 1, 50, 0, 6, 99, 0, 12, 70, 0, 2, 60, 0, 3, 61, 0, 4, 62, 0, 5, 63, 0, 8, 64};
    // The first byte of the data, 3, is the entry size, and the entries follow it. The reply as a
    // whole fails, but the levels are applied all the same.
    EXPECT_EQ(parser.ParseStatusReply(Block({{kFieldInkLevels, levels}})), -1);  // no field 1
    const InkInfo k = Ink();
    EXPECT_EQ(k.inkDataArrived, 1);
    EXPECT_EQ(k.inkCount, 8);
    EXPECT_EQ(k.inkMode, 1);
    // The colour code picks the ink, whatever the order of the entries: 0 black, 1 cyan, 2
    // magenta, 3 yellow, 4 light cyan, 5 light magenta, 8 light black and 12 light light black.
    EXPECT_EQ(k.black, 40);
    EXPECT_EQ(k.cyan, 50);
    EXPECT_EQ(k.magenta, 60);
    EXPECT_EQ(k.yellow, 61);
    EXPECT_EQ(k.lightCyan, 62);
    EXPECT_EQ(k.lightMagenta, 63);
    EXPECT_EQ(k.lightBlack, 64);
    EXPECT_EQ(k.lightLightBlack, 70);
    EXPECT_EQ(store.params[kParamInkKind], 0);  // black arrived
}

TEST_F(StatusFixture, InkLevelFieldEdges)
{
    struct Case {
        const char* name;
        Bytes field;  // id, length, data
        // Mode is 1 when the byte after the entry size is 11, and 3 in the other rows.
        int32_t mode;
        uint8_t black;
    };
    // The mode byte is read even when it lies behind the field, as the second row shows. Levels
    // are stricter: in the last row one entry of 3 bytes plus the size byte needs 4, but the field
    // has 3, so black stays. Entry size 0 would never move the walk forward, hence its own stop.
    const Case cases[] = {
        {"L = 1 changes only flag, count and mode", {15, 1, 3}, 3, 0xAA},
        {"L = 1 takes the mode from the byte behind", {15, 1, 3, 11}, 1, 0xAA},
        {"entry size 0 ends the walk", {15, 4, 0, 0, 0, 9}, 3, 0xAA},
        {"an entry running past the field is not read", {15, 3, 3, 11, 0}, 1, 0xAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parser.records().ink = InkInfo{};
        // A marker for a level that was not written. Both this and the reset go straight to the
        // live record, since Ink() only returns a copy.
        parser.records().ink.black = 0xAA;
        parser.ParseInkLevels(c.field);
        const InkInfo k = Ink();
        EXPECT_EQ(k.inkDataArrived, 1);
        EXPECT_EQ(k.inkCount, 8);
        EXPECT_EQ(k.inkMode, c.mode);
        EXPECT_EQ(k.black, c.black);
    }
}

TEST_F(StatusFixture, InkLevelWalkEndsForEveryEntrySize)
{
    // Entry sizes that divide 256 would circle for ever if the bytes walked
    // were counted in 8 bits; every size must end the walk.
    for (int size = 0; size < 256; ++size) {
        // Two bytes for id and length, then 200 of data. With size 128, an 8-bit count would go 0,
        // 128, 0 and never reach 200.
        Bytes field(2 + 200, 0);
        field[0] = 15;
        field[1] = 200;
        field[2] = static_cast<uint8_t>(size);
        parser.ParseInkLevels(field);
    }
    // The main check is that the loop above finishes; this one confirms that the fields were
    // really parsed.
    EXPECT_EQ(Ink().inkDataArrived, 1);
}

TEST_F(StatusFixture, SerialNumberAndPrinterBlock)
{
    // The serial number fills all ten characters and has no zero of its own, so the terminator
    // must come from the parser.
    ASSERT_EQ(parser.ParseStatusReply(Block({{kFieldSerialNumber, {'A', 'B', '1', '2', '3', '4', '5', '6', '7', '8'}},
                                             {kFieldPrinterBlock, {1, 2, 3}},
                                             {kFieldPrinterStatus, {0}}})),
              0);
    EXPECT_STREQ(Ink().serialNumber, "AB12345678");
    // The kept block: id, length, data and the byte behind the field (the
    // id of the next field here).
    const Bytes expected{kFieldPrinterBlock, 3, 1, 2, 3, kFieldPrinterStatus};
    const auto kept = parser.GetStatusBlock32();
    EXPECT_EQ(Bytes(kept.begin(), kept.end()), expected);

    // A zero inside the ten bytes ends the number early, and the characters behind it are not
    // seen.
    ASSERT_EQ(parser.ParseStatusReply(Block({{kFieldSerialNumber, {'W', 'X', 'Y', 'Z', 0, 'Q', 'Q', 'Q', 'Q', 'Q'}},
                                             {kFieldPrinterStatus, {0}}})),
              0);
    EXPECT_STREQ(Ink().serialNumber, "WXYZ");
}

TEST(StatusText, FindText)
{
    const std::string data = "abcST:xyST:";
    const auto bytes = ReplyBytes(data);
    struct Case {
        // Counts the start positions to try, not the bytes searched. The first "ST:" begins at 3,
        // so 3 positions (0 to 2) miss it and 4 find it, though the match runs on to byte 5. A
        // count beyond the data does no harm, and a pattern that would run past the end does not
        // match.
        int positions;
        const char* pattern;
        int answer;
    };
    const Case cases[] = {
        {11, "ST:", 3}, {3, "ST:", -1},    {4, "ST:", 3}, {11, "y", 7},      {11, "ST:x", 3},
        {11, "zz", -1}, {100, "xyST:", 6}, {11, ":", 5},  {11, "yST:z", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FindText(bytes, c.positions, c.pattern), c.answer);
    }
}

TEST(StatusRecords, SetStatusFieldAndCopies)
{
    fakes::Log log;
    fakes::FakeStore store(log);
    // The base class holds the records and works without a locator or a channel.
    CBackEnd base(nullptr, store);
    base.SetStatusField(kStatusState, 2, nullptr);
    base.SetStatusField(kStatusCopies, 3, nullptr);
    base.SetStatusField(kStatusPercent, 40, nullptr);
    const std::string longText(300, 'm');
    base.SetStatusField(kStatusMessage, 0, longText.c_str());
    // An unknown field number is ignored.
    base.SetStatusField(99, 5, nullptr);
    PrinterStatus s;
    // The pattern shows which bytes the copy writes.
    std::memset(&s, 0x55, sizeof s);
    base.GetStoredStatus(&s, nullptr);
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(s.copies, 3);
    EXPECT_EQ(s.percent, 40);
    // The length is given because no terminator is copied with a message this long.
    EXPECT_EQ(std::string(s.message, 255), std::string(255, 'm'));
    EXPECT_EQ(static_cast<uint8_t>(s.message[255]), 0x55);  // 255 bytes are copied

    // A message set with a non-zero number empties the text instead of storing it.
    base.SetStatusField(kStatusMessage, 1, "kept?");
    base.GetStoredStatus(&s, nullptr);
    EXPECT_STREQ(s.message, "");
}

// ---- Live query and callback ----------------------------------------------

struct FakeChannel final : StatusChannel {
    int Open(int mode) override
    {
        // Each call is logged by name, so a test can check the order as well as the number of
        // calls.
        calls.push_back("open " + std::to_string(mode));
        return 1;
    }
    int Close(int mode) override
    {
        calls.push_back("close " + std::to_string(mode));
        return 0;
    }
    int GetStatus(char* buffer, unsigned size) override
    {
        calls.push_back("status");
        // The call just logged counts too, so only a status request that is the very first call
        // fails. This imitates a channel that has to be opened before it answers.
        const bool ready = !answerMinusOneFirst || calls.size() > 1;
        if (!ready) return -1;
        // An empty reply stands for a printer that does not answer.
        if (reply.empty()) return -1;
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(size, reply.size()));
        return static_cast<int>(reply.size());
    }
    int AfterClose() override
    {
        calls.push_back("after close");
        return 0;
    }
    std::vector<std::string> calls;
    std::string reply;
    bool answerMinusOneFirst = true;
};

TEST_F(StatusFixture, LiveQueryOpensTheChannelAroundOneRequest)
{
    FakeChannel channel;
    channel.reply = WriteTextReply("40", 0, kLevels, kInk1);
    // The query object shares its records with the fixture's parser, so a result is visible
    // through both. The lambda holds channel by reference, and channel is declared first so that
    // it outlives the query.
    CBackEnd_Status query(parser.sharedRecords(), store, &locator, [&] { return &channel; });
    PrinterStatus s{};
    InkInfo k{};
    EXPECT_EQ(query.QueryPrinterStatus(&s, &k), 0);
    // The first request fails, which makes the query open the channel, ask once more and close it
    // in the same mode.
    EXPECT_EQ(channel.calls, (std::vector<std::string>{"status", "open 1", "status", "close 1"}));
    EXPECT_EQ(s.printerStatus, 4);
    EXPECT_EQ(k.cyan, 0x02);
    EXPECT_EQ(Status().printerStatus, 4);  // the records are shared
}

// A printer that stopped answering (gone mid-job, switched off) must not
// keep reading as the state it was last in: the status reads as before any
// reply, while the last ink levels reported stay.
TEST_F(StatusFixture, LiveQueryWithoutAnswerForgetsThePrinterState)
{
    FakeChannel channel;
    channel.reply = WriteTextReply("40", 0, kLevels, kInk1);
    CBackEnd_Status query(parser.sharedRecords(), store, &locator, [&] { return &channel; });
    ASSERT_EQ(query.QueryPrinterStatus(nullptr, nullptr), 0);
    // Puts a status, an error and a message in place after the good reply, so there is something
    // to forget; the next line adds a state.
    Preset();
    parser.SetStatusField(kStatusState, 1, nullptr);
    channel.reply.clear();  // the printer stops answering
    PrinterStatus s{};
    InkInfo k{};
    // The call still answers 0 without a reply; the caller sees the silence only in the emptied
    // status.
    EXPECT_EQ(query.QueryPrinterStatus(&s, &k), 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.printerStatus, 0);
    EXPECT_EQ(s.errorCode, 0);
    EXPECT_STREQ(s.message, "");
    // The level comes from the first reply: the reset covers the status record and not the ink
    // record.
    EXPECT_EQ(k.cyan, 0x02);
}

// The callback takes no arguments, so it can reach the parser only through a global. It notes the
// busy flag as it stands during the call, which cannot be seen once the handler has returned.
CBackEnd_Status* gCallbackParser = nullptr;
bool gBusyInCallback = false;
void Callback() { gBusyInCallback = gCallbackParser->records().busy; }

TEST_F(StatusFixture, CallbackSetsBusyAndSkipsLiveQueries)
{
    FakeChannel channel;
    // The channel would answer at once, so a live query could not go unnoticed in the call log.
    channel.answerMinusOneFirst = false;
    channel.reply = WriteTextReply("50", 0, kLevels, kInk1);
    CBackEnd_Status query(parser.sharedRecords(), store, &locator, [&] { return &channel; });
    gCallbackParser = &query;

    // The abort code comes straight back, and the callback has not seen the busy flag set.
    EXPECT_EQ(query.errorHandler(Callback, kStatusCallbackAbort, {}), kStatusCallbackAbort);
    EXPECT_FALSE(gBusyInCallback);

    const std::string reply = WriteTextReply("00", 0x1A, kLevels, kInk1);
    // The parser itself would answer 26 for error 1A. The handler turns that into 0, and the error
    // is still found in the record.
    EXPECT_EQ(query.errorHandler(Callback, 0, ReplyBytes(reply)), 0);  // positive parser answers become 0
    EXPECT_TRUE(gBusyInCallback);
    // The flag is set only around the callback. If it stayed set, later live queries would be
    // skipped.
    EXPECT_FALSE(query.records().busy);
    EXPECT_EQ(Status().errorCode, 26);

    // With cancel set, code 12 comes back unchanged, with or without a callback.
    store.cancel = 1;
    EXPECT_EQ(query.errorHandler(nullptr, 12, {}), 12);
    EXPECT_EQ(query.errorHandler(Callback, 12, {}), 12);
    // The log holds no open, status or close entry, so none of the four handler calls asked the
    // printer.
    EXPECT_EQ(channel.calls, (std::vector<std::string>{"after close", "after close", "after close"}));

    // Set by hand to stand for a query made from inside a callback: the channel must not be
    // touched at all.
    query.records().busy = true;
    channel.calls.clear();
    query.QueryPrinterStatus(nullptr, nullptr);
    EXPECT_TRUE(channel.calls.empty());
}

}  // namespace
