/*
 * Turns a dot-table chunk and a built-in curve into numbers looked up by input grey level. The
 * reader works out the chunk's layout, brings its triples to 256 levels on a 0..65535 scale and
 * stores them in the engine with a dot mode. The threshold builder then combines those tables with
 * the row curve, the matrix level count and the black output along the grey axis of the first
 * converter table. It therefore has to run after the matrix, the curve and the dot tables are in
 * the engine. Failures come back as status codes.
 */
#include "screening/row_dot_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"

using namespace eng_status;

namespace {

// ---------------------------------------------------------------------------
// Built-in row curves: the diffusion threshold per level (the high byte of a
// diffused amount) in units of 256. The curves are defined by their anchor
// levels and filled in linearly between them.

constexpr int kAnchorCount = 14;
// These must rise strictly from 0 to 255: MakeCurve divides by the gap between neighbours, and a
// level outside the anchors would stay 0.
constexpr std::array<int, kAnchorCount> kAnchorLevels = {0, 1, 2, 16, 32, 64, 96, 128, 160, 192, 224, 240, 254, 255};
constexpr std::array<std::array<int16_t, kAnchorCount>, 6> kAnchors = {{
    {128, 30, 38, 70, 79, 95, 111, 128, 144, 160, 177, 185, 214, 128},
    {128, 30, 38, 44, 69, 95, 111, 128, 144, 160, 177, 185, 214, 128},
    {128, 25, 32, 65, 101, 145, 179, 223, 255, 270, 285, 292, 298, 298},
    {128, 30, 36, 61, 83, 119, 141, 161, 170, 180, 188, 191, 193, 193},
    {128, 27, 29, 63, 75, 99, 123, 147, 172, 196, 220, 232, 242, 243},
    {128, 29, 35, 54, 68, 87, 106, 125, 145, 164, 183, 200, 214, 215},
}};

// Each segment fills both of its end levels, so a shared anchor is written twice with the same
// value. Division truncates: in the first curve level 8 lies between 2 (38) and 16 (70) and
// becomes 38 + 32 * 6 / 14 = 51.
constexpr std::array<int16_t, kRowLevels> MakeCurve(const std::array<int16_t, kAnchorCount>& anchor)
{
    std::array<int16_t, kRowLevels> c{};
    for (int k = 0; k + 1 < kAnchorCount; ++k) {
        const int l0 = kAnchorLevels[size_t(k)], l1 = kAnchorLevels[size_t(k) + 1];
        const int v0 = anchor[size_t(k)], v1 = anchor[size_t(k) + 1];
        for (int i = l0; i <= l1; ++i) c[size_t(i)] = static_cast<int16_t>(v0 + (v1 - v0) * (i - l0) / (l1 - l0));
    }
    return c;
}

// Evaluated at compile time; curve number k is stored at index k - 1.
constexpr std::array<std::array<int16_t, kRowLevels>, 6> kCurves = {
    MakeCurve(kAnchors[0]), MakeCurve(kAnchors[1]), MakeCurve(kAnchors[2]),
    MakeCurve(kAnchors[3]), MakeCurve(kAnchors[4]), MakeCurve(kAnchors[5]),
};

// ---------------------------------------------------------------------------
// Dot-table header as this engine reads it.

constexpr size_t kHeaderBytes = 32;
// A chunk without a header: its triples begin at byte 0, as single bytes for 256 levels.
constexpr int kTypeBare = -1;
// Upper bound on the directory entries searched, whatever count the chunk states.
constexpr int kMaxDirectory = 14;

struct DotHeader {
    int type = 0;
    int columns = 0;
    int levels = 0;
    int bits = 8;
    int extraBits = 0;
    int scaleFlag = 0;
    size_t data = 0;      // first byte of the entries
    bool planar = false;  // type 4: three columns one after another
    int secondBytes = 0;  // type 2: bytes per entry of the second table
    int secondKind = 0;   // type 2: byte 17
};

// Brings the layouts to one DotHeader so that the code after it need not know the chunk type,
// apart from a few type 2 and type 3 cases. Column count, level count and scale are only copied
// here; CheckShape has to pass before they are used for sizes.
int ReadHeader(std::span<const uint8_t> chunk, DotHeader& h)
{
    h.type = HtRowDotTableType(chunk);
    if (h.type == kTypeBare) {
        h.columns = 3;
        h.levels = 256;
        h.data = 0;
        return kOk;
    }
    // Covers the fixed-offset reads from p below; the highest of them ends at byte 25.
    if (!EngHasBytes(chunk, 0, kHeaderBytes)) return kBadDotTableLayout;
    const uint8_t* p = chunk.data();
    switch (h.type) {
    case 0:
        h.columns = EngReadLE16(p + 16);
        h.levels = EngReadLE16(p + 18);
        h.data = kHeaderBytes;
        return kOk;
    case 2: {
        h.columns = p[16];
        h.levels = EngReadLE16(p + 18);
        const int bytes = p[20];
        if (bytes != 1 && bytes != 2) return kBadDotTableLayout;
        h.bits = 8 * bytes;
        // With the scale flag set, 8 extra bits give a full scale of 65535 for two-byte entries,
        // and 0 extra bits give 255 for one-byte entries.
        h.extraBits = bytes == 2 ? 8 : 0;
        h.scaleFlag = 1;
        h.secondBytes = p[21];
        if (h.secondBytes != 1 && h.secondBytes != 2) return kBadDotTableLayout;
        h.secondKind = p[17];
        h.data = kHeaderBytes;
        return kOk;
    }
    case 3:
        h.columns = EngReadLE16(p + 16);
        h.levels = EngReadLE16(p + 18);
        h.bits = EngReadLE16(p + 20);
        h.extraBits = EngReadLE16(p + 22);
        h.scaleFlag = EngReadLE16(p + 24);
        // A stored width of 0 means 8-bit entries.
        if (h.bits == 0) h.bits = 8;
        h.data = kHeaderBytes;
        return kOk;
    case 4: {
        uint32_t offset = 0;
        // The table belongs to the directory entry for ink 0. Its own 96-byte header must lie
        // inside the chunk before the column count is read from it.
        if (HtRowFindDotChannel(chunk, 0, &offset) == 0 || !EngHasBytes(chunk, offset, 96)) return kBadDotTableLayout;
        h.columns = static_cast<int16_t>(EngReadLE16(p + offset + 8));
        h.levels = EngReadLE16(p + 18);
        h.bits = EngReadLE16(p + 20);
        h.extraBits = EngReadLE16(p + 22);
        h.scaleFlag = EngReadLE16(p + 24);
        // The entries follow the ink's header, not the chunk header, so the offset is relative to
        // the chunk start.
        h.data = size_t{offset} + 96;
        h.planar = true;
        if (h.bits != 16) return kBadDotTableLayout;
        return kOk;
    }
    default: return kBadDotTableLayout;
    }
}

// Guards the fixed-size work: ReadTriples writes into scratch for 512 triples, and the scaling
// shifts by the extra bits.
int CheckShape(const DotHeader& h)
{
    if (h.columns != 3) return kBadDotTableLayout;
    if (h.bits != 8 && h.bits != 16) return kBadDotTableLayout;
    if (h.levels != 256 && h.levels != 512) return kBadDotTableDepth;
    // Values are at most 16 bits: more extra bits than 8 leave no scale.
    if (h.extraBits < 0 || h.extraBits > 8) return kBadDotTableDepth;
    return kOk;
}

// Reads the first table's triples into out (levels x 3 values).
int ReadTriples(std::span<const uint8_t> chunk, const DotHeader& h, int dotBits, int32_t (*out)[3])
{
    const size_t bytes = size_t(h.bits / 8);
    const size_t levels = size_t(h.levels);
    // Checked once for the whole table, so the value lookups below need no test of their own.
    if (!EngHasBytes(chunk, h.data, bytes * 3 * levels)) return kBadDotTableLayout;
    const uint8_t* p = chunk.data() + h.data;
    auto value = [&](size_t index) -> int32_t { return bytes == 1 ? p[index] : EngReadLE16(p + 2 * index); };
    if (h.planar) {
        for (size_t i = 0; i < levels; ++i)
            for (size_t c = 0; c < 3; ++c) out[i][c] = value(c * levels + i);
        return kOk;
    }
    // For one-bit dots a type 3 table supplies just its third column, which moves to the first
    // place; the other two become 0, so no second or third dot arises from it.
    const bool thirdOnly = h.type == 3 && dotBits == 1;
    for (size_t i = 0; i < levels; ++i) {
        if (thirdOnly) {
            out[i][0] = value(3 * i + 2);
            out[i][1] = 0;
            out[i][2] = 0;
            continue;
        }
        for (size_t c = 0; c < 3; ++c) out[i][c] = value(3 * i + c);
    }
    return kOk;
}

// The second table of a type-2 chunk into out; sets the dot mode.
int ReadSecondTable(std::span<const uint8_t> chunk, const DotHeader& h, int32_t (*out)[3], int32_t& dotMode)
{
    if (h.secondBytes != 2) return kNoDotColumnSet;
    int perLevel = 0;
    switch (h.secondKind) {
    case 1: perLevel = 1; break;
    case 2: perLevel = 2; break;
    case 3: perLevel = 3; break;
    default: return kBadDotTableLayout;
    }
    const size_t levels = size_t(h.levels);
    // The second table follows directly after the first one, whose size depends on its own entry
    // width: 256 levels of one byte put it 768 bytes after h.data.
    const size_t from = h.data + size_t(h.bits / 8) * levels * 3;
    if (!EngHasBytes(chunk, from, 2 * size_t(perLevel) * levels)) return kBadDotTableLayout;
    const uint8_t* p = chunk.data() + from;
    for (size_t i = 0; i < levels; ++i) {
        const uint8_t* q = p + 2 * size_t(perLevel) * i;
        out[i][0] = EngReadLE16(q);
        out[i][1] = perLevel == 3 ? EngReadLE16(q + 2) : 0;
        // Two values per level are the first and third columns, with the second left 0; three
        // values fill the columns in order.
        out[i][2] = perLevel == 2 ? EngReadLE16(q + 2) : perLevel == 3 ? EngReadLE16(q + 4) : 0;
    }
    // These entries are two bytes wide, so the scale is already 65535 and the call changes nothing
    // but 512 levels, which it halves. The column test below looks at 256 levels and needs that
    // done first.
    if (const int s = HtRowScaleDotTable(out, h.levels, 8, 1)) return s;
    // With two values per level and an 8-bit first table, an empty first column means a single dot
    // size: the third column moves to the first and the mode is 2. Kind 3 sets no mode and keeps
    // the 1 given by the caller.
    if (h.bits == 8 && h.secondKind == 2)
        dotMode = HtRowDotColumnsUsed(out) == 1 ? 2 : 3;
    else if (h.secondKind == 1)
        dotMode = 2;
    else if (h.secondKind == 2)
        dotMode = 3;
    return kOk;
}

// Weighted mean of two node values for level j, rounded down; pr must be above pl. With 1000 at
// position 0 and 2000 at 16, level 4 gives (1000 * 12 + 2000 * 4) / 16 = 1250.
uint32_t Interpolate(uint32_t left, uint32_t right, int pl, int pr, int j)
{
    const int64_t value = (int64_t{left} * (pr - j) + int64_t{right} * (j - pl)) / (pr - pl);
    return static_cast<uint32_t>(value);
}

// Node values along the grey axis.
struct AxisNode {
    // Input grey level of the node, 0..255.
    int position;
    // Share of the first dot, 0..65535, from the engine's fractions.
    uint32_t amount;
    // Row curve value for that amount, in units of 256.
    uint32_t curve;
    uint32_t third;
    uint32_t second;
};

// The black byte of node i of the grey axis, or -1 when it is not held.
int BlackAt(const TableDescriptor& td, int channel, uint32_t i, bool threeInput)
{
    const uint32_t n = td.gridSize[0];
    // With three inputs the grey axis is the diagonal, where all three indices equal i, so the
    // step is n * n + n + 1: for n = 17 node i is entry 307 * i.
    const size_t node = threeInput ? size_t(i) * (size_t(n) * n + n + 1) : i;
    const size_t at = node * td.outputChannels + size_t(channel);
    if (td.lut == nullptr || at >= TdLutBytes(td)) return -1;
    return td.lut[at];
}

}  // namespace

// Tells tagged chunks, whose type is the number at byte 8, from bare ones. A bare chunk is
// recognised by its first values: a zero triple for level 0 and at most 20 in the first column of
// level 1.
int HtRowDotTableType(std::span<const uint8_t> chunk)
{
    if (EngHasBytes(chunk, 0, 12) && std::memcmp(chunk.data() + 4, kDotTableTag, 4) == 0)
        return static_cast<int>(EngReadLE32(chunk.data() + 8));
    if (EngHasBytes(chunk, 0, 4) && chunk[0] == 0 && chunk[1] == 0 && chunk[2] == 0 && chunk[3] <= 20) return kTypeBare;
    return kDotTableNone;
}

// Takes the first entry that names the ink. Entries are 8 bytes apart from byte 48: the ink in the
// first byte, the offset in the next four. offset is written only when 1 is returned.
int HtRowFindDotChannel(std::span<const uint8_t> chunk, int inkId, uint32_t* offset)
{
    if (!EngHasBytes(chunk, 0, 48)) return 0;
    const int count = static_cast<int16_t>(EngReadLE16(chunk.data() + 34));
    // A negative count becomes 0 and a large one is cut to 14.
    const int entries = std::clamp(count, 0, kMaxDirectory);
    for (int i = 0; i < entries; ++i) {
        const size_t at = 48 + 8 * size_t(i);
        if (!EngHasBytes(chunk, at, 5)) return 0;
        if (chunk[at] != inkId) continue;
        const uint32_t o = EngReadLE32(chunk.data() + at + 1);
        // Offsets of 2 GB and more are treated as not found.
        if (static_cast<int32_t>(o) < 0) return 0;
        *offset = o;
        return 1;
    }
    return 0;
}

int HtRowScaleDotTable(int32_t (*triples)[3], int levels, int extraBits, int scaleFlag)
{
    if (levels != 256 && levels != 512) return kBadDotTableDepth;
    // The flag picks which number counts as full coverage. With 4 extra bits it is 4095 when set
    // and 255 << 4 = 4080 when clear.
    const uint64_t full = scaleFlag != 0 ? (uint64_t{1} << (extraBits + 8)) - 1 : uint64_t{255} << extraBits;
    if (full != kRowDotFull) {
        for (int i = 0; i < levels; ++i)
            for (int c = 0; c < 3; ++c) {
                // Negative values count as 0. On a full scale of 255 each step is worth 257, so
                // 128 becomes 32896.
                const uint64_t v = uint64_t(std::max(triples[i][c], 0)) * kRowDotFull / full;
                // Values above the stated full scale print full coverage.
                triples[i][c] = static_cast<int32_t>(std::min<uint64_t>(v, kRowDotFull));
            }
    }
    // Keeps the even levels, so level 511 is dropped and the last one kept is 510. Going upwards
    // is what allows this in place: triple 2k is read before any later step writes over it.
    if (levels == 512)
        for (int k = 0; k < kRowLevels; ++k) std::copy(triples[2 * k], triples[2 * k] + 3, triples[k]);
    return kOk;
}

// Works on 256 levels, so 512-level tables must go through HtRowScaleDotTable first. The triples
// change only when 1 is returned; a third column that is itself all zero also gives 1.
int HtRowDotColumnsUsed(int32_t (*triples)[3])
{
    for (int i = 0; i < kRowLevels; ++i)
        if (triples[i][0] != 0 || triples[i][1] != 0) return 0;
    for (int i = 0; i < kRowLevels; ++i) {
        triples[i][0] = triples[i][2];
        triples[i][2] = 0;
    }
    return 1;
}

// The mode starts at 1, meaning the first table drives the thresholds; only a type 2 chunk can
// change it. The shape is checked before scratch is filled, and each table is copied to the engine
// after scaling, so the scratch block can serve both.
int HtRowReadDotTable12(RowDiffusionEngine& engine, std::span<const uint8_t> chunk)
{
    engine.dotMode = 1;
    DotHeader h;
    if (const int s = ReadHeader(chunk, h)) return s;
    if (const int s = CheckShape(h)) return s;
    EngScratchBlock scratch;
    if (const int s = scratch.Allocate(sizeof(int32_t) * 3 * 512)) return s;
    auto* work = static_cast<int32_t(*)[3]>(scratch.data());
    if (const int s = ReadTriples(chunk, h, engine.params.dotBits, work)) return s;
    if (const int s = HtRowScaleDotTable(work, h.levels, h.extraBits, h.scaleFlag)) return s;
    std::memcpy(engine.dotTable1, work, sizeof(engine.dotTable1));
    if (h.type != 2) return kOk;
    if (const int s = ReadSecondTable(chunk, h, work, engine.dotMode)) return s;
    std::memcpy(engine.dotTable2, work, sizeof(engine.dotTable2));
    return kOk;
}

const int16_t* HtRowCurveData(int curveNumber)
{
    if (curveNumber < 1 || curveNumber > 6) return nullptr;
    return kCurves[size_t(curveNumber - 1)].data();
}

// The horizontal resolution decides first; the flag matters only at 1440 and 2880. 2880 x 1440
// takes curve 6 whatever the flag, while 2880 x 720 takes 3 with the flag and 4 without. On
// refusal curve and curveNumber stay as they were.
int HtRowBuiltinCurve12(int32_t (&curve)[kRowLevels], int32_t resolutionX, int32_t resolutionY, int32_t curveFlag,
                        int32_t /*dotBits*/, int* curveNumber)
{
    int number = 0;
    switch (resolutionX) {
    case 360: number = 1; break;
    case 720: number = 2; break;
    case 1440: number = curveFlag != 0 ? 5 : 6; break;
    case 2880: number = resolutionY == 1440 ? 6 : curveFlag != 0 ? 3 : 4; break;
    default: return kBadData;
    }
    const int16_t* data = HtRowCurveData(number);
    for (int i = 0; i < kRowLevels; ++i) curve[i] = data[i];
    if (curveNumber != nullptr) *curveNumber = number;
    return kOk;
}

// First derives three numbers per dot-table level, then follows the converter table's grey axis to
// find which of those levels each input grey prints with, and interpolates between its nodes.
int HtRowBuildLevelThresholds(RowDiffusionEngine& engine)
{
    const int32_t(*table)[3] = engine.dotMode == 1 ? engine.dotTable1 : engine.dotTable2;
    const uint32_t a = engine.matrixLevels;
    for (int k = 0; k < kRowLevels; ++k) {
        const uint32_t f = static_cast<uint32_t>(table[k][0]);
        const uint32_t s = static_cast<uint32_t>(table[k][1]);
        const uint32_t t = static_cast<uint32_t>(table[k][2]);
        // Scales coverage to matrix levels: with 256 levels, 32768 becomes 128.
        engine.thirdThresholds[k] = t * a / kRowDotFull;
        // The second threshold includes the third, so the range between the two belongs to the
        // second dot.
        engine.secondThresholds[k] = engine.dotMode == 3 ? 0 : (s + t) * a / kRowDotFull;
        // A level whose second and third columns leave no room takes the
        // whole remainder for its first dot.
        const uint64_t used = uint64_t{s} + t;
        uint32_t fraction = 0;
        // The first dot's coverage becomes a share of the room the other dots leave. With f =
        // 16384 and used = 32767 the remaining room is 32768, so the fraction is 32767, about
        // half.
        if (f != 0)
            fraction = used >= kRowDotFull ? kRowDotFull
                                           : static_cast<uint32_t>(std::min<uint64_t>(
                                                 uint64_t{f} * kRowDotFull / (kRowDotFull - used), kRowDotFull));
        engine.fractions[k] = fraction;
    }

    const TableDescriptor& td = engine.tables[0];
    const uint32_t n = td.gridSize[0];
    // The upper bound keeps the loops below inside the fixed nodes array.
    if (n < 2 || n > kLutMaxNodes) return kBadData;
    const bool threeInput = td.gridSize[1] > 1 || td.gridSize[2] > 1;
    if (threeInput && (td.gridSize[1] != n || td.gridSize[2] != n || td.gridSize[3] > 1)) return kBadData;
    int channel = -1;
    for (uint32_t c = 0; c < td.outputChannels && c < uint32_t(kLutMaxChannels); ++c)
        if (td.channelIds[c] == 0) {
            channel = int(c);
            break;
        }
    if (channel < 0) return kBadData;
    // The axis must start at level 0, rise strictly and end at 255.
    if (td.nodePositions[0][0] != 0 || td.nodePositions[0][n - 1] != 255) return kBadData;
    // Equal neighbours would make Interpolate divide by zero; the end at 255 keeps the search for
    // the right-hand node within the array.
    for (uint32_t i = 1; i < n; ++i)
        if (td.nodePositions[0][i] <= td.nodePositions[0][i - 1]) return kBadData;

    // Entry 0 of the curve is kept aside for levels with no first dot, and entry 1 takes its place
    // so that small amounts below 256 use it. This alters the engine's curve, so a second run
    // without reloading it would lose the original entry.
    const int32_t r0 = engine.rowCurve[0];
    engine.rowCurve[0] = engine.rowCurve[1];
    std::array<AxisNode, kLutMaxNodes> nodes{};
    for (uint32_t i = 0; i < n; ++i) {
        const int b = BlackAt(td, channel, i, threeInput);
        if (b < 0) return kBadData;
        AxisNode& node = nodes[i];
        node.position = td.nodePositions[0][i];
        node.amount = engine.fractions[b];
        // Amounts are at most 65535, so the index stays within 0..255.
        node.curve = static_cast<uint32_t>(engine.rowCurve[node.amount >> 8]);
        node.third = engine.thirdThresholds[b];
        node.second = engine.secondThresholds[b];
    }

    if (const int s = EngAllocSlot(engine.slots[kRowSlotLevelTable], sizeof(RowLevelEntry) * kRowLevels, 0)) return s;
    RowLevelEntry* levels = HtRowLevelTable(engine);
    // Index of the first node at or beyond j; it only moves forward because j rises.
    uint32_t right = 1;
    for (int j = 0; j < kRowLevels; ++j) {
        while (nodes[right].position < j) ++right;
        uint32_t amount, curve, third, second;
        const AxisNode& r = nodes[right];
        if (r.position == j) {
            amount = r.amount;
            // A node without a first dot takes the kept entry times 256, far above normal curve
            // values. With 128 the threshold comes to -8388608.
            curve = r.amount == 0 ? static_cast<uint32_t>(r0) * 256u : r.curve;
            third = r.third;
            second = r.second;
        } else if (j == 0) {
            const AxisNode& l = nodes[0];
            amount = l.amount;
            curve = l.amount == 0 ? static_cast<uint32_t>(r0) * 256u : l.curve;
            third = l.third;
            second = l.second;
        } else {
            const AxisNode& l = nodes[right - 1];
            amount = Interpolate(l.amount, r.amount, l.position, r.position, j);
            curve = Interpolate(l.curve, r.curve, l.position, r.position, j);
            third = Interpolate(l.third, r.third, l.position, r.position, j);
            second = Interpolate(l.second, r.second, l.position, r.position, j);
        }
        levels[j].amount = static_cast<int32_t>(amount);
        // Distance of the amount from its curve threshold, which is negative where the curve lies
        // higher. Curve 1 at amount 8192 reads level 32, value 79, and gives 8192 - 20224 =
        // -12032. The subtraction wraps as unsigned and the cast restores the sign.
        levels[j].threshold = static_cast<int32_t>(amount - curve * 256u);
        // Two thresholds in one word, the third below and the second from bit 16 up: 128 and 200
        // give 13107328.
        engine.packedThresholds[j] = third + 65536u * second;
    }
    return kOk;
}
