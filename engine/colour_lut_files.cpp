// Colour LUT readers (fixed-header and tagged forms, auxiliary clut and
// clut-gama chunks) and their writers.
#include "engine/colour_lut_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"

namespace {

using namespace eng_status;

// Fixed header.
constexpr size_t kFixFormatAt = 15;
// The extra block is addressed by a little-endian offset and size, so it can sit anywhere in the
// chunk. A size of 0 means there is none, and the offset is then not checked.
constexpr size_t kFixExtraOffsetAt = 16;
constexpr size_t kFixExtraSizeAt = 20;
constexpr size_t kFixKindAt = 24;
constexpr size_t kFixPrimaryAt = 32;
constexpr size_t kFixHueAt = 36;
constexpr size_t kFixBiasAt = 39;
constexpr size_t kFixSecondaryAt = 42;
constexpr size_t kFixPercentAt = 48;
constexpr size_t kFixHeaderWordsAt = 64;
constexpr size_t kFixSizesAt = 72;
// The four-input header is 72 + 5 = 77 bytes. The three-input one ends at 76, where its node
// positions begin, so a minimum of 77 rejects no valid chunk of either form.
constexpr size_t kFixHeaderBytes = 77;
// Tagged directory.
constexpr size_t kTagCountAt = 20;
constexpr size_t kTagDirectoryAt = 24;
// An entry is four tag characters followed by a little-endian 32-bit offset, counted from the
// start of the chunk to the block's own tag.
constexpr size_t kTagEntryBytes = 8;

// Tags the tagged reader knows, in the order it applies them.
enum TagIndex : int {
    kTagClut,
    kTagDncn,
    kTagHucn,
    kTagChcn,
    kTagCdbg,
    kTagMdbg,
    kTagEncd,
    kTagMlut,
    kTagCgry,
    kTagGmcn,
    kTagCspc,
    kTagCsin,
    kTagGama,
    kTagEgry,
    kTagCount
};
// Indexed by TagIndex, as kBlockNeeds is. A new tag needs an entry at the same place in the enum
// and in both tables.
constexpr const char* kTagNames[kTagCount] = {"clut", "dncn", "hucn", "chcn", "cdbg", "mdbg", "encd",
                                              "mlut", "cgry", "gmcn", "cspc", "csin", "gama", "egry"};

// Bounded view of a chunk.
struct Bytes {
    std::span<const uint8_t> c;
    // The accessors below check nothing themselves, so a range has to pass Has before it is read
    // through them.
    bool Has(size_t at, size_t n) const { return EngHasBytes(c, at, n); }
    uint8_t U8(size_t at) const { return c[at]; }
    int8_t S8(size_t at) const { return static_cast<int8_t>(c[at]); }
    int16_t S16(size_t at) const { return static_cast<int16_t>(EngReadLE16(c.data() + at)); }
    uint16_t U16(size_t at) const { return EngReadLE16(c.data() + at); }
    int16_t S16BE(size_t at) const { return static_cast<int16_t>(EngReadBE16(c.data() + at)); }
    const uint8_t* At(size_t at) const { return c.data() + at; }
};

// Allocates and locks a block, releasing a previous one held in the same place.
int TakeBlock(size_t bytes, int zeroFill, EngBlock& block, uint8_t*& data)
{
    // TakeBlock stops here when the old block cannot be released, leaving both block and data as
    // the caller had them.
    if (int s = CcReleaseBlock(block); s != kOk) return s;
    data = nullptr;
    // An empty table still gets one byte, so that data is non-null on success even for a LUT
    // without a grid.
    block = EngAlloc(bytes == 0 ? 1 : bytes, zeroFill);
    if (!block) return kAllocFailed;
    data = static_cast<uint8_t*>(EngLock(block));
    if (!data) {
        // The lock failed, so the block is freed directly; CcReleaseBlock would try to unlock it
        // first.
        EngFree(block);
        block = nullptr;
        return kLockFailed;
    }
    return kOk;
}

// The count is tested first so that p[n - 1] is not read for n = 0. The strict rise leaves no
// zero-width interval between neighbours: {0, 128, 255} passes, {0, 128, 128, 255} does not.
bool PositionsValid(const uint8_t* p, uint32_t n)
{
    if (n < 2 || n > kLutMaxNodes || p[0] != 0 || p[n - 1] != 255) return false;
    for (uint32_t i = 1; i < n; ++i)
        if (p[i] <= p[i - 1]) return false;
    return true;
}

// Applied before axis sizes are multiplied. Together with the channel limit it bounds a grid to
// 64^4 nodes x 16 channels = 268435456 bytes, so the offset sums stay far from overflow.
bool AxisSizeValid(uint32_t n) { return n >= 2 && n <= kLutMaxNodes; }

// Kind 2 is folded into kind 1 on reading, so later tests on lutKind do not have to consider 2.
uint32_t StoredKind(uint8_t kind) { return kind == 2 ? 1u : kind; }

// After StoredKind, stored kinds 1 to 10 all qualify; 0 and anything above 10 keep their grid as
// stored.
bool TakesBlackOnlyAxis(uint32_t kind) { return kind == 1 || (kind >= 3 && kind <= 10); }

// Decides how greys are made: 0 lets the readers write the black-only axis into the grid, 1 makes
// them look for grey data instead. With greyMode 0, a non-zero pixelLayout and greyBalance 50 give
// 0, while greyBalance 60 gives 1.
uint32_t CompositeGrey(const LutColorEngine& e)
{
    const bool colourInput = e.engineParams.pixelLayout != 0 && e.colorParams.greyBalance != 50;
    return (colourInput || e.colorParams.greyMode == 1) ? 1u : 0u;
}

// Row-major with the third axis fastest. On a 17-node grid the diagonal node m = 1 is (1 * 17 + 1)
// * 17 + 1 = 307. The result counts nodes, so callers multiply it by the channel count.
size_t NodeIndex3(const TableDescriptor& d, uint32_t i1, uint32_t i2, uint32_t i3)
{
    return (static_cast<size_t>(i1) * d.gridSize[1] + i2) * d.gridSize[2] + i3;
}

// Ink-limit curve value of a black level, in the units the grey axis is
// divided by.
int64_t LimitCurve(int64_t v, int64_t pct0, int64_t pct255)
{
    // A parabola in 255 - v, scaled by 100: about 255 * pct0 at v = 0, falling or rising to 255 *
    // pct255 at v = 255. With pct0 = 200 and pct255 = 100, v = 0 gives 25500 + 25500 = 51000,
    // which callers divide by 100 to get 510.
    return 255 * pct255 + ((255 - v) * (255 - v) * (pct0 - pct255) + 1) / 255;
}

// Clamps before narrowing, since a plain cast would wrap 256 to 0.
uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Writes the black-only grey axis of a three-input grid.
int BlackAxis3(LutColorEngine& e, const uint8_t* mono)
{
    TableDescriptor& d = *e.descriptor;
    const uint32_t ch = d.outputChannels;
    // The readers differ on axis sizes: the fixed one insists on three equal axes, the tagged one
    // does not. The smallest size keeps node (m, m, m) inside the grid in both cases.
    const uint32_t n = std::min({d.gridSize[0], d.gridSize[1], d.gridSize[2]});
    const bool limit = d.lutKind >= 3 && d.lutKind <= 10 && e.engineParams.inkSetType != 0;
    for (uint32_t m = 0; m < n; ++m) {
        uint8_t* node = d.lut + NodeIndex3(d, m, m, m) * ch;
        // Clears the other channels so that the diagonal node prints with black alone; the level
        // is stored afterwards because this also wipes the black byte.
        std::memset(node, 0, ch);
        int64_t v = mono[m];
        if (limit) {
            // Divides the level by the limit curve with rounding. At v = 255 and pct255 = 200, p
            // is 510 and the result is (65025 + 255) / 510 = 128. A zero or negative p cannot be
            // divided by, so the LUT is refused.
            const int64_t p = LimitCurve(v, d.densityPercentAt0, d.densityPercentAt255) / 100;
            if (p <= 0) return kBadData;
            // The result is a byte: percentages below 100 could carry it past 255.
            v = std::min<int64_t>(255, (255 * v + p / 2) / p);
        }
        node[e.blackChannel] = static_cast<uint8_t>(v);
    }
    return kOk;
}

// Four-input tagged grid of 4 or 8 channels: the black axis at C = M = Y = 0.
int BlackAxis4Tagged(LutColorEngine& e, const uint8_t* mono)
{
    TableDescriptor& d = *e.descriptor;
    const uint32_t ch = d.outputChannels;
    const size_t nodes = TdNodeCount(d);
    const size_t n = std::min<size_t>(d.gridSize[0], nodes);
    for (size_t m = 0; m < n; ++m) {
        // The fourth axis varies fastest, so node m counted from the start of the grid lies on the
        // first row, where the other three inputs are at their first node.
        uint8_t* node = d.lut + m * ch;
        std::memset(node, 0, ch);
        node[e.blackChannel] = mono[m];
    }
    // The ink limit applies to kinds 3 to 10 with a non-zero inkSetType, the same condition as in
    // BlackAxis3. Otherwise the mono levels stay as written.
    if (!(d.lutKind >= 3 && d.lutKind <= 10 && e.engineParams.inkSetType != 0)) return kOk;
    const size_t k = std::min<size_t>(d.gridSize[3], nodes);
    for (size_t m = 0; m < k; ++m) {
        uint8_t* node = d.lut + m * ch;
        // Reads back the level from the grid, so this pass has to follow the one that writes the
        // mono values. q keeps the factor of 100, which is why half the divisor is q / 200.
        const int64_t v = node[e.blackChannel];
        const int64_t q = LimitCurve(v, d.densityPercentAt0, d.densityPercentAt255);
        if (q / 100 <= 0) return kBadData;
        node[e.blackChannel] = ClampByte((255 * v + q / 200) / (q / 100));
    }
    return kOk;
}

// Four-input grids otherwise: the last channel of the black axis goes
// through the inverse of the ink-limit curve.
void BlackAxis4Inverse(LutColorEngine& e)
{
    // Works on the levels already in the grid and takes no mono table. It builds a 256-entry
    // inverse table from the two percentages, then maps the first row of the grid through it.
    TableDescriptor& d = *e.descriptor;
    const int64_t pct0 = d.densityPercentAt0;
    const int64_t pct255 = d.densityPercentAt255;
    uint8_t w[256];
    // w[j] is the limit-curve value of level j divided by 100. With both percentages at 50 it is
    // 12750 / 100 = 127 for each level, so g(j) is j * 255 / 127, about 2.008 j.
    for (int j = 0; j < 256; ++j)
        w[j] = static_cast<uint8_t>((pct255 * 255 + ((255 - j) * (255 - j) * (pct0 - pct255) + 1) / 255) / 100);
    // A zero limit makes a level unreachable; keep it above every target.
    auto g = [&](int j) { return w[j] == 0 ? 1e9 : j * 255.0 / w[j]; };
    // a[k] is the level whose g value reaches k, found between two neighbouring levels.
    uint8_t a[256];
    a[0] = 0;
    int j = 0;
    // j carries over from one k to the next, since the targets only grow, so the curve is walked
    // once for the whole table.
    for (int k = 1; k < 256; ++k) {
        while (j < 255 && g(j) < k) ++j;
        if (j == 255) {
            a[k] = 255;
            continue;
        }
        const double dd = g(j);
        // Level 0 counts as 0 here without calling g, because g(0) is 1e9 when w[0] is 0 and would
        // ruin the interpolation for j = 1.
        const double ee = j == 1 ? 0.0 : (j == 0 ? 0.0 : g(j - 1));
        // Linear interpolation between levels j - 1 and j, guarded against a flat step. With both
        // percentages at 50 and k = 100, j is 50, g(49) is 98.39 and g(50) is 100.39, so q is
        // about 49.8 and is cut to 49.
        const double q = dd == ee ? j : ((dd - k) * (j - 1) + (k - ee) * j) / (dd - ee);
        a[k] = ClampByte(static_cast<int64_t>(std::clamp(q, 0.0, 255.0)));
    }
    const uint32_t ch = d.outputChannels;
    const size_t k = std::min<size_t>(d.gridSize[3], TdNodeCount(d));
    for (size_t m = 0; m < k; ++m) {
        uint8_t* node = d.lut + m * ch;
        // Stops short of the last channel, because its stored level is the index for the next
        // line.
        std::memset(node, 0, ch - 1);
        node[ch - 1] = a[node[ch - 1]];
    }
}

int ReleaseCurveRecord(TableDescriptor& d)
{
    // The handle of the values is read through the record, so it has to be released before the
    // record's own block. Both releases are attempted even if the first one fails, and the pointer
    // is cleared either way.
    EngFirstError first;
    if (d.curveRecord) first.Note(CcReleaseBlock(d.curveRecord->valuesBlock));
    first.Note(CcReleaseBlock(d.curveRecordBlock));
    d.curveRecord = nullptr;
    return first.Status();
}

// Copies the engine's current ids into the descriptor and resets the fields a LUT may leave out.
// The value -1 means not given; it cannot clash with a stored value because those are read as
// unsigned bytes.
void StartDescriptor(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    d.mainLutId = e.mainLutId;
    d.firstHalftoneRequest = e.halftoneId;
    d.kindOverride = -1;
    d.encodingA = -1;
    d.encodingB = -1;
}

// Copies the grid bytes into a fresh zero-filled block and allocates the
// engine's grey data.
int TakeGrid(LutColorEngine& e, const uint8_t* grid)
{
    // gridSize and outputChannels must be set before this call, since both block sizes come from
    // them. grid may be null only when the table is empty.
    TableDescriptor& d = *e.descriptor;
    const size_t bytes = TdLutBytes(d);
    if (int s = TakeBlock(bytes, 1, d.lutBlock, d.lut); s != kOk) return s;
    if (bytes) std::memcpy(d.lut, grid, bytes);
    // One row of outputChannels bytes per node of the first axis. It stays zero unless the reader
    // finds grey data that the current colour settings use.
    const size_t grey = static_cast<size_t>(d.gridSize[0]) * d.outputChannels;
    if (int s = TakeBlock(grey, 1, e.greyDataBlock, e.greyData); s != kOk) return s;
    e.greyDataSize = static_cast<uint32_t>(grey);
    return kOk;
}

bool ColourModeTwo(const LutColorEngine& e) { return e.colorParams.colorMode == 2; }

}  // namespace

int CcReleaseBlock(EngBlock& block)
{
    if (!block) return kOk;
    // A failed unlock returns with the handle still set, so the block is still owned by the
    // caller. A failed free clears the handle all the same, and a second call then answers 0.
    if (EngUnlock(block) != 0) return kUnlockFailed;
    const int s = EngFree(block) != 0 ? kFreeFailed : kOk;
    block = nullptr;
    return s;
}

int CcCompareBytes(const uint8_t* a, const uint8_t* b, int n)
{
    // Tells equal from different only, with 1 for either order. A zero or negative n counts as
    // equal and the pointers are not read.
    return n <= 0 ? 0 : std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? 0 : 1;
}

// Works in two stages. First the header, the position lists and the extra block's range are
// checked without touching the engine; then the descriptor is filled, the grid copied and its
// black axis rewritten. A failure in the second stage leaves the engine partly updated.
int CcReadLutFixed(LutColorEngine& e, std::span<const uint8_t> chunk)
{
    const Bytes in{chunk};
    if (!in.Has(0, kFixHeaderBytes) || !e.descriptor) return kBadData;
    TableDescriptor& d = *e.descriptor;
    const uint8_t format = in.U8(kFixFormatAt);
    const bool four = format == kLutFormatFourInput;
    // The fourth size starts as 1 so that the node count below is a plain product of four sizes
    // for both forms.
    uint32_t size[4] = {in.U8(kFixSizesAt), in.U8(kFixSizesAt + 1), in.U8(kFixSizesAt + 2), 1};
    uint32_t channels = in.U8(kFixSizesAt + 3);
    size_t at = kFixSizesAt + 4;
    // The four-input form puts its fourth axis size where the others keep the channel count, which
    // moves the channel count and all that follows by one byte.
    if (four) {
        size[3] = channels;
        channels = in.U8(kFixSizesAt + 4);
        at = kFixSizesAt + 5;
    }
    // The grey diagonal and the grid position rely on three equal axes.
    if (size[0] != size[1] || size[0] != size[2] || !AxisSizeValid(size[0]) || (four && !AxisSizeValid(size[3])) ||
        channels < 1 || channels > kLutMaxChannels)
        return kBadData;
    const int axes = four ? 4 : 3;
    size_t positions = 0;
    for (int a = 0; a < axes; ++a) positions += size[a];
    const size_t nodes = size_t{size[0]} * size[1] * size[2] * size[3];
    // The tables follow one another without padding: positions, grid, mono, grey data, remap. For
    // format '3' with three 17-node axes and 4 channels, positions start at 76, the grid at 127,
    // mono at 19779, grey at 19796 and the remap at 19864, ending at 20120.
    const size_t gridAt = at + positions;
    const size_t monoAt = gridAt + nodes * channels;
    const size_t greyAt = monoAt + size[0];
    const bool hasGrey = format == '2' || format == '3';
    const size_t remapAt = greyAt + (hasGrey ? size_t{size[0]} * channels : 0);
    const size_t end = remapAt + (format == '3' ? 256 : 0);
    if (!in.Has(0, end)) return kBadData;
    // p advances by the size of the axis just checked, so it must be updated before a in the loop
    // step.
    for (int a = 0, p = 0; a < axes; p += static_cast<int>(size[a]), ++a)
        if (!PositionsValid(in.At(at + p), size[a])) return kBadData;
    const uint32_t extraOffset = EngReadLE32(in.At(kFixExtraOffsetAt));
    const uint32_t extraSize = EngReadLE32(in.At(kFixExtraSizeAt));
    if (extraSize != 0 && !in.Has(extraOffset, extraSize)) return kBadData;
    const uint32_t kind = StoredKind(in.U8(kFixKindAt));
    // Kind 4 has its black at channel 5, the other kinds at the last channel. The next check
    // therefore refuses kind 4 with fewer than six channels, as the black axis writers index a
    // node by this value.
    const int32_t black = kind == 4 ? 5 : static_cast<int32_t>(channels) - 1;
    if (black >= static_cast<int32_t>(channels)) return kBadData;

    // The engine is changed from here on; the rejections above leave it as it was.
    StartDescriptor(e);
    e.lutFormat = format;
    for (int i = 0; i < 3; ++i) {
        e.primarySaturation[i] = in.U8(kFixPrimaryAt + i);
        e.hueShift[i] = in.S8(kFixHueAt + i);
        e.secondarySaturation[i] = in.S8(kFixSecondaryAt + i);
    }
    e.adjustBias = in.S8(kFixBiasAt);
    // These two are big-endian, unlike the percentages of the tagged form, hence S16BE here and
    // S16 in ReadAdjustments.
    d.densityPercentAt0 = in.S16BE(kFixPercentAt);
    d.densityPercentAt255 = in.S16BE(kFixPercentAt + 2);
    for (int i = 0; i < 4; ++i) d.headerWords[i] = in.S16BE(kFixHeaderWordsAt + 2 * i);
    d.lutKind = kind;
    d.outputChannels = channels;
    std::memset(d.channelIds, 0, sizeof(d.channelIds));
    std::memset(d.nodePositions, 0, sizeof(d.nodePositions));
    // Copies one position list per real axis. For three inputs the fourth gridSize is 1 and its
    // positions stay zero.
    for (int a = 0, p = 0; a < 4; ++a) {
        d.gridSize[a] = size[a];
        if (a < axes) std::memcpy(d.nodePositions[a], in.At(at + p), size[a]);
        if (a < axes) p += static_cast<int>(size[a]);
    }
    e.blackChannel = black;
    d.compositeGrey = CompositeGrey(e);
    if (int s = TakeGrid(e, in.At(gridAt)); s != kOk) return s;

    // Needs the grid, blackChannel and the percentages in place. The four-input form derives its
    // axis from the grid itself, so its mono bytes only count towards the offsets.
    if (d.compositeGrey == 0 && TakesBlackOnlyAxis(d.lutKind)) {
        if (!four) {
            if (int s = BlackAxis3(e, in.At(monoAt)); s != kOk) return s;
        } else {
            BlackAxis4Inverse(e);
        }
    }
    // With greyMode 0, compositeGrey can be 1 only through pixelLayout and greyBalance. In the
    // other cases greyData keeps the zeros from TakeGrid.
    if (hasGrey && ColourModeTwo(e) && d.compositeGrey == 1 && e.colorParams.greyMode == 0)
        std::memcpy(e.greyData, in.At(greyAt), size_t{size[0]} * channels);
    if (format == '3' && ColourModeTwo(e)) std::memcpy(e.greyRemap, in.At(remapAt), 256);

    // The fixed formats carry no curve set, so one left from an earlier LUT is dropped.
    if (int s = ReleaseCurveRecord(d); s != kOk) return s;
    if (extraSize != 0) {
        if (int s = TakeBlock(extraSize, 0, d.screenIdBlock, d.screenIdRecord); s != kOk) return s;
        std::memcpy(d.screenIdRecord, in.At(extraOffset), extraSize);
        d.screenIdSize = extraSize;
    }
    return kOk;
}

namespace {

// Offset of the last block of each known tag, or 0 when absent.
bool ReadDirectory(const Bytes& in, size_t (&offsets)[kTagCount])
{
    std::fill(std::begin(offsets), std::end(offsets), 0);
    if (!in.Has(0, kTagDirectoryAt)) return false;
    const uint32_t count = EngReadLE32(in.At(kTagCountAt));
    // Dividing the space that is left avoids a product that could overflow. A 40-byte chunk has
    // room for (40 - 24) / 8 = 2 entries. The header check above keeps the subtraction from
    // wrapping.
    if (count > (in.c.size() - kTagDirectoryAt) / kTagEntryBytes) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = kTagDirectoryAt + kTagEntryBytes * i;
        for (int t = 0; t < kTagCount; ++t) {
            // Tags are four bytes without a terminator, so only those are compared. An entry with
            // an unknown tag matches nothing and is skipped, its offset unchecked.
            if (std::memcmp(in.At(entry), kTagNames[t], 4) != 0) continue;
            const uint32_t offset = EngReadLE32(in.At(entry + 4));
            // Refusing offset 0 is what lets 0 stand for an absent tag in the result. This checks
            // only where a block starts; its length is checked by BlocksFit or by the reader of
            // that block.
            if (offset == 0 || offset >= in.c.size()) return false;
            offsets[t] = offset;
        }
    }
    return true;
}

// The grid fields of a "clut" block.
struct ClutLayout {
    int inputs;
    uint32_t channels;
    uint32_t kind;
    uint32_t size[4];
    size_t idsAt;
    size_t positionsAt;
    size_t gridAt;
    size_t end;
};

bool ParseClut(const Bytes& in, size_t o, bool threeOnly, ClutLayout& l)
{
    // The 11 bytes are the tag, three single-byte fields and up to four axis sizes, which covers
    // the reads below before the number of inputs is known.
    if (!in.Has(o, 11)) return false;
    // Any input count other than 3 is taken as 4. With threeOnly the stored count is ignored.
    l.inputs = (threeOnly || in.U8(o + 4) == 3) ? 3 : 4;
    l.channels = in.U8(o + 5);
    l.kind = StoredKind(in.U8(o + 6));
    l.size[3] = 1;
    for (int a = 0; a < l.inputs; ++a) l.size[a] = in.U8(o + 7 + a);
    l.idsAt = o + 7 + l.inputs;
    if (l.channels < 1 || l.channels > kLutMaxChannels) return false;
    // The layout is channel ids, positions, then grid. For a block at 32 with three 17-node axes
    // and 4 channels, ids are at 42, positions at 46 and the grid at 97, ending at 97 + 19652 =
    // 19749.
    l.positionsAt = l.idsAt + l.channels;
    size_t positions = 0;
    for (int a = 0; a < l.inputs; ++a) {
        if (!AxisSizeValid(l.size[a])) return false;
        positions += l.size[a];
    }
    l.gridAt = l.positionsAt + positions;
    const size_t nodes = size_t{l.size[0]} * l.size[1] * l.size[2] * l.size[3];
    l.end = l.gridAt + nodes * l.channels;
    if (!in.Has(0, l.end)) return false;
    for (int a = 0, p = 0; a < l.inputs; p += static_cast<int>(l.size[a]), ++a)
        if (!PositionsValid(in.At(l.positionsAt + p), l.size[a])) return false;
    return true;
}

int ReadTaggedGrid(LutColorEngine& e, const Bytes& in, size_t o)
{
    TableDescriptor& d = *e.descriptor;
    // 255 marks a channel without an id. Zero cannot serve for that, as id 0 is what selects the
    // black channel below.
    std::memset(d.channelIds, 255, sizeof(d.channelIds));
    std::memset(d.nodePositions, 0, sizeof(d.nodePositions));
    if (o == 0) {
        // Without a grid the table is empty.
        std::fill(std::begin(d.gridSize), std::end(d.gridSize), 0u);
        d.outputChannels = 0;
        return TakeGrid(e, nullptr);
    }
    ClutLayout l{};
    if (!ParseClut(in, o, false, l)) return kBadData;
    d.lutKind = l.kind;
    d.outputChannels = l.channels;
    for (uint32_t c = 0; c < l.channels; ++c) {
        d.channelIds[c] = in.U8(l.idsAt + c);
        // If several channels have id 0, the last one becomes the black channel.
        if (d.channelIds[c] == 0) e.blackChannel = static_cast<int32_t>(c);
    }
    for (int a = 0, p = 0; a < 4; ++a) {
        d.gridSize[a] = l.size[a];
        if (a < l.inputs) {
            std::memcpy(d.nodePositions[a], in.At(l.positionsAt + p), l.size[a]);
            p += static_cast<int>(l.size[a]);
        }
    }
    return TakeGrid(e, in.At(l.gridAt));
}

// Bytes each known block needs from its start (tag and fields).
constexpr size_t kBlockNeeds[kTagCount] = {11, 8, 7, 5, 8, 8, 8, 8, 8, 262, 22, 22, 6, 14};

bool BlocksFit(const Bytes& in, const size_t (&tag)[kTagCount])
{
    // Covers the fixed fields only. Parts whose length is stored in the block, such as the mono
    // table or the curve values, are checked where they are read.
    for (int t = 0; t < kTagCount; ++t)
        if (tag[t] && !in.Has(tag[t], kBlockNeeds[t])) return false;
    return true;
}

void ReadAdjustments(LutColorEngine& e, const Bytes& in, const size_t (&tag)[kTagCount])
{
    TableDescriptor& d = *e.descriptor;
    if (size_t o = tag[kTagDncn])
        for (int i = 0; i < 3; ++i) e.primarySaturation[i] = in.U8(o + 4 + i);
    if (size_t o = tag[kTagHucn])
        for (int i = 0; i < 3; ++i) e.hueShift[i] = in.S8(o + 4 + i);
    if (size_t o = tag[kTagChcn]) e.adjustBias = in.S8(o + 4);
    // inkSetType picks which of the two percentage blocks counts; the other is ignored even when
    // it is the only one present.
    if (size_t o = e.engineParams.inkSetType != 0 ? tag[kTagCdbg] : tag[kTagMdbg]) {
        d.densityPercentAt0 = in.S16(o + 4);
        d.densityPercentAt255 = in.S16(o + 6);
    }
    // The bytes are not in field order: byte 5 is encodingB and byte 7 encodingA. Byte 6 between
    // them belongs to the curve record and is read in ReadCurveRecord.
    if (size_t o = tag[kTagEncd]) {
        d.kindOverride = in.U8(o + 4);
        d.encodingB = in.U8(o + 5);
        d.encodingA = in.U8(o + 7);
    }
    // Both tags fill the same matrix, so "csin" overrides "cspc" when a LUT has both.
    for (int t : {kTagCspc, kTagCsin})
        if (size_t o = tag[t])
            for (int i = 0; i < 9; ++i) e.matrixA[i] = in.S16(o + 4 + 2 * i);
    if (size_t o = tag[kTagGama]) e.lutGamma = in.S16(o + 4);
}

// The "egry" curve record, or its release when the LUT has none.
int ReadCurveRecord(LutColorEngine& e, const Bytes& in, const size_t (&tag)[kTagCount])
{
    TableDescriptor& d = *e.descriptor;
    const size_t o = tag[kTagEgry];
    // The values go into a record that must already exist. Without one the block is passed over,
    // and the release then only has the record's block to deal with.
    if (o == 0 || !d.curveRecord) return ReleaseCurveRecord(d);
    const uint32_t channels = in.U8(o + 5);
    const uint32_t nodes = in.U8(o + 7);
    // One byte per channel lies between the fixed fields and the levels and is skipped. With 4
    // channels and 16 nodes, levels start at o + 18 and values at o + 34, and 128 value bytes end
    // at o + 162.
    const size_t levelsAt = o + 14 + channels;
    const size_t valuesAt = levelsAt + nodes;
    const size_t count = size_t{nodes} * channels;
    if (channels == 0 || nodes == 0 || !in.Has(valuesAt, 2 * count)) return kBadData;
    CurveRecord& r = *d.curveRecord;
    r.channelCount = channels;
    r.nodeCount = nodes;
    r.curveGamma = in.S16(o + 8);
    r.baseCode = in.U8(o + 10);
    // The flag is stored in the "encd" block, not here; -1 says that the LUT has no such block.
    r.curveFlag = tag[kTagEncd] ? in.U8(tag[kTagEncd] + 6) : -1;
    std::memset(r.nodeLevels, 0, sizeof(r.nodeLevels));
    std::memcpy(r.nodeLevels, in.At(levelsAt), nodes);
    uint8_t* values = nullptr;
    if (int s = TakeBlock(2 * count, 0, r.valuesBlock, values); s != kOk) return s;
    r.values = reinterpret_cast<uint16_t*>(values);
    // Assembled value by value from little-endian bytes, so the result does not depend on the byte
    // order or alignment of the source.
    for (size_t i = 0; i < count; ++i) r.values[i] = in.U16(valuesAt + 2 * i);
    return kOk;
}

}  // namespace

int CcReadLutTagged(LutColorEngine& e, std::span<const uint8_t> chunk)
{
    const Bytes in{chunk};
    if (!e.descriptor) return kBadData;
    TableDescriptor& d = *e.descriptor;
    size_t tag[kTagCount];
    if (!ReadDirectory(in, tag) || !BlocksFit(in, tag)) return kBadData;
    StartDescriptor(e);
    e.lutFormat = kLutFormatTagged;
    d.interiorDotTableId = e.interiorId;
    d.rowVariant = e.rowVariant;
    std::memset(d.headerWords, 0, sizeof(d.headerWords));
    // Comes before the other blocks because the mono and grey tables take their lengths from the
    // grid's first axis and channel count.
    if (int s = ReadTaggedGrid(e, in, tag[kTagClut]); s != kOk) return s;
    // Must precede the black axis, whose ink limit uses the percentages read here.
    ReadAdjustments(e, in, tag);
    d.compositeGrey = CompositeGrey(e);

    const size_t g0 = d.gridSize[0];
    const size_t greyBytes = g0 * d.outputChannels;
    const uint8_t* mono = nullptr;
    if (size_t o = tag[kTagMlut]) {
        // Byte 7 gives the length of a lead-in between the fields and the mono levels, so a length
        // of 0 puts them at block byte 8.
        const size_t at = o + 8 + in.U8(o + 7);
        if (!in.Has(at, g0)) return kBadData;
        mono = in.At(at);
    }
    if (d.compositeGrey == 0 && TakesBlackOnlyAxis(d.lutKind) && mono && d.lut) {
        // A fourth size of 1 means a three-input grid, since ParseClut demands at least 2 nodes on
        // a real fourth axis.
        if (d.gridSize[3] == 1) {
            if (int s = BlackAxis3(e, mono); s != kOk) return s;
        } else if (d.outputChannels == 4 || d.outputChannels == 8) {
            if (int s = BlackAxis4Tagged(e, mono); s != kOk) return s;
        } else {
            BlackAxis4Inverse(e);
        }
    }
    const bool wantsGrey = ColourModeTwo(e) && d.compositeGrey == 1;
    if (size_t o = tag[kTagCgry]) {
        // Two variable-length parts come before the grey data, with lengths in bytes 5 and 7. The
        // range is checked even when the current settings do not use the data.
        const size_t at = o + 8 + in.U8(o + 7) + in.U8(o + 5);
        if (!in.Has(at, greyBytes)) return kBadData;
        if (wantsGrey && e.colorParams.greyMode == 0 && greyBytes) std::memcpy(e.greyData, in.At(at), greyBytes);
    } else if (wantsGrey) {
        // These colour settings depend on grey data, so a LUT without a "cgry" block is refused
        // instead of leaving the zeros from TakeGrid in use.
        return kBadData;
    }
    // Filling with 255 first replaces a table left by an earlier LUT when this one has no "gmcn"
    // block or the colour mode does not use it.
    std::memset(e.greyRemap, 255, sizeof(e.greyRemap));
    if (size_t o = tag[kTagGmcn]; o && ColourModeTwo(e)) {
        std::memcpy(e.greyRemap, in.At(o + 6), 256);
    }
    return ReadCurveRecord(e, in, tag);
}

int CcReadClutChunk(LutColorEngine&, std::span<const uint8_t> chunk, ClutRecord& record)
{
    const Bytes in{chunk};
    size_t tag[kTagCount];
    if (!ReadDirectory(in, tag) || tag[kTagClut] == 0) return kBadData;
    ClutLayout l{};
    if (!ParseClut(in, tag[kTagClut], true, l)) return kBadData;
    // Clut grids replace a pixel's R, G and B by their first three outputs.
    if (l.channels < 3) return kBadData;
    record.outputChannels = static_cast<int32_t>(l.channels);
    std::memset(record.nodePositions, 0, sizeof(record.nodePositions));
    for (int a = 0, p = 0; a < 3; p += static_cast<int>(l.size[a]), ++a) {
        record.gridSize[a] = static_cast<int32_t>(l.size[a]);
        for (uint32_t i = 0; i < l.size[a]; ++i) record.nodePositions[a][i] = in.U8(l.positionsAt + p + i);
    }
    // ParseClut has already checked that the grid up to l.end lies inside the chunk, so the copy
    // needs no further test.
    const size_t bytes = l.end - l.gridAt;
    if (int s = TakeBlock(bytes, 0, record.dataBlock, record.nodes); s != kOk) return s;
    std::memcpy(record.nodes, in.At(l.gridAt), bytes);
    return kOk;
}

int CcReadClutGamaChunk(LutColorEngine& e, std::span<const uint8_t> chunk)
{
    const Bytes in{chunk};
    size_t tag[kTagCount];
    if (!ReadDirectory(in, tag) || tag[kTagClut] == 0 || tag[kTagGama] == 0) return kBadData;
    // Here the "clut" tag holds nine 16-bit matrix values, not a grid: 4 + 9 * 2 = 22 bytes.
    // BlocksFit is not used, as its minimum for this tag is the grid's.
    if (!in.Has(tag[kTagClut], 22) || !in.Has(tag[kTagGama], 5)) return kBadData;
    for (int i = 0; i < 9; ++i) e.matrixB[i] = in.S16(tag[kTagClut] + 4 + 2 * i);
    // A single unsigned byte, whereas ReadAdjustments reads a signed 16-bit value from the "gama"
    // block of a LUT.
    e.clutGamma = in.U8(tag[kTagGama] + 4);
    return kOk;
}

// ---------------------------------------------------------------------------
// Writers.

namespace {

void PushLE16(std::vector<uint8_t>& v, int32_t x)
{
    // Taking int32_t lets both int16_t and uint16_t values pass unchanged. A value of -2 is
    // written as bytes 254, 255, which S16 reads back as -2.
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> 8));
}

void Append(std::vector<uint8_t>& v, const std::vector<uint8_t>& bytes)
{
    v.insert(v.end(), bytes.begin(), bytes.end());
}

// Emits the fields in the order ParseClut expects: counts and kind, axis sizes, channel ids,
// positions, grid.
std::vector<uint8_t> ClutFields(const LutGridSpec& g)
{
    std::vector<uint8_t> f;
    f.push_back(static_cast<uint8_t>(g.inputs));
    f.push_back(static_cast<uint8_t>(g.channels));
    f.push_back(g.kind);
    for (int a = 0; a < g.inputs; ++a) f.push_back(static_cast<uint8_t>(g.positions[a].size()));
    // Missing ids become 255, not 0, so a short list does not make the reader take an extra
    // channel as black.
    for (int c = 0; c < g.channels; ++c) f.push_back(c < static_cast<int>(g.channelIds.size()) ? g.channelIds[c] : 255);
    for (int a = 0; a < g.inputs; ++a) Append(f, g.positions[a]);
    Append(f, g.nodes);
    return f;
}

// A block whose fields begin at block byte 4 (after its tag).
TaggedBlock Block(const char* tag, std::vector<uint8_t> fields) { return {tag, std::move(fields)}; }

}  // namespace

std::vector<uint8_t> CcWriteTaggedChunk(const std::vector<TaggedBlock>& blocks)
{
    // Reserves the whole directory up front, so the first block starts right behind it: at 24 + 2
    // * 8 = 40 for two blocks.
    std::vector<uint8_t> out(kTagDirectoryAt + kTagEntryBytes * blocks.size(), 0);
    if (out.size() < kTagDirectoryAt) return {};  // a block count that wrapped the size
    out[0] = 'V';
    out[1] = 'N';
    // Byte 14 stays 0: ' ' and '2' there mark the fixed-header formats.
    out[15] = kLutFormatTagged;
    out[16] = kLutFormatTagged;
    EngWriteLE32(out.data() + kTagCountAt, static_cast<uint32_t>(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t entry = kTagDirectoryAt + kTagEntryBytes * i;
        std::string tag = blocks[i].tag;
        // Pads a short tag with spaces and cuts a long one, because the directory has exactly four
        // bytes for it.
        tag.resize(4, ' ');
        std::memcpy(out.data() + entry, tag.data(), 4);
        // The present end of the buffer is where this block will start, so the offset is stored
        // before the block is appended. The insertion may move the buffer, which is why data() is
        // fetched afresh for each write.
        EngWriteLE32(out.data() + entry + 4, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), tag.begin(), tag.end());
        Append(out, blocks[i].fields);
    }
    return out;
}

std::vector<uint8_t> CcWriteLutTagged(const TaggedLutSpec& s)
{
    std::vector<TaggedBlock> b;
    if (s.clut) b.push_back(Block("clut", ClutFields(*s.clut)));
    if (s.dncn) b.push_back(Block("dncn", {s.dncn->begin(), s.dncn->end()}));
    if (s.hucn) {
        std::vector<uint8_t> f;
        for (int8_t v : *s.hucn) f.push_back(static_cast<uint8_t>(v));
        b.push_back(Block("hucn", f));
    }
    if (s.chcn) b.push_back(Block("chcn", {static_cast<uint8_t>(*s.chcn)}));
    // Both blocks have the same form, two little-endian percentages, and an absent one is skipped.
    for (auto [tag, pct] : {std::pair{"cdbg", &s.cdbg}, std::pair{"mdbg", &s.mdbg}}) {
        if (!*pct) continue;
        std::vector<uint8_t> f;
        PushLE16(f, (**pct)[0]);
        PushLE16(f, (**pct)[1]);
        b.push_back(Block(tag, f));
    }
    if (s.encd) b.push_back(Block("encd", {s.encd->begin(), s.encd->end()}));
    if (s.mlut) {
        std::vector<uint8_t> f = {0, 0, 0, 0};  // bytes 4-6 spare, byte 7 lead-in length 0
        Append(f, *s.mlut);
        b.push_back(Block("mlut", f));
    }
    if (s.cgry) {
        std::vector<uint8_t> f = {0, 0, 0, 0};  // lengths A (byte 5) and L (byte 7) are 0
        Append(f, *s.cgry);
        b.push_back(Block("cgry", f));
    }
    if (s.gmcn) {
        std::vector<uint8_t> f = {0, 0};
        Append(f, *s.gmcn);
        b.push_back(Block("gmcn", f));
    }
    if (s.cspc) {
        std::vector<uint8_t> f;
        for (int16_t v : *s.cspc) PushLE16(f, v);
        b.push_back(Block("cspc", f));
    }
    if (s.gama) {
        std::vector<uint8_t> f;
        PushLE16(f, *s.gama);
        b.push_back(Block("gama", f));
    }
    if (s.egry) {
        const CurveRecordSpec& r = *s.egry;
        // Field i is block byte i + 4, so f[1], f[3], f[4] and f[6] land on bytes 5, 7, 8 and 10,
        // where ReadCurveRecord looks for them.
        std::vector<uint8_t> f(10, 0);
        f[1] = r.channels;
        f[3] = static_cast<uint8_t>(r.nodeLevels.size());
        EngWriteLE16(f.data() + 4, static_cast<uint16_t>(r.gamma));
        f[6] = r.baseCode;
        // Adds the zero bytes, one per channel, that the reader skips before the levels.
        f.resize(10 + r.channels, 0);
        Append(f, r.nodeLevels);
        for (uint16_t v : r.values) PushLE16(f, v);
        b.push_back(Block("egry", f));
    }
    return CcWriteTaggedChunk(b);
}

std::vector<uint8_t> CcWriteClutChunk(const LutGridSpec& grid)
{
    LutGridSpec three = grid;
    // CcReadClutChunk parses three axes whatever the stored count, so the field list must have
    // three sizes and three position lists.
    three.inputs = 3;
    return CcWriteTaggedChunk({Block("clut", ClutFields(three))});
}

std::vector<uint8_t> CcWriteClutGamaChunk(const std::array<int16_t, 9>& matrix, uint8_t gamma)
{
    std::vector<uint8_t> m;
    for (int16_t v : matrix) PushLE16(m, v);
    // The gamma is followed by a zero byte; CcReadClutGamaChunk reads only the first of the two.
    return CcWriteTaggedChunk({Block("clut", m), Block("gama", {gamma, 0})});
}

std::vector<uint8_t> CcWriteLutFixed(const FixedLutSpec& s)
{
    const LutGridSpec& g = s.grid;
    const bool four = s.format == kLutFormatFourInput;
    // The header alone: byte 76 exists only in the four-input form, where it holds the channel
    // count. The tables are appended behind it in the order CcReadLutFixed computes.
    std::vector<uint8_t> out(four ? 77 : 76, 0);
    out[0] = 'V';
    out[1] = 'N';
    out[14] = ' ';
    out[15] = s.format;
    out[24] = g.kind;
    // Writes four bytes, 32 to 35, of which the reader takes the first three.
    for (int i = 0; i < 4; ++i) out[kFixPrimaryAt + i] = s.primarySaturation[i];
    for (int i = 0; i < 3; ++i) {
        out[kFixHueAt + i] = static_cast<uint8_t>(s.hueShift[i]);
        out[kFixSecondaryAt + i] = static_cast<uint8_t>(s.secondarySaturation[i]);
    }
    out[kFixBiasAt] = static_cast<uint8_t>(s.adjustBias);
    auto be16 = [&](size_t at, int16_t v) {
        out[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        out[at + 1] = static_cast<uint8_t>(v);
    };
    be16(kFixPercentAt, s.percentAt0);
    be16(kFixPercentAt + 2, s.percentAt255);
    for (int i = 0; i < 4; ++i) be16(kFixHeaderWordsAt + 2 * i, s.headerWords[i]);
    for (int a = 0; a < 3; ++a) out[kFixSizesAt + a] = static_cast<uint8_t>(g.positions[a].size());
    if (four) {
        out[75] = static_cast<uint8_t>(g.positions[3].size());
        out[76] = static_cast<uint8_t>(g.channels);
    } else {
        out[75] = static_cast<uint8_t>(g.channels);
    }
    for (int a = 0; a < (four ? 4 : 3); ++a) Append(out, g.positions[a]);
    Append(out, g.nodes);
    std::vector<uint8_t> mono = s.mono;
    // Padded or cut to the first axis size, since the reader finds the later tables by that length
    // and not by a stored offset. The grey data and remap below are fitted for the same reason.
    mono.resize(g.positions[0].size(), 0);
    Append(out, mono);
    if (s.format == '2' || s.format == '3') {
        std::vector<uint8_t> grey = s.greyData;
        grey.resize(g.positions[0].size() * static_cast<size_t>(g.channels), 0);
        Append(out, grey);
    }
    if (s.format == '3') {
        std::vector<uint8_t> remap = s.greyRemap;
        remap.resize(256, 0);
        Append(out, remap);
    }
    if (!s.extraBlock.empty()) {
        // Appended last, so the end of the finished tables is its offset. Both header fields are
        // filled in before the append, while out.size() still gives that position.
        EngWriteLE32(out.data() + kFixExtraOffsetAt, static_cast<uint32_t>(out.size()));
        EngWriteLE32(out.data() + kFixExtraSizeAt, static_cast<uint32_t>(s.extraBlock.size()));
        Append(out, s.extraBlock);
    }
    return out;
}
