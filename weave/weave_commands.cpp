// The raster command writer: every byte the engine sends is built here from
// fixed templates and handed to the output sink.
#include "weave/weave_commands.h"

#include <algorithm>
#include <array>

#include "weave/weave_context.h"
#include "weave/weave_slots.h"

namespace weave {

namespace {

// Each Cmd function turns engine state into argument bytes and passes them to Send. Send calls
// WriteCommand, which checks the argument count and the raster mode, wraps the bytes in a fixed
// frame and forwards them through Emit to the output sink. Raster data skips the frames and goes
// to the sink directly. Most settings come from the context; of its fields, the code here sets
// only the fed line count and the error code. A command that the current modes do not call for
// counts as success and sends nothing.
constexpr uint8_t ESC = 0x1B;

// Command types of the builder.
enum CommandType : int {
    // The numbers matter beyond this enum, since the sink receives the type along with the bytes.
    kColour1 = 0,
    kColour2 = 1,
    // Has no template in WriteCommand, which refuses it; CmdRasterData hands such bytes to the
    // sink itself.
    kRasterData = 3,
    kRasterOld = 4,
    kWeaveShort = 5,
    kVerticalAbs16 = 6,
    kFeed16 = 7,
    kMoveAbs16 = 8,
    kMoveRel = 9,
    kMoveRel1440 = 10,
    kFormFeed = 11,
    kCarriageReturn = 12,
    kPassEnd = 13,
    kTwoBytes1440 = 14,
    kDotSize = 15,
    kResolution = 16,
    kRasterNew = 17,
    kVerticalAbs32 = 18,
    kFeed32 = 19,
    kMoveAbs32 = 20,
    kInkMode = 21,
    kDirection = 22,
    kWeaveLong = 23,
};

// Low byte first: 0x1234 becomes 34 12. Higher bits are dropped, so callers must bound the value
// beforehand.
void Put16(uint8_t* at, unsigned value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

bool Emit(WeaveContext& ctx, int type, std::span<const uint8_t> bytes)
{
    return OutputSink(ctx.output, type, bytes.data(), bytes.size());
}

// Sends `value` as commands of at most 0x3FFF each.
template <typename Send>
bool SendChunked(int64_t value, Send send)
{
    // A value of 0x10002 leaves as four pieces of 0x3FFF and one of 6, while 0 sends nothing and
    // succeeds. Callers must rule out negative values, which would skip the loop and be cast to a
    // huge unsigned piece. If a piece fails, the earlier ones have already gone out.
    while (value >= 0x4000) {
        if (!send(0x3FFF)) return false;
        value -= 0x3FFF;
    }
    return value == 0 || send(static_cast<unsigned>(value));
}

// Planes outside the tables get code 0, the same as plane 0. In two-byte mode planes 4 and 5 reuse
// colour codes 2 and 1 and differ from planes 1 and 2 only in the density byte.
bool OldColour(const WeaveContext& ctx, int plane, uint8_t* density, uint8_t* colour)
{
    static constexpr uint8_t kOne[] = {0x00, 0x02, 0x01, 0x04};
    static constexpr uint8_t kThreePlane[] = {0x02, 0x01, 0x04};
    static constexpr uint8_t kTwoDensity[] = {0, 0, 0, 0, 1, 1};
    static constexpr uint8_t kTwoColour[] = {0x00, 0x02, 0x01, 0x04, 0x02, 0x01};
    if (ctx.mode[kModeTwoByteColour]) {
        *density = plane >= 0 && plane < 6 ? kTwoDensity[plane] : 0;
        *colour = plane >= 0 && plane < 6 ? kTwoColour[plane] : 0;
        return true;
    }
    *density = 0;
    // Ink mode 2 has three planes and none with code 0, so its plane 0 yields 2, where the general
    // table yields 0.
    if (ctx.inkMode == 2 && plane >= 0 && plane < 3) {
        *colour = kThreePlane[plane];
    } else {
        *colour = plane >= 0 && plane < 4 ? kOne[plane] : 0;
    }
    return true;
}

}  // namespace

// Units per nozzle row: with resY 720 and pitch 4 the rows lie at 180 per inch, giving 3600 / 180
// = 20, or 14400 / 180 = 80 in new-raster mode. A result of 0 means resY is below the pitch; the
// callers here refuse it.
int VerticalUnit(const WeaveContext& ctx)
{
    const int base = ctx.mode[kModeNewRaster] ? 14400 : 3600;
    const int nozzleRes = ctx.resY / ctx.pitch;
    return nozzleRes > 0 ? base / nozzleRes : 0;
}

// Answers false for an unknown type, too few arguments or the wrong raster mode, and does not set
// ctx.error itself; Send does that. Surplus arguments are ignored.
bool WriteCommand(WeaveContext& ctx, int type, std::span<const uint8_t> a)
{
    const bool newRaster = ctx.mode[kModeNewRaster] != 0;
    // The longest command is kWeaveLong with 5 + 16 = 21 bytes, so 24 is enough. Raising its limit
    // of 16 means enlarging this buffer too.
    std::array<uint8_t, 24> b{};
    size_t n = 0;
    auto need = [&a](size_t count) { return a.size() >= count; };
    switch (type) {
    case kColour1:
        if (newRaster || !need(1)) return false;
        b = {ESC, 'r', a[0]};
        n = 3;
        break;
    case kColour2:
        if (newRaster || !need(2)) return false;
        // In the frames that open with a parenthesis, the two bytes after the command letter count
        // the parameter bytes that follow, low byte first. They must change together with the
        // parameters and n.
        b = {ESC, '(', 'r', 2, 0, a[0], a[1]};
        n = 7;
        break;
    case kRasterOld:
        if (newRaster || !need(6)) return false;
        b = {ESC, '.', a[0], a[1], a[2], a[3], a[4], a[5]};
        n = 8;
        break;
    case kWeaveShort:
        if (!need(1)) return false;
        b = {ESC, '(', 'i', 1, 0, a[0]};
        n = 6;
        break;
    case kVerticalAbs16:
        if (!need(2)) return false;
        b = {ESC, '(', 'V', 2, 0, a[0], a[1]};
        n = 7;
        break;
    case kFeed16:
        if (!need(2)) return false;
        b = {ESC, '(', 'v', 2, 0, a[0], a[1]};
        n = 7;
        break;
    case kMoveAbs16:
        if (!need(2)) return false;
        b = {ESC, '$', a[0], a[1]};
        n = 4;
        break;
    case kMoveRel:
        if (!need(2)) return false;
        b = {ESC, '\\', a[0], a[1]};
        n = 4;
        break;
    case kMoveRel1440:
        if (!need(2)) return false;
        // 0xA0 0x05 is 1440 with the low byte first, the unit of the move that follows.
        b = {ESC, '(', '\\', 4, 0, 0xA0, 0x05, a[0], a[1]};
        n = 9;
        break;
    case kFormFeed:
        b = {0x0C};
        n = 1;
        break;
    case kCarriageReturn:
        b = {0x0D};
        n = 1;
        break;
    case kPassEnd:
        b = {ESC, 0x06};
        n = 2;
        break;
    case kTwoBytes1440:
        if (!need(2)) return false;
        b = {ESC, '(', 'd', 4, 0, 0xA0, 0x05, a[0], a[1]};
        n = 9;
        break;
    case kDotSize:
        if (!need(2)) return false;
        b = {ESC, '(', 'e', 2, 0, a[0], a[1]};
        n = 7;
        break;
    case kResolution:
        if (!newRaster || !need(2)) return false;
        // 0x40 0x38 is 14400 with the low byte first, the same base that VerticalUnit and
        // CmdResolution divide.
        b = {ESC, '(', 'D', 4, 0, 0x40, 0x38, a[0], a[1]};
        n = 9;
        break;
    case kRasterNew:
        if (!newRaster || !need(7)) return false;
        b = {ESC, 'i', a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
        n = 9;
        break;
    case kVerticalAbs32:
        if (!need(4)) return false;
        b = {ESC, '(', 'V', 4, 0, a[0], a[1], a[2], a[3]};
        n = 9;
        break;
    case kFeed32:
        if (!need(4)) return false;
        b = {ESC, '(', 'v', 4, 0, a[0], a[1], a[2], a[3]};
        n = 9;
        break;
    case kMoveAbs32:
        if (!need(4)) return false;
        b = {ESC, '(', '$', 4, 0, a[0], a[1], a[2], a[3]};
        n = 9;
        break;
    case kInkMode:
        if (!need(2)) return false;
        b = {ESC, '(', 'K', 3, 0, 0, a[0], a[1]};
        n = 8;
        break;
    case kDirection:
        if (!need(1)) return false;
        b = {ESC, 'U', a[0]};
        n = 3;
        break;
    case kWeaveLong: {
        if (!need(2)) return false;
        // The first two arguments serve both as the count field of the command and as the number
        // of bytes to copy, so the two cannot disagree.
        const unsigned count = static_cast<unsigned>(a[0] | (a[1] << 8));
        if (count > 16 || !need(2 + count)) return false;
        b[0] = ESC;
        b[1] = '(';
        b[2] = 'i';
        b[3] = a[0];
        b[4] = a[1];
        std::copy_n(a.begin() + 2, count, b.begin() + 5);
        n = 5 + count;
        break;
    }
    default: return false;  // type 2 and types above 23 have no bytes
    }
    return Emit(ctx, type, {b.data(), n});
}

namespace {

// Turns any refusal, by the template or by the sink, into kWvErrCommand, replacing an earlier
// error code.
bool Send(WeaveContext& ctx, int type, std::span<const uint8_t> args)
{
    if (!WriteCommand(ctx, type, args)) return Fail(ctx, kWvErrCommand);
    return true;
}

}  // namespace

bool CmdInkMode(WeaveContext& ctx, bool mono, int modeByte)
{
    const uint8_t a[] = {static_cast<uint8_t>(mono ? 1 : 0), static_cast<uint8_t>(modeByte & 0xFF)};
    return Send(ctx, kInkMode, a);
}

bool CmdWeaveOn(WeaveContext& ctx)
{
    const uint8_t a[] = {ctx.weaveBytes[0]};
    return Send(ctx, kWeaveShort, a);
}

bool CmdWeaveParams(WeaveContext& ctx)
{
    std::array<uint8_t, 18> a{};
    // The clamp keeps the copy inside the 16 stored bytes and the count within what WriteCommand
    // accepts.
    const auto count = static_cast<unsigned>(std::clamp(ctx.weaveByteCount, 0, 16));
    Put16(a.data(), count);
    std::copy_n(ctx.weaveBytes.begin(), count, a.begin() + 2);
    return Send(ctx, kWeaveLong, {a.data(), 2 + count});
}

bool CmdResolution(WeaveContext& ctx)
{
    const int v = VerticalUnit(ctx);
    // Multiplying first keeps the precision: 2 phases at resX 720 give 28800 / 720 = 40. Both
    // units must fit one byte, hence the range check below.
    const int h = ctx.bodyColumnPhases * 14400 / ctx.resX;
    if (v <= 0 || v > 255 || h <= 0 || h > 255) return Fail(ctx, kWvErrCommand);
    const uint8_t a[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(h)};
    return Send(ctx, kResolution, a);
}

bool CmdFeed(WeaveContext& ctx, int64_t lines)
{
    if (lines < 0) return Fail(ctx, kWvErrCommand);
    if (lines == 0) return true;
    bool ok = false;
    if (ctx.mode[kModeLongFeed]) {
        // Feeds of 0x8000000 lines or more go out in pieces.
        int64_t rest = lines;
        ok = true;
        while (ok && rest > 0) {
            const int64_t piece = std::min<int64_t>(rest, 0x7FFFFFF);
            uint8_t a[4];
            Put32(a, static_cast<uint32_t>(piece));
            ok = Send(ctx, kFeed32, a);
            rest -= piece;
        }
    } else {
        // The whole value goes out in two-byte pieces. Sending only its low
        // 16 bits would cut a feed of 0x10002 lines to 2 and misplace the
        // paper for the rest of the page.
        ok = SendChunked(lines, [&ctx](unsigned piece) {
            uint8_t a[2];
            Put16(a, piece);
            return Send(ctx, kFeed16, a);
        });
    }
    // Counted only once every piece has been accepted, in lines and not in commands.
    if (ok) ctx.fedLines += static_cast<int>(lines);
    return ok;
}

bool CmdPassEnd(WeaveContext& ctx)
{
    if (ctx.sequenceMode != 1) return true;
    return Send(ctx, kPassEnd, {});
}

bool CmdCarriageReturn(WeaveContext& ctx)
{
    if (!ctx.mode[kModeCarriageReturn]) return true;
    return Send(ctx, kCarriageReturn, {});
}

// Announces the size of one column phase, so the data size is divided by the phase's column count
// k. With 180 data bytes and k = 2, the new header states 90 bytes and the old one 720 dots.
bool CmdRasterHeader(WeaveContext& ctx, int dataBytes, int lines, int plane, int compressed)
{
    const int k = std::max(1, ctx.params[static_cast<size_t>(ctx.phase)].columnPhases);
    if (ctx.mode[kModeNewRaster]) {
        static constexpr int kCodes0[] = {0x00, 0x02, 0x01, 0x04, 0x12, 0x11, 0x24};
        static constexpr int kCodes1[] = {0x00, 0x02, 0x01, 0x04, 0x12, 0x11, 0x10, 0x30};
        const int table = ctx.mode[kModeColourTable];
        int code = 0;
        // The new header carries the plane's colour code itself. The two tables agree up to plane
        // 5; plane 6 is 0x24 in the first and 0x10 in the second, which also has a plane 7.
        if (table == 0 && plane >= 0 && plane < 7)
            code = kCodes0[plane];
        else if (table == 1 && plane >= 0 && plane < 8)
            code = kCodes1[plane];
        else
            return Fail(ctx, kWvErrCommand);
        const int n = dataBytes / k;
        if (n <= 0 || n > 0xFFFF || lines <= 0 || lines > 0xFFFF) return Fail(ctx, kWvErrCommand);
        uint8_t a[7] = {static_cast<uint8_t>(code), static_cast<uint8_t>(compressed),
                        static_cast<uint8_t>(ctx.bitsPerPixel)};
        Put16(a + 3, static_cast<unsigned>(n));
        Put16(a + 5, static_cast<unsigned>(lines));
        return Send(ctx, kRasterNew, a);
    }
    if (lines >= 256) return false;
    const int64_t dots = static_cast<int64_t>(dataBytes) * 8 / k;
    // The dots of one column phase lie k times further apart: k = 2 at resX 720 gives 10 units of
    // 1/3600 inch, against 5 for k = 1.
    const int h = k * 3600 / ctx.resX;
    const int v = VerticalUnit(ctx);
    if (dots >= 0x10000 || dots <= 0 || h <= 0 || h > 255 || v <= 0 || v > 255) return Fail(ctx, kWvErrCommand);
    uint8_t a[6] = {static_cast<uint8_t>(compressed), static_cast<uint8_t>(v), static_cast<uint8_t>(h),
                    static_cast<uint8_t>(lines)};
    // The dot count takes the last two bytes, after the four single-byte fields, and must
    // therefore stay below 0x10000.
    Put16(a + 4, static_cast<unsigned>(dots));
    return Send(ctx, kRasterOld, a);
}

bool CmdRasterData(WeaveContext& ctx, size_t count, const uint8_t* data)
{
    if (count >= 0x10000) return Fail(ctx, kWvErrCommand);
    if (count == 0) return true;
    if (!OutputSink(ctx.output, kRasterData, data, count)) return Fail(ctx, kWvErrCommand);
    return true;
}

bool CmdDotSize(WeaveContext& ctx, int value)
{
    // Away from resX 1440 the value is scaled by the whole ratio of 1440 to resY, so 3 becomes 6
    // at resY 720. Only the low byte is sent.
    const int scaled = ctx.resX == 1440 ? value : value * (1440 / ctx.resY);
    const uint8_t a[] = {static_cast<uint8_t>(scaled & 0xFF), static_cast<uint8_t>(ctx.dotSizeCode & 0xFF)};
    return Send(ctx, kDotSize, a);
}

bool CmdHorizontalMove(WeaveContext& ctx, int position)
{
    // A relative move of nothing can be left out; an absolute position of 0
    // cannot, since the head stays at the end of the last raster block.
    if (ctx.wholeLeft == 0 && position == 0 && !ctx.mode[kModeAbsoluteMove]) return true;
    if (ctx.mode[kModeAbsoluteMove]) {
        int64_t left = ctx.wholeLeft;
        // Only the left offset is scaled here; the position is added as given. An offset of 10 at
        // resY 720 adds 20.
        if (ctx.resX == 1440 && !ctx.mode[kModeNoCap]) left *= 1440 / ctx.resY;
        const int64_t value = position + left;
        if (value < 0 || value >= 0x8000000) return false;
        uint8_t a[4];
        Put32(a, static_cast<uint32_t>(value));
        return Send(ctx, kMoveAbs32, a);
    }
    const bool fine = ctx.resX == 1440;
    // At resX 1440 the left offset counts double: position 100 with offset 10 moves 120, otherwise
    // 110. The sum is formed in 64 bits so that it cannot overflow.
    const int64_t value = static_cast<int64_t>(position) + (fine ? 2 : 1) * static_cast<int64_t>(ctx.wholeLeft);
    if (value < 0) return Fail(ctx, kWvErrCommand);
    // Relative pieces add up, so a long move may be split; the absolute form above has to go out
    // as one command.
    return SendChunked(value, [&ctx, fine](unsigned piece) {
        uint8_t a[2];
        Put16(a, piece);
        return Send(ctx, fine ? kMoveRel1440 : kMoveRel, a);
    });
}

// Serves the old raster mode only: WriteCommand refuses both colour commands in new-raster mode,
// and the refusal is recorded as an error.
bool CmdColor(WeaveContext& ctx, int plane)
{
    uint8_t density = 0;
    uint8_t colour = 0;
    OldColour(ctx, plane, &density, &colour);
    if (ctx.mode[kModeTwoByteColour]) {
        const uint8_t a[] = {density, colour};
        return Send(ctx, kColour2, a);
    }
    const uint8_t a[] = {colour};
    return Send(ctx, kColour1, a);
}

bool CmdDirection(WeaveContext& ctx, bool even)
{
    if (!ctx.mode[kModeDirection] || !ctx.planeShiftsPresent) return true;
    // The argument is an ASCII digit, 0x31 or 0x33, not the number 1 or 3.
    const uint8_t a[] = {static_cast<uint8_t>(even ? '1' : '3')};
    return Send(ctx, kDirection, a);
}

// WvDrainPage calls this after any page restart, so an error recorded here is not wiped by the
// restart's reset of ctx.error.
bool CmdFormFeed(WeaveContext& ctx) { return Send(ctx, kFormFeed, {}); }

}  // namespace weave
