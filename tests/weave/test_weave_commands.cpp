// The raster command writer: the bytes of each command and the range rules.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "weave/weave_commands.h"
#include "weave/weave_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A context whose output is collected in out. The context holds the address of out, so a Writer
// must stay where it was made: after a move the callback would still append to the old object's
// vector.
struct Writer {
    std::unique_ptr<WeaveContext> ctx = std::make_unique<WeaveContext>();
    Bytes out;

    Writer()
    {
        ctx->output.host.context = &out;
        // The callback captures nothing and finds the vector through the context pointer;
        // returning 0 lets the command succeed.
        ctx->output.host.writeData = [](void* c, const uint8_t* b, size_t n) {
            auto* o = static_cast<Bytes*>(c);
            o->insert(o->end(), b, b + n);
            return 0;
        };
        ctx->resX = 720;
        ctx->resY = 720;
        // With resY 720 this makes the nozzle distance 720 / 8 = 90 dpi, which the resolution
        // command and the old raster header rely on below.
        ctx->pitch = 8;
        ctx->bitsPerPixel = 2;
        ctx->sequenceMode = 1;
        ctx->params[2].columnPhases = 1;
    }
};

// The two-byte feed sends the whole line count in pieces of at most 0x3FFF.
// Sending only the low 16 bits, as the command's own form would suggest, cuts
// a feed of 0x10002 lines to 2 and misplaces the paper: the whole value is
// kept on purpose.
TEST(WeaveCommands, TwoByteFeedsGoOutInPiecesAndAreNeverCutTo16Bits)
{
    struct Case {
        int64_t lines;
        Bytes want;
    };
    // Counts go out low byte first. 0x4000 is 0x3FFF + 1, and 0x10002 is four times 0x3FFF plus 6.
    // A feed of 0 writes nothing and still succeeds.
    const std::vector<Case> cases = {
        {0, {}},
        {5, {0x1B, '(', 'v', 2, 0, 5, 0}},
        {0x4000, {0x1B, '(', 'v', 2, 0, 0xFF, 0x3F, 0x1B, '(', 'v', 2, 0, 0x01, 0x00}},
        // Beyond 16 bits the whole feed still goes out.
        {0x10002, {0x1B, '(',  'v',  2,    0,   0xFF, 0x3F, 0x1B, '(',  'v',  2,    0,   0xFF, 0x3F, 0x1B, '(',  'v', 2,
                   0,    0xFF, 0x3F, 0x1B, '(', 'v',  2,    0,    0xFF, 0x3F, 0x1B, '(', 'v',  2,    0,    0x06, 0x00}},
    };
    for (const auto& c : cases) {
        Writer w;
        ASSERT_TRUE(weave::CmdFeed(*w.ctx, c.lines)) << c.lines;
        EXPECT_EQ(w.out, c.want) << c.lines;
        // The feed is counted in full, whatever the number of pieces.
        EXPECT_EQ(w.ctx->fedLines, c.lines);
    }
}

TEST(WeaveCommands, LongFeedsAndNegativeFeeds)
{
    Writer w;
    // The long form carries four bytes, so 0x123456 fits in one command. Its pieces are at most
    // 0x7FFFFFF, and 0x8000000 goes out as that plus 1.
    w.ctx->mode[weave::kModeLongFeed] = 1;
    ASSERT_TRUE(weave::CmdFeed(*w.ctx, 0x123456));
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'v', 4, 0, 0x56, 0x34, 0x12, 0x00}));
    w.out.clear();
    ASSERT_TRUE(weave::CmdFeed(*w.ctx, 0x8000000));
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'v', 4, 0, 0xFF, 0xFF, 0xFF, 0x07, 0x1B, '(', 'v', 4, 0, 0x01, 0, 0, 0}));
    // Unlike a feed of 0, a negative one is refused and leaves an error code.
    EXPECT_FALSE(weave::CmdFeed(*w.ctx, -1));
    EXPECT_EQ(w.ctx->error, kWvErrCommand);
}

TEST(WeaveCommands, HorizontalMoves)
{
    struct Case {
        int resX;
        int absolute;
        int position;
        Bytes want;
    };
    // At 1440 dpi the relative move names its unit, 0x05A0 = 1440, and is cut into pieces of at
    // most 0x3FFF. At 720 dpi the short form is used, and a move of 0 writes nothing. The absolute
    // form has a four-byte position.
    const std::vector<Case> cases = {
        {1440, 0, 0x3FFF, {0x1B, '(', '\\', 4, 0, 0xA0, 0x05, 0xFF, 0x3F}},
        {1440, 0, 0x4000, {0x1B, '(', '\\', 4, 0, 0xA0, 0x05, 0xFF, 0x3F, 0x1B, '(', '\\', 4, 0, 0xA0, 0x05, 1, 0}},
        {720, 0, 0x123, {0x1B, '\\', 0x23, 0x01}},
        {720, 0, 0, {}},
        {720, 1, 0x123, {0x1B, '(', '$', 4, 0, 0x23, 0x01, 0, 0}},
    };
    for (const auto& c : cases) {
        Writer w;
        w.ctx->resX = c.resX;
        w.ctx->mode[weave::kModeAbsoluteMove] = c.absolute;
        ASSERT_TRUE(weave::CmdHorizontalMove(*w.ctx, c.position));
        EXPECT_EQ(w.out, c.want) << c.resX << " " << c.position;
    }
    Writer w;
    w.ctx->mode[weave::kModeAbsoluteMove] = 1;
    EXPECT_FALSE(weave::CmdHorizontalMove(*w.ctx, 0x8000000));
    // A caller has to look at the return value here, since the error field does not tell of this
    // failure.
    EXPECT_EQ(w.ctx->error, 0) << "an absolute position out of range sets no code";
}

TEST(WeaveCommands, FixedCommands)
{
    Writer w;
    ASSERT_TRUE(weave::CmdInkMode(*w.ctx, true, 0x21));
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'K', 3, 0, 0, 1, 0x21}));
    w.out.clear();
    w.ctx->mode[weave::kModeNewRaster] = 1;
    w.ctx->resX = 1440;
    ASSERT_TRUE(weave::CmdResolution(*w.ctx));
    // 0x3840 is 14400. Divided by 160 it gives the 90 dpi of the nozzles, divided by 10 the 1440
    // dpi across.
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'D', 4, 0, 0x40, 0x38, 160, 10}));
    w.out.clear();
    // The byte count sets both the length field and how many weave bytes follow.
    w.ctx->weaveByteCount = 2;
    w.ctx->weaveBytes = {7, 9};
    ASSERT_TRUE(weave::CmdWeaveParams(*w.ctx));
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'i', 2, 0, 7, 9}));
    w.out.clear();
    ASSERT_TRUE(weave::CmdPassEnd(*w.ctx));
    EXPECT_EQ(w.out, (Bytes{0x1B, 0x06}));
    w.out.clear();
    // In another sequence mode the call still answers true; it just writes nothing.
    w.ctx->sequenceMode = 2;
    ASSERT_TRUE(weave::CmdPassEnd(*w.ctx));
    EXPECT_TRUE(w.out.empty()) << "the pass end belongs to sequence mode 1";
}

TEST(WeaveCommands, FormFeedIsDroppedWhenSuppressed)
{
    Writer w;
    w.ctx->output.suppressFormFeed = 1;
    // Suppression counts as success, so callers need not know about it.
    EXPECT_TRUE(weave::CmdFormFeed(*w.ctx));
    EXPECT_TRUE(w.out.empty());
    w.ctx->output.suppressFormFeed = 0;
    EXPECT_TRUE(weave::CmdFormFeed(*w.ctx));
    EXPECT_EQ(w.out, (Bytes{0x0C}));
}

TEST(WeaveCommands, RasterHeaders)
{
    Writer w;
    w.ctx->mode[weave::kModeNewRaster] = 1;
    ASSERT_TRUE(weave::CmdRasterHeader(*w.ctx, 300, 15, 1, 1));
    // The 2 before the length is bitsPerPixel; 300 is 0x012C, low byte first, and the 15 lines
    // also take two bytes.
    EXPECT_EQ(w.out, (Bytes{0x1B, 'i', 0x02, 1, 2, 0x2C, 0x01, 15, 0}));
    EXPECT_FALSE(weave::CmdRasterHeader(*w.ctx, 300, 15, 7, 0)) << "plane 7 has no code in the seven-code table";
    EXPECT_EQ(w.ctx->error, kWvErrCommand);
    // With the colour table on, the same plane 7 is accepted.
    w.ctx->mode[weave::kModeColourTable] = 1;
    EXPECT_TRUE(weave::CmdRasterHeader(*w.ctx, 300, 15, 7, 0));
    // Cleared by hand, so that the code checked below can only come from the next call.
    w.ctx->error = 0;
    // 0x20000 does not fit the two-byte length field.
    EXPECT_FALSE(weave::CmdRasterHeader(*w.ctx, 0x20000, 15, 0, 0));
    EXPECT_EQ(w.ctx->error, kWvErrCommand);

    // A new writer, with the new raster mode left off, gets the old header. There the line count
    // has one byte, which is why 256 fails below, and the width is in dots: 100 bytes make 800, or
    // 0x0320.
    Writer old;
    ASSERT_TRUE(weave::CmdRasterHeader(*old.ctx, 100, 15, 2, 0));
    // 800 dots at 3600 / 720 = 5 units across and 3600 / 90 = 40 down.
    EXPECT_EQ(old.out, (Bytes{0x1B, '.', 0, 40, 5, 15, 0x20, 0x03}));
    EXPECT_FALSE(weave::CmdRasterHeader(*old.ctx, 100, 256, 2, 0));
    EXPECT_EQ(old.ctx->error, 0) << "256 lines fail the old header without a code";
}

TEST(WeaveCommands, RasterDataCountIsBounded)
{
    Writer w;
    // One byte more than a two-byte count can express. The refusal comes before anything is
    // written, so no partial data reaches the printer; 0xFFFF is the largest block that passes.
    std::vector<uint8_t> data(0x10000, 1);
    EXPECT_FALSE(weave::CmdRasterData(*w.ctx, data.size(), data.data()));
    EXPECT_EQ(w.ctx->error, kWvErrCommand);
    EXPECT_TRUE(w.out.empty());
    EXPECT_TRUE(weave::CmdRasterData(*w.ctx, 0xFFFF, data.data()));
    EXPECT_EQ(w.out.size(), 0xFFFFu);
}

// The builder's byte templates of the commands the engine itself never asks
// for, and the ones whose single bytes no stream test tells apart.
TEST(WeaveCommands, BuilderTemplates)
{
    // args holds only the variable bytes; the escape prefix, the length and any fixed bytes come
    // from the template.
    struct Case {
        int type;
        Bytes args;
        Bytes want;
    };
    // Type 14 puts the unit 0x05A0 = 1440 in front by itself, so its length is 4 for two argument
    // bytes. Types 6 and 18 share the letter V and differ in length.
    const std::vector<Case> cases = {
        {6, {0x34, 0x12}, {0x1B, '(', 'V', 2, 0, 0x34, 0x12}},
        {8, {0x34, 0x12}, {0x1B, '$', 0x34, 0x12}},
        {14, {0x34, 0x12}, {0x1B, '(', 'd', 4, 0, 0xA0, 0x05, 0x34, 0x12}},
        {18, {1, 2, 3, 4}, {0x1B, '(', 'V', 4, 0, 1, 2, 3, 4}},
        {5, {0x07}, {0x1B, '(', 'i', 1, 0, 0x07}},
        {15, {0x03, 0x10}, {0x1B, '(', 'e', 2, 0, 0x03, 0x10}},
        {22, {'3'}, {0x1B, 'U', '3'}},
        {0, {0x04}, {0x1B, 'r', 0x04}},
        {1, {1, 0x02}, {0x1B, '(', 'r', 2, 0, 1, 0x02}},
    };
    for (const auto& c : cases) {
        Writer w;
        ASSERT_TRUE(weave::WriteCommand(*w.ctx, c.type, c.args)) << c.type;
        EXPECT_EQ(w.out, c.want) << "type " << c.type;
    }
}

TEST(WeaveCommands, ShortWeaveCommandCarriesTheFirstWeaveByte)
{
    Writer w;
    // Two bytes are set on purpose: the short command must send the first alone, with length 1,
    // where CmdWeaveParams sends both.
    w.ctx->weaveByteCount = 2;
    w.ctx->weaveBytes = {0x05, 0x09};
    ASSERT_TRUE(weave::CmdWeaveOn(*w.ctx));
    EXPECT_EQ(w.out, (Bytes{0x1B, '(', 'i', 1, 0, 0x05}));
}

// The dot-size command: value as it is at 1440 dpi across, else scaled by
// 1440 / resY to a byte; the second byte is the pattern's dot-size code.
TEST(WeaveCommands, DotSizeCommand)
{
    struct Case {
        int resX;
        int resY;
        int value;
        int code;
        Bytes want;
    };
    // The first row keeps its 3 although 1440 / 720 would double it: the resolution across decides
    // whether the value is scaled. In the last row 280 - 256 leaves 24, or 0x18.
    const std::vector<Case> cases = {
        {1440, 720, 3, 0x11, {0x1B, '(', 'e', 2, 0, 3, 0x11}},
        {720, 720, 3, 0x10, {0x1B, '(', 'e', 2, 0, 6, 0x10}},      // 3 x 1440 / 720
        {720, 360, 3, 0x00, {0x1B, '(', 'e', 2, 0, 12, 0x00}},     // 3 x 1440 / 360
        {720, 360, 70, 0x02, {0x1B, '(', 'e', 2, 0, 0x18, 0x02}},  // 280 as a byte
    };
    for (const auto& c : cases) {
        Writer w;
        w.ctx->resX = c.resX;
        w.ctx->resY = c.resY;
        w.ctx->dotSizeCode = c.code;
        ASSERT_TRUE(weave::CmdDotSize(*w.ctx, c.value));
        EXPECT_EQ(w.out, c.want) << c.resX << "x" << c.resY << " value " << c.value;
    }
}

// Colour select of the old raster mode, by engine plane: the one-byte form
// (with its own table for the three-plane ink mode) and the two-byte form.
TEST(WeaveCommands, ColourSelect)
{
    struct Case {
        int inkMode;
        int twoByte;
        int plane;
        Bytes want;
    };
    // Ink mode 2 starts at 0x02, the code that plane 1 has in ink mode 1. In the two-byte form
    // planes 4 and 5 have a first byte of 1 and repeat the colour codes of planes 1 and 2; plane 6
    // gives the same bytes as plane 0.
    const std::vector<Case> cases = {
        {1, 0, 0, {0x1B, 'r', 0x00}},
        {1, 0, 1, {0x1B, 'r', 0x02}},
        {1, 0, 2, {0x1B, 'r', 0x01}},
        {1, 0, 3, {0x1B, 'r', 0x04}},
        {1, 0, 5, {0x1B, 'r', 0x00}},
        {2, 0, 0, {0x1B, 'r', 0x02}},
        {2, 0, 1, {0x1B, 'r', 0x01}},
        {2, 0, 2, {0x1B, 'r', 0x04}},
        {3, 12, 0, {0x1B, '(', 'r', 2, 0, 0, 0x00}},
        {3, 12, 1, {0x1B, '(', 'r', 2, 0, 0, 0x02}},
        {3, 12, 3, {0x1B, '(', 'r', 2, 0, 0, 0x04}},
        {3, 12, 4, {0x1B, '(', 'r', 2, 0, 1, 0x02}},
        {3, 12, 5, {0x1B, '(', 'r', 2, 0, 1, 0x01}},
        {3, 12, 6, {0x1B, '(', 'r', 2, 0, 0, 0x00}},
    };
    for (const auto& c : cases) {
        Writer w;
        w.ctx->inkMode = c.inkMode;
        // A 12 in the table switches the two-byte form on; the other rows leave it off.
        w.ctx->mode[weave::kModeTwoByteColour] = c.twoByte == 12 ? 1 : 0;
        ASSERT_TRUE(weave::CmdColor(*w.ctx, c.plane));
        EXPECT_EQ(w.out, c.want) << "ink mode " << c.inkMode << " plane " << c.plane;
    }
}

// Direction: '1' for an even pass counter, '3' for an odd one, only with
// the direction flag and a plane-shift text.
TEST(WeaveCommands, PrintDirection)
{
    // One writer is used throughout, so the conditions add up: first neither is met, then the flag
    // alone, then both. Until both hold, the call succeeds without output.
    Writer w;
    ASSERT_TRUE(weave::CmdDirection(*w.ctx, true));
    EXPECT_TRUE(w.out.empty()) << "no direction flag";
    w.ctx->mode[weave::kModeDirection] = 1;
    ASSERT_TRUE(weave::CmdDirection(*w.ctx, true));
    EXPECT_TRUE(w.out.empty()) << "no plane-shift text";
    w.ctx->planeShiftsPresent = true;
    ASSERT_TRUE(weave::CmdDirection(*w.ctx, true));
    ASSERT_TRUE(weave::CmdDirection(*w.ctx, false));
    EXPECT_EQ(w.out, (Bytes{0x1B, 'U', '1', 0x1B, 'U', '3'}));
}

// The relative move at 1440 dpi across counts the whole left offset twice
// (its unit is 1/1440 inch); at other resolutions once.
TEST(WeaveCommands, LeftOffsetInRelativeMoves)
{
    struct Case {
        int resX;
        int left;
        int position;
        Bytes want;
    };
    // Only the left offset is doubled at 1440 dpi; the position is already in the command's unit
    // and is added as it is.
    const std::vector<Case> cases = {
        {1440, 0x100, 0x10, {0x1B, '(', '\\', 4, 0, 0xA0, 0x05, 0x10, 0x02}},  // 0x10 + 2 x 0x100
        {720, 0x100, 0x10, {0x1B, '\\', 0x10, 0x01}},                          // 0x10 + 0x100
    };
    for (const auto& c : cases) {
        Writer w;
        w.ctx->resX = c.resX;
        w.ctx->wholeLeft = c.left;
        ASSERT_TRUE(weave::CmdHorizontalMove(*w.ctx, c.position));
        EXPECT_EQ(w.out, c.want) << c.resX;
    }
}

TEST(WeaveCommands, RejectedTypesAndModes)
{
    Writer w;
    // These types have no template, so they are refused even with empty arguments.
    for (int type : {2, 24, 25, -1}) EXPECT_FALSE(weave::WriteCommand(*w.ctx, type, {})) << type;
    w.ctx->mode[weave::kModeNewRaster] = 1;
    const uint8_t colour[] = {1};
    // Type 0 is accepted by the template test above; here the raster mode alone makes it fail.
    EXPECT_FALSE(weave::WriteCommand(*w.ctx, 0, colour)) << "no colour select in the new raster mode";
    // Checked once at the end for all refusals: none of them may leave a partial command behind.
    EXPECT_TRUE(w.out.empty());
}

}  // namespace
