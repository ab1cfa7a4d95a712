// The line store: geometry of a plane line, the bit-offset copy (plain and
// mirrored) with its blank record, margin trimming, the compression choice
// and PackBits.
#include "weave/weave_line_store.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "weave/weave_context.h"
#include "weave/weave_slots.h"

namespace weave {

namespace {

// Vertical-resolution dots to capped-resolution dots and back; resY and the
// capped resolution are both positive (checked at creation).
int ToCapped(const WeaveContext& ctx, int value)
{
    // Both ratios are whole-number divisions, so the result is exact only when one resolution is a
    // multiple of the other. With resY 1440 and cappedRes 720, 101 dots become 50.
    if (ctx.noCap) return value;
    if (ctx.cappedRes < ctx.resY) return value / (ctx.resY / ctx.cappedRes);
    return value * (ctx.cappedRes / ctx.resY);
}

}  // namespace

// Scales in the opposite direction to ToCapped: with resY 1440 and cappedRes 720, 90 bytes at 2
// bits per pixel are 360 dots and come back as 720. Every division drops its fraction.
int BytesToDots(const WeaveContext& ctx, int bytes)
{
    const int d = bytes * 8 / ctx.bitsPerPixel;
    if (ctx.noCap) return d;
    if (ctx.resY < ctx.cappedRes) return d / (ctx.cappedRes / ctx.resY);
    return d * (ctx.resY / ctx.cappedRes);
}

// Bits are cut to whole bytes before the resolution ratio applies, so 15 dots at 1 bit per pixel
// count as 1 byte.
int DotsToBytes(const WeaveContext& ctx, int dots)
{
    const int n = dots * ctx.bitsPerPixel / 8;
    if (ctx.noCap) return n;
    if (ctx.resY < ctx.cappedRes) return n * (ctx.cappedRes / ctx.resY);
    return n / (ctx.resY / ctx.cappedRes);
}

// Turns the left offset into leftBits, the shift applied while lines are stored, and wholeLeft,
// the part kept out of the stored bits. A refused offset leaves both fields as they were.
// ComputeGeometry reads leftBits, so a new offset must be set before the geometry is computed.
bool SetLeftOffset(WeaveContext& ctx, int dots)
{
    const int b = ctx.bitsPerPixel;
    // Offsets beyond any page would not fit the line geometry.
    constexpr int kMaxLeftOffset = 1 << 20;
    if (b <= 0 || dots < 0 || dots > kMaxLeftOffset) return false;
    const int value = ToCapped(ctx, dots);
    if (!ctx.leftSplit) {
        ctx.wholeLeft = 0;
        ctx.leftBits = value * b;
        return true;
    }
    // Only multiples of this unit go to wholeLeft; bodyColumnPhases must be at least 1 here
    // because of the division. With 2 phases and 2 bits per pixel the unit is 32, so a value of
    // 100 gives wholeLeft 96 and remainder 4, which is 8 leftBits when noCap is set.
    const int unit = ctx.bodyColumnPhases * b * 8;
    ctx.wholeLeft = value / unit * unit;
    const int remainder = value % unit;
    if (remainder == 0) {
        ctx.leftBits = 0;
    } else if (ctx.noCap) {
        ctx.leftBits = remainder * b;
    } else if (ctx.cappedRes < ctx.resY) {
        // The remainder is in capped dots, so it is scaled back to resY dots before it becomes
        // bits: remainder 4 at ratio 2 and 2 bits per pixel gives 16 bits.
        ctx.leftBits = (ctx.resY / ctx.cappedRes) * remainder * b;
    } else {
        ctx.leftBits = remainder / (ctx.cappedRes / ctx.resY) * b;
    }
    return true;
}

// Derives the stride, the mirrored line's right slack and the padding from the line width,
// leftBits and the plane shifts. A false answer can leave strideUnit and halfShiftBytes already
// changed, so the geometry must not be used after it.
bool ComputeGeometry(WeaveContext& ctx)
{
    const int b = ctx.bitsPerPixel;
    const int k2 = ctx.bodyColumnPhases;
    ctx.strideUnit = 2 * k2;
    ctx.halfShiftBytes = 0;
    if (ctx.planeShiftsPresent) {
        const int shiftBits = ctx.print.largestShift * b;
        const int p11 = ctx.print.planeShiftRes > 0 ? ctx.print.planeShiftRes : ctx.resX;
        // A shift resolution below resX makes this quotient 0, which is refused before it can be
        // used as a divisor.
        const int divisor = p11 / ctx.resX;
        if (divisor <= 0 || shiftBits < 0) return false;
        ctx.halfShiftBytes = (shiftBits + 7) / 8 / divisor;
        // StoreLines adds the same largest shift to every plane shift, so this bound keeps the bit
        // offset from going negative whichever sign the shift takes.
        for (int i = 0; i < ctx.planeCount; ++i)
            if (std::abs(ctx.planeShift[static_cast<size_t>(i)]) > shiftBits) return false;
    }
    const int leftBytes = (ctx.leftBits + 7) / 8;
    // Summed in 64 bits so that a huge line width cannot overflow before the limit check. Example:
    // 100 bytes, 2 bits per pixel, 2 column phases, leftBits 10 and no shifts give 100 + max(8, 2)
    // = 108, already a multiple of strideUnit 4.
    const int64_t raw = static_cast<int64_t>(ctx.bytesPerPlaneLine) + std::max(b * b * k2, leftBytes) +
                        2 * static_cast<int64_t>(ctx.halfShiftBytes);
    const int64_t stride = (raw + ctx.strideUnit - 1) / ctx.strideUnit * ctx.strideUnit;
    // Keeps the product of plane count and stride within an int for up to kMaxPlanes planes.
    if (stride > 0x3FFFFFFF / kMaxPlanes) return false;
    ctx.stride = static_cast<int>(stride);
    const int extra = ctx.stride - ctx.bytesPerPlaneLine;
    // What remains of the added bytes after the shift room on both sides and the left bits rounded
    // up to bytes. With stride 108, 100 line bytes and leftBits 10 this is 8 - 1 - 1 = 6.
    ctx.rightSlack = extra - 2 * ctx.halfShiftBytes - ctx.leftBits / 8 - (ctx.leftBits % 8 ? 1 : 0);
    if (ctx.rightSlack < 0) ctx.rightSlack = 0;
    const int planesBytes = ctx.planeCount * ctx.stride;
    // Fills the planes of one line up to a multiple of 256. Four planes of 108 bytes take 432, so
    // pad is 80; the outer remainder turns 256 into 0 when the size already fits.
    ctx.pad = (256 - planesBytes % 256) % 256;
    return true;
}

// Reverses the order of pixels within a byte, not always of bits: a 2-bit pixel keeps its own bit
// order. 0x1B becomes 0xE4 at 2 bits per pixel but 0xD8 otherwise.
std::array<uint8_t, 256> ReverseTable(int bitsPerPixel)
{
    std::array<uint8_t, 256> table{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned out = 0;
        if (bitsPerPixel == 2) {
            for (int p = 0; p < 4; ++p) out |= ((x >> (2 * p)) & 3u) << (6 - 2 * p);
        } else {
            for (int bit = 0; bit < 8; ++bit) out |= ((x >> bit) & 1u) << (7 - bit);
        }
        table[x] = static_cast<uint8_t>(out);
    }
    return table;
}

namespace {

// First and last non-zero byte of a run; false when all bytes are zero.
bool FindDots(const uint8_t* source, int bytes, int* first, int* last)
{
    // Only the forward scan needs a bound. Once it has found a non-zero byte, the backward scan
    // must stop there at the latest. A run of 0 bytes counts as blank and is never read.
    int i = 0;
    while (i < bytes && source[i] == 0) ++i;
    if (i == bytes) return false;
    int j = bytes - 1;
    while (source[j] == 0) --j;
    *first = i;
    *last = j;
    return true;
}

// Both margins cover the whole stride, a value that a line with dots cannot reach.
void MarkBlank(PlaneRecord* record, int stride)
{
    record->firstNonZero = stride;
    record->trailingBlank = stride;
    record->blank = 1;
}

}  // namespace

// Shifts the line right by bitOffset and writes all stride bytes of dest, so nothing of an earlier
// line survives. With offset 10 and no skip, source byte 0xFF follows one zero byte as 0x3F and
// 0xC0. Lines that do not fit are refused before dest is touched.
bool CopyLine(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, uint8_t* dest, int stride,
              PlaneRecord* record)
{
    if (leftSkipBytes < 0 || bytes < 0 || bitOffset < 0) return false;
    const int zeroBytes = leftSkipBytes + bitOffset / 8;
    const int r = bitOffset % 8;
    // The zero prefix, the bytes and the spill-over byte must all fit.
    const int64_t used = static_cast<int64_t>(zeroBytes) + bytes + (r > 0 && bytes > 0 ? 1 : 0);
    if (zeroBytes > stride || used > stride) return false;
    std::memset(dest, 0, static_cast<size_t>(zeroBytes));
    uint8_t* out = dest + zeroBytes;
    if (r == 0) {
        if (bytes > 0) std::memcpy(out, source, static_cast<size_t>(bytes));
    } else if (bytes > 0) {
        unsigned carry = 0;
        for (int i = 0; i < bytes; ++i) {
            const unsigned x = source[i];
            out[i] = static_cast<uint8_t>(carry | (x >> r));
            // The low r bits that fell out of this byte become the top bits of the next one; after
            // the loop the last carry fills the spill-over byte counted in `used`.
            carry = (x << (8 - r)) & 0xFFu;
        }
        out[bytes] = static_cast<uint8_t>(carry);
    }
    std::memset(dest + used, 0, static_cast<size_t>(stride - used));
    int first = 0;
    int last = 0;
    if (!FindDots(source, bytes, &first, &last)) {
        MarkBlank(record, stride);
        return true;
    }
    // Margins come from the unshifted source bytes. A shift can empty the first or the spill-over
    // byte, so the counts may be too small but never cut off dots. With stride 10, zeroBytes 1,
    // last 3 and r 2, trailingBlank is 4.
    record->firstNonZero = zeroBytes + first;
    record->trailingBlank = stride - zeroBytes - last - (r > 0 ? 2 : 1);
    record->blank = 0;
    return true;
}

// Writes the line back to front with the pixels of each byte reversed. The right slack and the
// left skip end up as blank bytes at the end of dest.
bool CopyLineMirrored(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, int rightSlack, uint8_t* dest,
                      int stride, const std::array<uint8_t, 256>& reverse, PlaneRecord* record)
{
    if (leftSkipBytes < 0 || bytes < 0 || bitOffset < 0 || rightSlack < 0) return false;
    const int r = bitOffset % 8;
    const int64_t used =
        static_cast<int64_t>(rightSlack) + leftSkipBytes + bytes + (r > 0 && bytes > 0 ? 1 : 0) + bitOffset / 8;
    if (used > stride) return false;
    std::memset(dest, 0, static_cast<size_t>(stride));
    // Byte j of the source lands at `end - j`, written towards the line start.
    const int end = stride - 1 - rightSlack - leftSkipBytes;
    for (int j = 0; j < bytes; ++j) {
        const unsigned t = reverse[source[j]];
        if (r == 0) {
            dest[end - j] = static_cast<uint8_t>(t);
        } else {
            // Each source byte straddles two destination bytes. The earlier one is assigned here
            // and completed by the OR of the next round, so the loop must run in this order over a
            // zeroed line. With r 2, a reversed 0xFF puts 0xC0 at `end - j` and 0x3F before it.
            dest[end - j] = static_cast<uint8_t>(dest[end - j] | ((t << (8 - r)) & 0xFFu));
            dest[end - j - 1] = static_cast<uint8_t>(t >> r);
        }
    }
    int first = 0;
    int last = 0;
    if (!FindDots(source, bytes, &first, &last)) {
        MarkBlank(record, stride);
        return true;
    }
    // Mirroring swaps the ends: the first source byte with dots sets the trailing margin and the
    // last one sets the leading margin.
    record->trailingBlank = rightSlack + leftSkipBytes + first;
    record->firstNonZero = end - last - (r > 0 ? 1 : 0);
    record->blank = 0;
    return true;
}

// Claims the slot for a line and resets its plane records. It must come before StoreLines, which
// takes the parity from slot.line.
void InitSlotForLine(WeaveContext& ctx, LineSlot& slot, int line)
{
    slot.line = line;
    slot.flags &= ~kSlotFree;
    // After the page has ended the last stored line bounds the range; until then the band window
    // does.
    const int rangeEnd = ctx.pageEnded ? ctx.lastStored + 1 : ctx.bandWindowEnd;
    const int topLimit = ctx.topOffsetLines - ctx.largestOffset;
    // -1 sets all column bits, so a line outside the printable range already passes the column
    // test of SlotComplete.
    slot.columnState = (line < topLimit || line >= rangeEnd) ? -1 : 0;
    for (int i = 0; i < kMaxPlanes; ++i) {
        const auto p = static_cast<size_t>(i);
        slot.firstNonZero[p] = 0;
        slot.trailingBlank[p] = 0;
        slot.blank[p] = 0;
        // Planes that do not exist, and planes whose head offset puts the line above their range,
        // start as done. With topLimit 5 and a head offset of 2, lines below 7 are done for that
        // plane.
        slot.done[p] = (i >= ctx.planeCount || line < ctx.headOffset[p] + topLimit) ? 1 : 0;
    }
}

bool SlotHasDots(const WeaveContext& ctx, const LineSlot& slot)
{
    for (int i = 0; i < ctx.planeCount; ++i)
        if (!slot.blank[static_cast<size_t>(i)]) return true;
    return false;
}

// Needs both conditions: every used plane done and all 16 low bits of columnState set.
bool SlotComplete(const WeaveContext& ctx, const LineSlot& slot)
{
    for (int i = 0; i < ctx.planeCount; ++i)
        if (!slot.done[static_cast<size_t>(i)]) return false;
    return (slot.columnState & 0xFFFF) == 0xFFFF;
}

// A plane number outside the table gets no offset, so the line comes back unchanged.
int LinePlusOffset(const WeaveContext& ctx, int line, int plane)
{
    if (plane < 0 || plane >= kMaxPlanes) return line;
    return line + ctx.headOffset[static_cast<size_t>(plane)];
}

namespace {

bool StorePlaneLine(WeaveContext& ctx, LineSlot& slot, const uint8_t* source, int leftSkipBytes, int bytes, int plane,
                    int bitOffset)
{
    uint8_t* dest = SlotLineAddress(ctx, slot, plane);
    PlaneRecord record{};
    const bool ok = ctx.mirrored ? CopyLineMirrored(source, leftSkipBytes, bytes, bitOffset, ctx.rightSlack, dest,
                                                    ctx.stride, ctx.reverseTable, &record)
                                 : CopyLine(source, leftSkipBytes, bytes, bitOffset, dest, ctx.stride, &record);
    if (!ok) {
        ctx.error = kWvErrStoreLine;
        return false;
    }
    const auto p = static_cast<size_t>(plane);
    // Without the left split the leading margin is recorded as 0, so the blank start of the line
    // is not reported; the trailing margin is kept either way.
    slot.firstNonZero[p] = ctx.leftSplit ? record.firstNonZero : 0;
    slot.trailingBlank[p] = record.trailingBlank;
    slot.blank[p] = record.blank;
    return true;
}

int LineParity(int line) { return line % 2; }

}  // namespace

// Fills every plane of a slot from line `index` of the block. On failure the planes before the
// failing one have already been replaced.
bool StoreLines(WeaveContext& ctx, const RasterLineDesc& desc, int index, LineSlot& slot, bool blank)
{
    // The largest shift is added to every plane so that offsets stay non-negative. With leftBits
    // 4, largest shift 6 and plane shift 2 at 1 bit per pixel, the offset is 12 on lines of the
    // first pass's parity and 8 on the others.
    const int shiftBase = ctx.planeShiftsPresent ? ctx.print.largestShift * ctx.bitsPerPixel : 0;
    const bool sameParity = LineParity(slot.line) == ctx.firstPassParity;
    for (int i = 0; i < ctx.planeCount; ++i) {
        const auto p = static_cast<size_t>(i);
        const uint8_t* plane = desc.planes[static_cast<size_t>(ctx.planeMap[p])];
        // Tested before the plane pointer, so a blank line may come with null planes. Only the
        // records are set; the slot's line bytes keep their old content.
        if (blank || desc.bytesPerLine <= 0) {
            slot.blank[p] = 1;
            slot.firstNonZero[p] = ctx.stride;
            slot.trailingBlank[p] = ctx.stride;
            continue;
        }
        if (!plane) {
            ctx.error = kWvErrStoreLine;
            return false;
        }
        const int shift = ctx.planeShift[p];
        const int offset = ctx.leftBits + shiftBase + (sameParity ? shift : -shift);
        const uint8_t* source = plane + static_cast<ptrdiff_t>(index) * desc.bytesPerLine;
        if (!StorePlaneLine(ctx, slot, source, desc.leftSkipBytes, desc.bytesPerLine, i, offset)) return false;
    }
    // Done once after all planes, when the margins and blank marks are final as well.
    if (!(slot.flags & kSlotInMemory) && !WriteSpilledSlot(ctx, slot)) return false;
    // Passes jump over lines without dots, so such a line needs no slot.
    if (ctx.blankSkip && !SlotHasDots(ctx, slot)) slot.flags |= kSlotFree;
    return true;
}

namespace {

// Index of the first byte in memory order of a word loaded from memory whose
// byte is non-zero (the word is non-zero).
size_t FirstByteSet(uint64_t word)
{
    // The first byte in memory holds the lowest bits on a little-endian machine and the highest on
    // a big-endian one, hence the two counting directions.
    if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(word) / 8);
    return static_cast<size_t>(std::countl_zero(word) / 8);
}

}  // namespace

// Length must be at least 1, because the first byte is read at once. The count stops at 128, the
// longest repeat a PackBits header can express.
size_t CountRun(const uint8_t* source, size_t length)
{
    const size_t limit = std::min<size_t>(length, 128);
    const uint8_t b = source[0];
    size_t n = 1;
    // Eight bytes at a time against the repeated byte.
    const uint64_t pattern = 0x0101010101010101ull * b;
    while (n + 8 <= limit) {
        uint64_t w = 0;
        std::memcpy(&w, source + n, 8);
        const uint64_t diff = w ^ pattern;
        // The first differing byte ends the run, and all n bytes before this word are known to
        // match.
        if (diff) return n + FirstByteSet(diff);
        n += 8;
    }
    while (n < limit && source[n] == b) ++n;
    return n;
}

namespace {

// Copies a literal: short ones with overlapping word moves inside
// [dest, dest + n), longer ones with memcpy.
inline void CopyLiteral(uint8_t* dest, const uint8_t* source, size_t n)
{
    if (n >= 16) {
        std::memcpy(dest, source, n);
    } else if (n >= 8) {
        // Two 8-byte moves cover 8 to 15 bytes by overlapping in the middle: for 11 bytes they
        // copy 0 to 7 and 3 to 10.
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, source, 8);
        std::memcpy(&b, source + n - 8, 8);
        std::memcpy(dest, &a, 8);
        std::memcpy(dest + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, source, 4);
        std::memcpy(&b, source + n - 4, 4);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dest[i] = source[i];
    }
}

// The first position at or after `from` (a run boundary) where a run of at
// least m equal bytes starts, or `limit` when there is none before it.
size_t NextRepeat(const uint8_t* s, size_t from, size_t limit, size_t length, size_t m)
{
    if (m == 3) {
        // Eight positions at a time: a byte of (w ^ w1) | (w1 ^ w2) is zero
        // where three equal bytes start.
        size_t j = from;
#if defined(__SSE2__)
        // Sixteen positions at a time: a position where the byte equals the
        // next two starts a run of three.
        for (; j + 18 <= length && j < limit; j += 16) {
            auto load = [s](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)); };
            const __m128i a = load(j);
            const __m128i b = load(j + 1);
            const __m128i c = load(j + 2);
            const unsigned starts =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
            if (starts) {
                // The lowest set bit is the earliest position. The block may reach past `limit`,
                // so a hit there is cut back to it.
                const size_t at = j + static_cast<size_t>(std::countr_zero(starts));
                return at < limit ? at : limit;
            }
        }
#endif
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
        // The third word starts at j + 2, so ten bytes must be readable from j. Bytes beyond
        // `limit` but inside `length` still count, which finds a run that starts before the limit
        // and continues past it.
        for (; j + 10 <= length && j < limit; j += 8) {
            uint64_t w0 = 0;
            uint64_t w1 = 0;
            uint64_t w2 = 0;
            std::memcpy(&w0, s + j, 8);
            std::memcpy(&w1, s + j + 1, 8);
            std::memcpy(&w2, s + j + 2, 8);
            const uint64_t x = (w0 ^ w1) | (w1 ^ w2);
            // High bit of each byte of x that is zero, with no false marks.
            const uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
            if (zero) {
                const size_t at = j + FirstByteSet(zero);
                return at < limit ? at : limit;
            }
        }
        // Takes the positions too close to the end for whole-word loads; a position with fewer
        // than three bytes left cannot start a run.
        for (; j < limit; ++j)
            if (j + 2 < length && s[j] == s[j + 1] && s[j + 1] == s[j + 2]) return j;
        return limit;
    }
    for (size_t j = from; j < limit; ++j) {
        // Too few bytes remain for a run of m, and later positions have fewer still.
        if (j + m > length) return limit;
        size_t k = 1;
        while (k < m && s[j + k] == s[j]) ++k;
        if (k == m) return j;
    }
    return limit;
}

}  // namespace

// Returns the coded size, and with a null dest only counts, taking the same decisions. The size of
// dest is not checked, so the caller must provide enough room. With runByte 253, the bytes A A A B
// C become 0xFE A 0x01 B C.
size_t PackBits(const uint8_t* source, size_t length, uint8_t* dest, int runByte)
{
    // The run byte is read as signed: its magnitude is the minimum repeat and its sign selects how
    // literals start. 253 is -3, giving m = 3 with literals that start with the current run; 3
    // gives the same m with a fixed start of m bytes.
    const int signedRun = static_cast<int8_t>(static_cast<uint8_t>(runByte));
    // A minimum repeat below 2 cannot be coded (a repeat of one byte has no
    // header); above 128 no run could qualify.
    const size_t m = static_cast<size_t>(std::clamp(std::abs(signedRun), 2, 128));
    const bool fixedLiteralStart = signedRun > 0;
    size_t out = 0;
    size_t pos = 0;
    while (pos < length) {
        const size_t remaining = length - pos;
        // No repeat of m fits any more, so the rest becomes one literal. Since m is at most 128,
        // it holds at most 127 bytes.
        if (remaining < m) {
            if (dest) {
                dest[out] = static_cast<uint8_t>(remaining - 1);
                CopyLiteral(dest + out + 1, source + pos, remaining);
            }
            out += 1 + remaining;
            break;
        }
        const size_t run = CountRun(source + pos, remaining);
        if (run >= m) {
            if (dest) {
                // A repeat of 5 is coded as 252 and the longest, 128, as 129.
                dest[out] = static_cast<uint8_t>(257 - run);
                dest[out + 1] = source[pos];
            }
            out += 2;
            pos += run;
            continue;
        }
        // A literal: it takes the following runs shorter than m and ends
        // before a run of m or more, at the end, or at 127 bytes.
        size_t end = pos + (fixedLiteralStart ? m : run);
        if (end < length && fixedLiteralStart) {
            // The fixed start may end inside a run: take its rest first.
            const size_t rest = CountRun(source + end, length - end);
            // With m = 3, A B C C D has its fixed start end inside the C pair, so the second C
            // joins the literal. In A B C C C C three more C follow, and the literal stops at A B
            // C so that they can form a repeat.
            if (rest < m)
                end = end - pos + rest >= 128 ? pos + 127 : end + rest;
            else
                end = std::min(end, pos + 127);
        }
        // Here `end` is on a run boundary, as NextRepeat requires, unless the 127-byte cap or the
        // end of the data has already closed the literal.
        if (end < pos + 127 && end < length) {
            const size_t limit = std::min(length, pos + 127);
            end = NextRepeat(source, end, limit, length, m);
        }
        end = std::min(end, pos + 127);
        const size_t literal = end - pos;
        if (dest) {
            dest[out] = static_cast<uint8_t>(literal - 1);
            CopyLiteral(dest + out + 1, source + pos, literal);
        }
        out += 1 + literal;
        pos = end;
    }
    return out;
}

}  // namespace weave
