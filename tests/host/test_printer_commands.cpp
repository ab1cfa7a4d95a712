// The job and page frame commands, byte for byte. Expected bytes are written
// out by hand from the command layouts; every emitter is one WriteData call,
// so the sink records one entry per command.
#include "host/printer_commands.h"

#include "module_fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;

// Keeps a copy of each write and answers with a chosen status, so a test can make one command fail
// by its position in the stream. The failing write is recorded as well, which is why a failure at
// index 7 leaves 8 entries.
struct RecordingSink final : ByteSink {
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        writes.emplace_back(data, data + length);
        const std::size_t index = writes.size() - 1;
        // The index is taken after the append, so failAt 0 means the first command written.
        return index == failAt ? failAnswer : okAnswer;
    }
    std::vector<Bytes> writes;
    // The conversion gives the largest size_t value, which no index reaches, so by default every
    // write gets okAnswer.
    std::size_t failAt = static_cast<std::size_t>(-1);
    int failAnswer = 0;
    int okAnswer = 0;
};

// Joins fragments in order, so an expected command can be written as header, text and terminator
// instead of one long byte list.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Leaves out the terminating zero. A command that carries one has to add it itself, as JS does
// with {0x00}.
Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

std::string Hex(const Bytes& b)
{
    std::string s;
    // Two hex digits, a space and the terminating zero fill the four bytes exactly.
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// Streams are compared as lists of hex text, so a failed comparison prints readable bytes and
// shows which command differs.
std::vector<std::string> HexAll(const std::vector<Bytes>& list)
{
    std::vector<std::string> out;
    for (const Bytes& b : list) out.push_back(Hex(b));
    return out;
}

const Bytes kReset{0x1B, 0x40};
// The count 08 00 is stored low byte first and covers the zero byte after it plus the seven
// letters of REMOTE1.
const Bytes kEnter{0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31};
const Bytes kExit{0x1B, 0x00, 0x00, 0x00};
const Bytes kFormFeed{0x0C};

// The count 3 covers the zero byte and the two arguments, so an SN command is seven bytes long.
Bytes SN(uint8_t a, uint8_t b) { return {0x53, 0x4E, 0x03, 0x00, 0x00, a, b}; }

// Inputs of the job-start reference case.
JobFrameInputs BaseJobInputs()
{
    // Input slot, auto cut, margin mode and parameter 9 keep their defaults here; the variations
    // set them one at a time.
    JobFrameInputs in;
    in.option.paperThickness = 2;
    in.option.dryingTime = 3;
    in.option.feedAdjustment = -5;
    in.option.paperSuction = -3;
    in.option.cutMethod = 2;
    in.option.feedRollerType = 1;
    in.option.platenGap = 7;
    // The two paper codes differ so that SN 176 shows which one was chosen: 20 in the reference
    // case, 11 for slots 1 and 3.
    in.paperCodeRoll = 11;
    in.paperCodeOther = 20;
    return in;
}

// The 32 expected commands, at positions 0 to 31. Other tests patch or fail commands by these
// positions, so inserting or removing an entry means renumbering them there. In a remote command
// the two bytes after the letters count what follows, low byte first: JH has 9, six fixed bytes
// plus the three letters of RIP. DR(64, 3) carries 300 = 0x012C, sent as 2C 01.
std::vector<Bytes> BaseJobStart()
{
    return {
        Bytes(16384, 0x11),
        kReset,
        kEnter,
        Cat({{0x4A, 0x53, 0x12, 0x00, 0x00, 0x00, 0x00}, Text("VORNE Soft RIP"), {0x00}}),
        Cat({{0x4A, 0x55, 0x06, 0x00, 0x00, 0x00, 0x00}, Text("RIP")}),
        Cat({{0x4A, 0x48, 0x09, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, Text("RIP")}),
        {0x49, 0x52, 0x02, 0x00, 0x00, 0x03},
        SN(176, 20),  // 7: paper code of the other slots
        SN(1, 7),
        SN(8, 0),
        SN(2, 0),
        SN(3, 0),
        SN(4, 0),
        SN(5, 6),  // 13: suction -3
        SN(9, 0),
        SN(130, 66),  // 15: feed adjustment -5 + 71
        SN(132, 0),   // 16: auto cut
        SN(133, 1),
        SN(128, 1),  // 18, 19: cut method 2
        SN(129, 150),
        SN(7, 0),
        {0x45, 0x58, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00},  // 21
        {0x46, 0x50, 0x03, 0x00, 0x00, 0x00, 0x00},                    // 22
        {0x44, 0x52, 0x04, 0x00, 0x00, 0x40, 0x2C, 0x01},              // 23: DR(64, 3)
        {0x44, 0x52, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00},
        {0x49, 0x4B, 0x02, 0x00, 0x00, 0x41},
        {0x45, 0x58, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00},  // 26
        {0x41, 0x43, 0x02, 0x00, 0x00, 0x00},                          // 27
        {0x41, 0x43, 0x02, 0x00, 0x00, 0x40},
        {0x50, 0x48, 0x02, 0x00, 0x00, 0x04},        // 29: thickness replaced for paper code 20
        {0x50, 0x50, 0x03, 0x00, 0x00, 0x03, 0x01},  // 30
        kExit,
    };
}

TEST(PrinterCommands, JobStartReferenceStream)
{
    RecordingSink sink;
    // The provider ignores its argument and returns fixed inputs, so a null exchange can be passed
    // to the command sequence.
    PrinterCommands commands(sink, [](ParamExchange*) { return BaseJobInputs(); });
    EXPECT_EQ(commands.InitPrinterCommand(nullptr), 0);
    EXPECT_EQ(HexAll(sink.writes), HexAll(BaseJobStart()));
    // JS is two letters, two count bytes and 18 counted bytes: three zeros, the 14 characters of
    // the name and its terminating zero.
    EXPECT_EQ(sink.writes[3].size(), 22u);
}

// Each case changes the reference inputs and lists only the commands that must differ from the
// reference stream. All other commands are still compared, so an input that leaks into an
// unrelated command fails the case.
TEST(PrinterCommands, JobStartVariations)
{
    struct Change {
        // Position in the list returned by BaseJobStart, counted from 0.
        std::size_t index;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so each case has to
        // spell out its values.
        void (*mutate)(JobFrameInputs&);
        // An empty list demands the unchanged reference stream, as for margin mode -1. Paper code
        // 21 lists only SN 176, because the reference stream already has thickness 4.
        std::vector<Change> changes;
    };
    // Several values are worked out from the inputs. The feed adjustment is sent as value + 71 in
    // one byte, so -5 gives 66 and -72 gives -1, which is 0xFF. Paper code 0x1234 keeps only its
    // low byte, 0x34. Margin mode 1 sends D5 FF, which is -43 as a signed 16-bit value, low byte
    // first.
    const Case cases[] = {
        {"roll slot 1 takes the roll code and keeps the thickness",
         [](JobFrameInputs& in) { in.inputSlot = 1; },
         {{7, SN(176, 11)},
          {29, {0x50, 0x48, 0x02, 0x00, 0x00, 0x02}},
          {30, {0x50, 0x50, 0x03, 0x00, 0x00, 0x02, 0x00}}}},
        {"slot 3",
         [](JobFrameInputs& in) { in.inputSlot = 3; },
         {{7, SN(176, 11)},
          {29, {0x50, 0x48, 0x02, 0x00, 0x00, 0x02}},
          {30, {0x50, 0x50, 0x03, 0x00, 0x00, 0x01, 0xFF}}}},
        {"slot 2 sets EX 5",
         [](JobFrameInputs& in) { in.inputSlot = 2; },
         {{21, {0x45, 0x58, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01}}}},
        {"paper code 52 gives thickness 3",
         [](JobFrameInputs& in) { in.paperCodeOther = 52; },
         {{7, SN(176, 52)}, {29, {0x50, 0x48, 0x02, 0x00, 0x00, 0x03}}}},
        {"paper code 21 gives thickness 4", [](JobFrameInputs& in) { in.paperCodeOther = 21; }, {{7, SN(176, 21)}}},
        {"other paper code keeps the thickness",
         [](JobFrameInputs& in) { in.paperCodeOther = 0x1234; },
         {{7, SN(176, 0x34)}, {29, {0x50, 0x48, 0x02, 0x00, 0x00, 0x02}}}},
        {"suction -4", [](JobFrameInputs& in) { in.option.paperSuction = -4; }, {{13, SN(5, 4)}}},
        {"suction -2", [](JobFrameInputs& in) { in.option.paperSuction = -2; }, {{13, SN(5, 16)}}},
        {"suction -1", [](JobFrameInputs& in) { in.option.paperSuction = -1; }, {{13, SN(5, 26)}}},
        {"suction 0", [](JobFrameInputs& in) { in.option.paperSuction = 0; }, {{13, SN(5, 51)}}},
        {"feed adjustment wraps as a byte",
         [](JobFrameInputs& in) { in.option.feedAdjustment = -72; },
         {{15, SN(130, 0xFF)}}},
        {"auto cut 2",
         [](JobFrameInputs& in) { in.autoCut = 2; },
         {{16, SN(132, 1)}, {27, {0x41, 0x43, 0x02, 0x00, 0x00, 0x01}}}},
        {"auto cut 3",
         [](JobFrameInputs& in) { in.autoCut = 3; },
         {{16, SN(132, 2)}, {27, {0x41, 0x43, 0x02, 0x00, 0x00, 0x01}}}},
        {"cut method 1", [](JobFrameInputs& in) { in.option.cutMethod = 1; }, {{18, SN(128, 2)}, {19, SN(129, 0)}}},
        {"cut method 3", [](JobFrameInputs& in) { in.option.cutMethod = 3; }, {{18, SN(128, 2)}, {19, SN(129, 150)}}},
        {"cut method 0", [](JobFrameInputs& in) { in.option.cutMethod = 0; }, {{18, SN(128, 0)}, {19, SN(129, 0)}}},
        {"margin mode above 0",
         [](JobFrameInputs& in) { in.marginMode = 1; },
         {{22, {0x46, 0x50, 0x03, 0x00, 0x00, 0xD5, 0xFF}}}},
        {"margin mode -1 counts as 0", [](JobFrameInputs& in) { in.marginMode = -1; }, {}},
        {"negative drying time",
         [](JobFrameInputs& in) { in.option.dryingTime = -3; },
         {{23, {0x44, 0x52, 0x04, 0x00, 0x00, 0x40, 0xD4, 0xFF}}}},
        {"parameter 9 is 1",
         [](JobFrameInputs& in) { in.param9 = 1; },
         {{26, {0x45, 0x58, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x01}},
          {27, {0x41, 0x43, 0x02, 0x00, 0x00, 0x02}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFrameInputs in = BaseJobInputs();
        c.mutate(in);
        std::vector<Bytes> expected = BaseJobStart();
        // The index is not range-checked, and a replacement keeps the number of commands at 32. A
        // case that drops a command needs its own test, like the one for slot 4.
        for (const Change& change : c.changes) expected[change.index] = change.bytes;
        RecordingSink sink;
        // The lambda refers to the local inputs and returns a copy of them, so they have to
        // outlive the calls on commands.
        PrinterCommands commands(sink, [&](ParamExchange*) { return in; });
        EXPECT_EQ(commands.InitPrinterCommand(nullptr), 0);
        EXPECT_EQ(HexAll(sink.writes), HexAll(expected));
    }
}

TEST(PrinterCommands, JobStartWithoutPaperPathCommand)
{
    JobFrameInputs in = BaseJobInputs();
    in.inputSlot = 4;
    std::vector<Bytes> expected = BaseJobStart();
    // Slot 4 takes the code of the other slots, so this entry and the PH entry below equal the
    // reference. They are restated to show that only PP goes away.
    expected[7] = SN(176, 20);
    expected[29] = {0x50, 0x48, 0x02, 0x00, 0x00, 0x04};
    // Position 30 is PP. Erasing it moves the exit from 31 to 30 and leaves 31 commands.
    expected.erase(expected.begin() + 30);  // no PP: PH is followed by the exit
    RecordingSink sink;
    PrinterCommands commands(sink, [&](ParamExchange*) { return in; });
    commands.InitPrinterCommand(nullptr);
    EXPECT_EQ(HexAll(sink.writes), HexAll(expected));
}

// A sequence stops when the low 16 bits of a command's answer are not zero, and it returns that
// answer. Some emitters hide a failure: the preamble and JS answer 0, and JH clears the low half,
// so 0x00030005 no longer stops anything. An answer of 0x00020000 has a zero low half and does not
// stop either. If nothing stops the sequence, the answer of the exit at position 31 is returned.
TEST(PrinterCommands, JobStartStopsAtTheFirstFailingCommand)
{
    struct Case {
        const char* name;
        std::size_t failAt;
        int failAnswer;
        // Includes the failing command, since the sink records before it answers.
        std::size_t writes;  // commands sent
        int answer;
    };
    const Case cases[] = {
        {"SN 176 fails", 7, 5, 8, 5},
        {"the preamble answers 0 whatever the write says", 0, 5, 32, 0},
        {"JS answers 0", 3, 5, 32, 0},
        {"JH clears the low half", 5, 0x00030005, 32, 0},
        {"a high-half answer does not stop", 8, 0x00020000, 32, 0},
        {"the exit's answer is the sequence's", 31, 9, 32, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        sink.failAt = c.failAt;
        sink.failAnswer = c.failAnswer;
        PrinterCommands commands(sink, [](ParamExchange*) { return BaseJobInputs(); });
        EXPECT_EQ(commands.InitPrinterCommand(nullptr), c.answer);
        EXPECT_EQ(sink.writes.size(), c.writes);
    }
}

// Inputs of a 720 x 720 colour page, which the page cases modify.
JobFrameInputs Page720()
{
    JobFrameInputs in;
    in.dotFactorX = 1;
    in.lineFactorY = 1;
    in.page.resolutionX = 720;
    in.page.resolutionY = 720;
    // The fractions show that sizes are cut to whole points before scaling: 595 x 720 / 72 = 5950
    // = 0x173E, whereas 595.5 would give 5955. The height 842.9 counts as 842 and gives 8420 =
    // 0x20E4.
    in.page.mediaWidth = 595.5f;
    in.page.mediaHeight = 842.9f;
    in.page.pixelHeight = 100;
    in.page.colorModel = 3;
    return in;
}

// Covers the seven page commands: graphics mode, units, direction, page length, raster top and
// bottom, page size and colour mode. The unit bytes are 2880 divided by the resolution, with 2880
// = 0x0B40 sent last: 4 at 720, 2 at 1440. With margins the raster starts at 90 and ends at 90 +
// 100 = 190 = 0xBE; margin-less it runs from 0 to 100.
TEST(PrinterCommands, PageSetUp)
{
    // Common to all cases, including the one with a zero resolution, where it is the only command
    // sent.
    const Bytes graphics{0x1B, 0x28, 0x47, 0x01, 0x00, 0x01};
    struct Case {
        const char* name;
        void (*mutate)(JobFrameInputs&);
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        {"720 x 720 with margins",
         [](JobFrameInputs&) {},
         {graphics,
          {0x1B, 0x28, 0x55, 0x05, 0x00, 0x04, 0x04, 0x04, 0x40, 0x0B},
          {0x1B, 0x55, 0x31},
          {0x1B, 0x28, 0x43, 0x04, 0x00, 0xE4, 0x20, 0x00, 0x00},  // 720 x 842 / 72
          {0x1B, 0x28, 0x63, 0x08, 0x00, 0x5A, 0x00, 0x00, 0x00, 0xBE, 0x00, 0x00, 0x00},
          {0x1B, 0x28, 0x53, 0x08, 0x00, 0x3E, 0x17, 0x00, 0x00, 0xE4, 0x20, 0x00, 0x00},
          {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02}}},
        {"1440 x 720, bidirectional, grey",
         [](JobFrameInputs& in) {
             // The factor multiplies the page resolution: 2 x 720 = 1440, so the horizontal unit
             // becomes 2880 / 1440 = 2 while the vertical one stays 4.
             in.dotFactorX = 2;
             in.biDirectional = 1;
             in.page.colorModel = 0;
         },
         {graphics,
          {0x1B, 0x28, 0x55, 0x05, 0x00, 0x04, 0x04, 0x02, 0x40, 0x0B},
          {0x1B, 0x55, 0x30},
          {0x1B, 0x28, 0x43, 0x04, 0x00, 0xE4, 0x20, 0x00, 0x00},
          {0x1B, 0x28, 0x63, 0x08, 0x00, 0x5A, 0x00, 0x00, 0x00, 0xBE, 0x00, 0x00, 0x00},
          {0x1B, 0x28, 0x53, 0x08, 0x00, 0x3E, 0x17, 0x00, 0x00, 0xE4, 0x20, 0x00, 0x00},
          {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x01}}},
        {"margin-less on slot 0",
         [](JobFrameInputs& in) {
             // Margin-less pages take their size from the host, not from the media. The width 600
             // is sent as 5910 = 591 x 10 and the length 800.5 as 7920 = 792 x 10, so 9 and 8
             // points are gone, and the fraction too.
             in.marginMode = 1;
             in.hostWidth = 600.0f;
             in.hostLength = 800.5f;
         },
         {graphics,
          {0x1B, 0x28, 0x55, 0x05, 0x00, 0x04, 0x04, 0x04, 0x40, 0x0B},
          {0x1B, 0x55, 0x31},
          {0x1B, 0x28, 0x43, 0x04, 0x00, 0xF0, 0x1E, 0x00, 0x00},  // 720 x 792 / 72
          {0x1B, 0x28, 0x63, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00},
          {0x1B, 0x28, 0x53, 0x08, 0x00, 0x16, 0x17, 0x00, 0x00, 0xF0, 0x1E, 0x00, 0x00},
          {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02}}},
        {"margin-less on slot 1 adds 22 points to the page length",
         [](JobFrameInputs& in) {
             in.marginMode = 1;
             // Only the page length grows, to 792 + 22 = 814 points or 8140 = 0x1FCC. The page
             // size command still carries 7920.
             in.inputSlot = 1;
             in.hostWidth = 600.0f;
             in.hostLength = 800.5f;
         },
         {graphics,
          {0x1B, 0x28, 0x55, 0x05, 0x00, 0x04, 0x04, 0x04, 0x40, 0x0B},
          {0x1B, 0x55, 0x31},
          {0x1B, 0x28, 0x43, 0x04, 0x00, 0xCC, 0x1F, 0x00, 0x00},  // 720 x 814 / 72
          {0x1B, 0x28, 0x63, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00},
          {0x1B, 0x28, 0x53, 0x08, 0x00, 0x16, 0x17, 0x00, 0x00, 0xF0, 0x1E, 0x00, 0x00},
          {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02}}},
        {"vertical factor 2 doubles the unit and the raster height",
         [](JobFrameInputs& in) {
             // The factor makes up for the halved resolution: 2 x 360 = 720, so units and page
             // length match the first case. The raster bottom becomes 290 = 0x0122.
             in.lineFactorY = 2;
             in.page.resolutionY = 360;
         },
         {graphics,
          {0x1B, 0x28, 0x55, 0x05, 0x00, 0x04, 0x04, 0x04, 0x40, 0x0B},
          {0x1B, 0x55, 0x31},
          {0x1B, 0x28, 0x43, 0x04, 0x00, 0xE4, 0x20, 0x00, 0x00},
          {0x1B, 0x28, 0x63, 0x08, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x22, 0x01, 0x00, 0x00},  // 90 + 2 x 100
          {0x1B, 0x28, 0x53, 0x08, 0x00, 0x3E, 0x17, 0x00, 0x00, 0xE4, 0x20, 0x00, 0x00},
          {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02}}},
        {"a zero resolution stops after the graphics mode",
         [](JobFrameInputs& in) { in.page.resolutionY = 0; },
         {graphics}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFrameInputs in = Page720();
        c.mutate(in);
        RecordingSink sink;
        PrinterCommands commands(sink, [&](ParamExchange*) { return in; });
        commands.StartPrinterCommand(nullptr);
        EXPECT_EQ(HexAll(sink.writes), HexAll(c.expected));
    }
}

// A failing direction command neither ends the page set-up nor reaches the caller: all seven
// commands go out and the answer is 0.
TEST(PrinterCommands, PageSetUpIgnoresTheDirectionAnswer)
{
    RecordingSink sink;
    sink.failAt = 2;  // ESC U
    sink.failAnswer = 7;
    PrinterCommands commands(sink, [](ParamExchange*) { return Page720(); });
    EXPECT_EQ(commands.StartPrinterCommand(nullptr), 0);
    EXPECT_EQ(sink.writes.size(), 7u);
}

TEST(PrinterCommands, JobEnds)
{
    const Bytes ir2{0x49, 0x52, 0x02, 0x00, 0x00, 0x02};
    const Bytes je{0x4A, 0x45, 0x01, 0x00, 0x00};
    const Bytes ld{0x4C, 0x44, 0x00, 0x00};
    const Bytes ac65{0x41, 0x43, 0x02, 0x00, 0x00, 0x41};
    const std::vector<Bytes> end{kReset, kEnter, ir2, je, ld, kExit};
    // After the first exit and the form feed, an abort runs the same commands as a normal end, but
    // without a second reset.
    const std::vector<Bytes> abort{kReset, kEnter, ac65, kExit, kFormFeed, kEnter, ir2, je, ld, kExit};
    struct Case {
        const char* name;
        bool abort;
        // 99 lies beyond the longest sequence of ten commands, so those cases run without a
        // failure.
        std::size_t failAt;
        std::vector<Bytes> expected;
    };
    // The reset counts differently in the two sequences: a normal end carries on after it fails,
    // an abort stops there. The form feed at position 4 of an abort cannot stop it.
    const Case cases[] = {
        {"end", false, 99, end},
        {"end ignores the reset's answer", false, 0, end},
        {"end stops at IR", false, 2, {kReset, kEnter, ir2}},
        {"abort", true, 99, abort},
        {"abort stops at a failing reset", true, 0, {kReset}},
        {"abort ignores the form feed's answer", true, 4, abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        sink.failAt = c.failAt;
        sink.failAnswer = 3;
        PrinterCommands commands(sink, [](ParamExchange*) { return JobFrameInputs{}; });
        if (c.abort)
            commands.AbortJobCommand(nullptr);
        else
            commands.EndJobCommand(nullptr);
        EXPECT_EQ(HexAll(sink.writes), HexAll(c.expected));
    }
}

// Only the low half is cleared, so 0x00050003 comes back as 0x00050000. A sequence that checks the
// low half therefore runs on after a failed form feed.
TEST(PrinterCommands, FormFeedAnswersZeroInTheLowHalf)
{
    RecordingSink sink;
    sink.failAt = 0;
    sink.failAnswer = 0x00050003;
    PrinterCommands commands(sink, [](ParamExchange*) { return JobFrameInputs{}; });
    EXPECT_EQ(commands.EndPageCommand(nullptr), 0x00050000);
    EXPECT_EQ(HexAll(sink.writes), HexAll({kFormFeed}));
}

TEST(PrinterCommands, PageLengthWrapsLikeA32BitProduct)
{
    RecordingSink sink;
    PrinterCommands commands(sink, [](ParamExchange*) { return JobFrameInputs{}; });
    // 65536 x 65536 wraps to 0 in 32 bits; 46341 x 46341 wraps negative:
    // 2147488281 - 2^32 = -2147479015, / 72 = -29826097 = 0xFE38E3CF.
    commands.CmdPageLength(65536, 65536);
    // The division cuts towards zero: -2147479015 / 72 is about -29826097.4, and rounding down
    // would give a last digit of 8.
    commands.CmdPageLength(46341, 46341);
    EXPECT_EQ(Hex(sink.writes[0]), Hex({0x1B, 0x28, 0x43, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Hex(sink.writes[1]), Hex({0x1B, 0x28, 0x43, 0x04, 0x00, 0xCF, 0xE3, 0x38, 0xFE}));
}

// The count byte holds at most 255, and the fixed bytes use part of it. JS has three zeros and a
// terminator, leaving 251 characters; JU has three zeros, leaving 252; JH has six fixed bytes,
// leaving 249.
TEST(PrinterCommands, LongNamesAreCutToTheLengthByte)
{
    RecordingSink sink;
    PrinterCommands commands(sink, [](ParamExchange*) { return JobFrameInputs{}; });
    const std::string name(300, 'n');
    commands.CmdRemoteJS(name);
    commands.CmdRemoteJU(name);
    commands.CmdRemoteJH(name);
    const Bytes js = Cat({{0x4A, 0x53, 0xFF, 0x00, 0x00, 0x00, 0x00}, Bytes(251, 'n'), {0x00}});
    const Bytes ju = Cat({{0x4A, 0x55, 0xFF, 0x00, 0x00, 0x00, 0x00}, Bytes(252, 'n')});
    const Bytes jh = Cat({{0x4A, 0x48, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, Bytes(249, 'n')});
    EXPECT_EQ(HexAll(sink.writes), HexAll({js, ju, jh}));
}

// Checks which store parameter feeds which input, and that media, page, options and host size are
// all carried over.
TEST(PrinterCommands, GathersInputsFromTheStoreAndTheExchange)
{
    fakes::Log log;
    fakes::FakeStore store(log);
    // The extra high byte shows that only the low byte selects the slot; taken whole, the value
    // would be 259.
    store.params[0] = 0x103;  // low byte 3
    store.params[5] = 1;
    store.params[6] = 2;
    store.params[9] = 1;
    store.params[12] = 0xFF;  // -1 as a signed byte
    // Parameter 1 is the media index. It picks the second record below and is also handed to the
    // option callback.
    store.params[1] = 1;
    MediaRecord media;
    media.dotFactorX = 2;
    media.lineFactorY = 1;
    media.paperCodeRoll = 11;
    media.paperCodeOther = 52;
    // The default record at index 0 is there so that a wrong index would show up in the dot factor
    // and paper code.
    store.media = {MediaRecord{}, media};
    store.page.resolutionX = 720;
    HostPageSize size{};
    size.width = 500.0f;
    size.length = 700.0f;
    ParamExchange exchange{};
    // The exchange holds only a pointer, so size has to stay alive until the inputs are gathered.
    exchange.pageSize = &size;
    // Stays -1 if the callback is never called, which the first check would reveal.
    int askedFor = -1;
    const JobFrameInputs in = GatherJobFrameInputs(store, &exchange, [&](int mediaIndex) {
        askedFor = mediaIndex;
        OptionRecord o;
        o.platenGap = 9;
        return o;
    });
    EXPECT_EQ(askedFor, 1);
    EXPECT_EQ(in.inputSlot, 3);
    EXPECT_EQ(in.biDirectional, 1);
    EXPECT_EQ(in.autoCut, 2);
    EXPECT_EQ(in.param9, 1);
    EXPECT_EQ(in.marginMode, -1);
    EXPECT_EQ(in.option.platenGap, 9);
    EXPECT_EQ(in.dotFactorX, 2);
    EXPECT_EQ(in.paperCodeOther, 52);
    EXPECT_EQ(in.page.resolutionX, 720.0f);
    EXPECT_EQ(in.hostWidth, 500.0f);
    EXPECT_EQ(in.hostLength, 700.0f);
}

}  // namespace
