// Dot table readers and writers (single-table types 0, 2, 3, the bare older
// table, and the per-ink directory type 4).
#include "engine/dot_tables.h"

#include <algorithm>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace {

using namespace eng_status;

// Offsets of the single-table header.
constexpr size_t kHdrColumns = 16;
constexpr size_t kHdrLevels = 18;
constexpr size_t kHdrBits = 20;
constexpr size_t kHdrExtraBits = 22;
constexpr size_t kHdrScale = 24;
constexpr size_t kEntriesAt = 32;
// Offsets of the per-ink header and directory.
constexpr size_t kInkCountAt = 34;
constexpr size_t kDirectoryAt = 48;
constexpr size_t kDirectoryStride = 8;
// This offset and the three below count from the start of one ink's table, not from the chunk.
constexpr size_t kInkColumnsAt = 8;
constexpr size_t kInkPresentAt = 16;
constexpr size_t kInkWeightsAt = 32;
constexpr size_t kInkDataAt = 96;

constexpr int kBareLevels = 256;
constexpr uint8_t kBareMaxLead = 20;

uint16_t Le16(std::span<const uint8_t> c, size_t at) { return EngReadLE16(c.data() + at); }
int16_t Le16s(std::span<const uint8_t> c, size_t at) { return static_cast<int16_t>(EngReadLE16(c.data() + at)); }

bool HasTag(std::span<const uint8_t> chunk)
{
    return chunk.size() >= 12 && std::memcmp(chunk.data() + 4, kDotTableTag, 4) == 0;
}

// Reads levels x 3 values (1 or 2 bytes each, unsigned) from `at`.
void ReadTriples(std::span<const uint8_t> chunk, size_t at, int levels, int bytesPerValue, DotLevelTable& out)
{
    // Values are stored level by level with the three dot sizes together, unlike the per-ink
    // tables that EngReadDotColumns walks column by column. The caller must have checked the
    // length, since nothing here looks at the chunk's size.
    const uint8_t* p = chunk.data() + at;
    for (int l = 0; l < levels; ++l) {
        for (int c = 0; c < 3; ++c) {
            out.level[l][c] = bytesPerValue == 1 ? p[0] : static_cast<int32_t>(EngReadLE16(p));
            p += bytesPerValue;
        }
    }
}

// A shift of 4 - e brings values with e extra bits to the common scale: 255 with none becomes 255
// x 16 = 4080, and 4 extra bits need no shift. Callers keep e within 0..4, because a negative
// shift count is undefined.
void ShiftTable(DotLevelTable& table, int levels, int shift)
{
    if (shift == 0) return;
    for (int l = 0; l < levels; ++l)
        for (auto& v : table.level[l]) v <<= shift;
}

// Header of an older single-table layout after the type decides its fields.
struct LegacyHeader {
    int columns;
    int levels;
    int bits;
    int extraBits;
    int scale;
    size_t dataAt;
};

// Fills in what the type stores and sets defaults for the rest. It does not judge columns, bits or
// levels, so callers must check those before sizing a read with them.
int ReadLegacyHeader(std::span<const uint8_t> chunk, int type, LegacyHeader& h)
{
    if (type == kDotTableBare) {
        h = {3, kBareLevels, 8, 0, 0, 0};
        return kOk;
    }
    if (type != 0 && type != 2 && type != 3) return kBadDotTableLayout;
    if (chunk.size() < kEntriesAt) return kBadData;
    h.dataAt = kEntriesAt;
    h.levels = Le16(chunk, kHdrLevels);
    h.extraBits = 0;
    h.scale = 0;
    if (type == 0) {
        h.columns = Le16(chunk, kHdrColumns);
        h.bits = 8;
    } else if (type == 2) {
        h.columns = chunk[kHdrColumns];
        // Type 2 stores bytes per value, so 2 becomes 16 bits. Type 3 stores the bits themselves,
        // with 0 standing for 8.
        h.bits = 8 * chunk[kHdrBits];
    } else {
        h.columns = Le16(chunk, kHdrColumns);
        h.bits = Le16(chunk, kHdrBits);
        if (h.bits == 0) h.bits = 8;
        h.extraBits = Le16(chunk, kHdrExtraBits);
        h.scale = Le16(chunk, kHdrScale);
    }
    return kOk;
}

// Brings legacy values to the 4080 scale.
int ScaleLegacy(DotLevelTable& table, const LegacyHeader& h)
{
    // The flag chooses what counts as full scale in the source: without it 255 << extraBits,
    // reached by a plain shift; with it the largest number of 8 + extraBits bits. At 4 extra bits
    // these are 4080 and 4095.
    if (!h.scale) {
        if (h.extraBits > 4) return kBadDotTableDepth;
        ShiftTable(table, h.levels, 4 - h.extraBits);
        return kOk;
    }
    if (h.extraBits > 11) return kBadDotTableDepth;
    const int64_t full = (int64_t{1} << (h.extraBits + 8)) - 1;
    if (full == kDotFullScale) return kOk;
    // Adding full / 2 rounds to the nearest value. With no extra bits full is 255, and 128 gives
    // (127 + 4080 x 128) / 255 = 2048.
    for (int l = 0; l < h.levels; ++l)
        for (auto& v : table.level[l]) v = static_cast<int32_t>((full / 2 + int64_t{kDotFullScale} * v) / full);
    return kOk;
}

// Required ink ids of an ink-set type; false for types that take no per-ink table.
bool RequiredInkIds(int inkSetType, bool (&required)[kDotTableInkIds])
{
    // Each row lists the ids a per-ink table of that type must contain. The ids of a row go to
    // different slots in EngInkIdToSlot, which a new row has to keep, or one ink would overwrite
    // another.
    static constexpr struct {
        int type;
        int count;
        int ids[8];
    } kRequired[] = {
        {1, 4, {0, 1, 2, 3}},
        {5, 4, {0, 1, 2, 3}},
        {3, 6, {0, 1, 2, 3, 4, 5}},
        {4, 7, {0, 1, 2, 3, 4, 5, 6}},
        {6, 7, {0, 1, 2, 3, 4, 5, 7}},
        {7, 7, {0, 1, 2, 3, 8, 9, 10}},
        {9, 8, {0, 1, 2, 3, 4, 5, 7, 11}},
    };
    std::fill(std::begin(required), std::end(required), false);
    for (const auto& row : kRequired) {
        if (row.type != inkSetType) continue;
        for (int i = 0; i < row.count; ++i) required[row.ids[i]] = true;
        return true;
    }
    return false;
}

int BytesPerInkValue(int bits) { return bits == 16 ? 2 : 1; }

// Ink 0 prints only the second and third dot sizes: its table keeps them and
// the extra slot gets them moved up by one column.
void MoveInkZeroToExtraSlot(std::span<InkDotSlot, kInkDotSlotCount> slots, int t)
{
    DotLevelTable& ink0 = slots[0].tables[t];
    DotLevelTable& extra = slots[kExtraInkDotSlot].tables[t];
    for (int l = 0; l < kDotLevels; ++l) {
        // On summed tables the first column is not zero even when the chunk lacks it, so it has to
        // be cleared. A stored row 0, 300, 100 accumulates to 400, 400, 100; ink 0 keeps 0, 400,
        // 100 and the extra slot gets 400, 100, 0.
        ink0.level[l][0] = 0;
        extra.level[l][0] = ink0.level[l][1];
        extra.level[l][1] = ink0.level[l][2];
        extra.level[l][2] = 0;
    }
}

}  // namespace

// Ids 4 and 8, 5 and 9, and 6, 7 and 10 share slots. The -1 must not reach an array index; the
// loaders rely on EngCheckInkDotTableSet having refused such ids first.
int EngInkIdToSlot(int inkId)
{
    static constexpr int kSlots[kDotTableInkIds] = {0, 1, 2, 3, 4, 5, 6, 6, 4, 5, 6, 7};
    if (inkId < 0 || inkId >= kDotTableInkIds) return -1;
    return kSlots[inkId];
}

// The tag is tried first. An untagged chunk counts as bare when it opens with three zero bytes,
// its level 0, and a fourth byte of at most 20, the first value of level 1. Whether the whole
// table is there is left to the reader.
int EngDotTableFormat(std::span<const uint8_t> chunk)
{
    if (HasTag(chunk)) return static_cast<int>(EngReadLE32(chunk.data() + 8));
    if (chunk.size() >= 4 && chunk[0] == 0 && chunk[1] == 0 && chunk[2] == 0 && chunk[3] <= kBareMaxLead)
        return kDotTableBare;
    return kDotTableNone;
}

// Turns separate amounts into running sums from the third dot size up: 10, 20, 30 becomes 60, 50,
// 30. The second column must be summed before the first, which builds on it. A second run would
// add again, so a table may pass through here only once.
void EngAccumulateDotTable(DotLevelTable& table)
{
    for (auto& l : table.level) {
        l[1] += l[2];
        l[0] += l[1];
    }
}

// Doubles a 256-level table to 512 in place. Even levels take the source as it is, odd ones the
// truncated mean of two neighbours: 10 and 13 give 11. The copy is needed because the writes at 2k
// and 2k + 1 run ahead of the reads at k.
int EngExpandDotTable(DotLevelTable& table)
{
    EngScratchBlock scratch;
    if (int s = scratch.Allocate(sizeof(DotLevelTable)); s != kOk) return s;
    auto* in = static_cast<DotLevelTable*>(scratch.data());
    std::memcpy(in, &table, sizeof(DotLevelTable));
    for (int k = 0; k < kBareLevels - 1; ++k) {
        for (int c = 0; c < 3; ++c) {
            table.level[2 * k][c] = in->level[k][c];
            table.level[2 * k + 1][c] = (in->level[k][c] + in->level[k + 1][c]) / 2;
        }
    }
    for (int c = 0; c < 3; ++c) {
        table.level[510][c] = in->level[255][c];
        table.level[511][c] = in->level[255][c];
    }
    return kOk;
}

// Takes type 0, 2, 3 and bare tables to 512 levels on the 4080 scale. Scaling comes before
// EngExpandDotTable, so the means are formed from scaled values. ScaleLegacy refuses a depth only
// after the values are read, so out may be changed on failure.
int EngLoadDotTableLegacy(std::span<const uint8_t> chunk, DotLevelTable& out)
{
    LegacyHeader h{};
    if (int s = ReadLegacyHeader(chunk, EngDotTableFormat(chunk), h); s != kOk) return s;
    if (h.columns != 3) return kBadDotTableLayout;
    if (h.bits != 8 && h.bits != 16) return kBadDotTableLayout;
    // Levels are checked before the values are read so that a large count
    // never reaches past the table.
    if (h.levels != kBareLevels && h.levels != kDotLevels) return kBadDotTableDepth;
    const int bytes = h.bits / 8;
    if (!EngHasBytes(chunk, h.dataAt, static_cast<size_t>(h.levels) * 3 * bytes)) return kBadData;
    ReadTriples(chunk, h.dataAt, h.levels, bytes, out);
    if (int s = ScaleLegacy(out, h); s != kOk) return s;
    if (h.levels == kBareLevels) return EngExpandDotTable(out);
    return kOk;
}

// Reads the direct 512-level layout itself and hands the rest to EngLoadDotTableLegacy, including
// chunks too short for the header. In the direct form a bits field of 0 counts as 8, and 8-bit
// data may have no extra bits.
int EngLoadDotTable3(std::span<const uint8_t> chunk, DotLevelTable& out)
{
    if (chunk.size() < kEntriesAt) return EngLoadDotTableLegacy(chunk, out);
    const int levels = Le16(chunk, kHdrLevels);
    const int bits = Le16(chunk, kHdrBits);
    const int extra = Le16(chunk, kHdrExtraBits);
    const bool narrow = (bits == 0 || bits == 8) && extra == 0;
    const bool wide = bits == 16 && extra <= 16;
    if (levels != kDotLevels || !(narrow || wide)) return EngLoadDotTableLegacy(chunk, out);
    // 16-bit values with more than 4 extra bits have no defined shift: they
    // take the older layouts' rules (rescaled with the scale flag, else 993).
    if (wide && extra > 4) return EngLoadDotTableLegacy(chunk, out);
    const int bytes = wide ? 2 : 1;
    if (!EngHasBytes(chunk, kEntriesAt, size_t{kDotLevels} * 3 * bytes)) return kBadData;
    ReadTriples(chunk, kEntriesAt, kDotLevels, bytes, out);
    ShiftTable(out, kDotLevels, 4 - extra);
    return kOk;
}

// Copies the directory into h and checks that every ink's header lies inside the chunk. Ink ids,
// depth and column data are not judged; EngCheckInkDotTableSet does that and must run before
// anything is loaded.
int EngParseInkDotTableHeader(std::span<const uint8_t> chunk, InkDotTableHeader& h)
{
    if (chunk.size() < kDirectoryAt) return kBadData;
    h.levels = Le16s(chunk, kHdrLevels);
    h.bits = Le16s(chunk, kHdrBits);
    h.extraBits = Le16s(chunk, kHdrExtraBits);
    h.count = Le16s(chunk, kInkCountAt);
    // Keeps the loop below within h.entries. The count is read as signed, so a negative one is
    // refused here too.
    if (h.count < 1 || h.count > kDotTableMaxEntries) return kBadData;
    if (!EngHasBytes(chunk, kDirectoryAt, kDirectoryStride * static_cast<size_t>(h.count))) return kBadData;
    for (int i = 0; i < h.count; ++i) {
        const size_t at = kDirectoryAt + kDirectoryStride * static_cast<size_t>(i);
        InkDotTableEntry& e = h.entries[i];
        e.inkId = chunk[at];
        e.offset = EngReadLE32(chunk.data() + at + 1);
        if (!EngHasBytes(chunk, e.offset, kInkPresentAt + 3)) return kBadData;
        e.columns = Le16s(chunk, e.offset + kInkColumnsAt);
        for (int c = 0; c < 3; ++c) e.present[c] = chunk[e.offset + kInkPresentAt + c];
    }
    return kOk;
}

// Accepts the table only if each ink the type needs is there and complete. Surplus or repeated
// inks pass when well formed; in the loaders the later entry for a slot then overwrites the
// earlier one.
int EngCheckInkDotTableSet(std::span<const uint8_t> chunk, const InkDotTableHeader& h, int inkSetType)
{
    if (h.levels != kDotLevels) return kBadData;
    const bool narrow = (h.bits == 0 || h.bits == 8) && h.extraBits == 0;
    const bool wide = h.bits == 16 && h.extraBits >= 0 && h.extraBits <= 16;
    if (!narrow && !wide) return kBadData;
    if (wide && h.extraBits > 4) return kBadDotTableDepth;  // no defined shift, as above
    if (h.count < 1 || h.count > kDotTableMaxEntries) return kBadData;
    bool required[kDotTableInkIds];
    if (!RequiredInkIds(inkSetType, required)) return kBadData;
    const size_t columnBytes = size_t{kDotLevels} * BytesPerInkValue(h.bits);
    for (int i = 0; i < h.count; ++i) {
        const InkDotTableEntry& e = h.entries[i];
        if (e.inkId >= kDotTableInkIds) return kBadData;
        required[e.inkId] = false;
        if (e.columns != 3 || !e.present[1] || !e.present[2]) return kBadData;
        // Only ink 0 may lack the first dot size, the case MoveInkZeroToExtraSlot handles.
        if (!e.present[0] && e.inkId != 0) return kBadData;
        if (!EngHasBytes(chunk, size_t{e.offset} + kInkDataAt, 3 * columnBytes)) return kBadData;
    }
    for (bool missing : required)
        if (missing) return kBadData;
    return kOk;
}

// Each dot size is one run of 512 values, so with 8-bit data the third column starts 1024 bytes
// after the first. A column marked absent still takes up its space and is read as zeros. Values
// come out as stored, neither shifted nor summed.
int EngReadDotColumns(std::span<const uint8_t> chunk, const InkDotTableHeader& h, const InkDotTableEntry& e,
                      DotLevelTable& out)
{
    const int bytes = BytesPerInkValue(h.bits);
    const size_t columnBytes = size_t{kDotLevels} * bytes;
    const size_t base = size_t{e.offset} + kInkDataAt;
    if (!EngHasBytes(chunk, base, 3 * columnBytes)) return kBadData;
    for (int c = 0; c < 3; ++c) {
        const uint8_t* p = chunk.data() + base + c * columnBytes;
        for (int l = 0; l < kDotLevels; ++l, p += bytes) {
            int32_t v = bytes == 1 ? p[0] : static_cast<int32_t>(EngReadLE16(p));
            out.level[l][c] = e.present[c] ? v : 0;
        }
    }
    return kOk;
}

// Puts every ink into table t of its slot, scaled and as running sums; the split of ink 0 comes
// last and works on those sums. extraSlot is set to 1 or left alone, so it must be cleared
// beforehand, as EngLoadDotTables does.
int EngLoadInkDotTables(std::span<const uint8_t> chunk, int t, std::span<InkDotSlot, kInkDotSlotCount> slots,
                        int inkSetType, int& extraSlot)
{
    InkDotTableHeader h{};
    if (int s = EngParseInkDotTableHeader(chunk, h); s != kOk) return s;
    if (int s = EngCheckInkDotTableSet(chunk, h, inkSetType); s != kOk) return s;
    bool inkZeroLacksFirst = false;
    for (int i = 0; i < h.count; ++i) {
        const InkDotTableEntry& e = h.entries[i];
        DotLevelTable& table = slots[EngInkIdToSlot(e.inkId)].tables[t];
        if (int s = EngReadDotColumns(chunk, h, e, table); s != kOk) return s;
        ShiftTable(table, kDotLevels, 4 - h.extraBits);
        EngAccumulateDotTable(table);
        if (e.inkId == 0 && !e.present[0]) inkZeroLacksFirst = true;
    }
    if (!inkZeroLacksFirst) return kOk;
    MoveInkZeroToExtraSlot(slots, t);
    extraSlot = 1;
    return kOk;
}

// A type 4 chunk has a table per ink. A type 3 chunk has one for all, which is scaled and summed
// once in scratch and then copied to slots 0 to 7, leaving the extra slot as it was. Other types,
// the bare table among them, answer kBadData.
int EngLoadDotTables(std::span<const uint8_t> chunk, int t, DotTableScratch& scratch,
                     std::span<InkDotSlot, kInkDotSlotCount> slots, int inkSetType, int& extraSlot)
{
    extraSlot = 0;
    if (t != kDotTableEdge && t != kDotTableInterior) return kBadParam;
    const int type = EngDotTableFormat(chunk);
    if (type == 4) return EngLoadInkDotTables(chunk, t, slots, inkSetType, extraSlot);
    if (type != 3) return kBadData;
    DotLevelTable& table = scratch.table[0];
    if (int s = EngLoadDotTable3(chunk, table); s != kOk) return s;
    EngAccumulateDotTable(table);
    for (int slot = 0; slot < kExtraInkDotSlot; ++slot) slots[slot].tables[t] = table;
    return kOk;
}

// ---------------------------------------------------------------------------
// Monochrome readers.

namespace {

constexpr size_t kMonoWeightsAt = 208;
constexpr size_t kMonoWeightStride = 4;

// Three int16 values from `at`, `stride` bytes apart, divided by `divisor`
// (truncating toward zero).
bool ReadWeights(std::span<const uint8_t> chunk, size_t at, size_t stride, int divisor, int32_t weights[3])
{
    // Three values span 2 x stride + 2 bytes: from 208 with stride 4 they sit at 208, 212 and 216.
    // A divisor of 10 drops the last digit, so 157 becomes 15 and -157 becomes -15.
    if (!EngHasBytes(chunk, at, 2 * stride + 2)) return false;
    for (int i = 0; i < 3; ++i) weights[i] = Le16s(chunk, at + stride * static_cast<size_t>(i)) / divisor;
    return true;
}

// Same order as ReadTriples, but the 16-bit values are signed: bytes FF FF give -1 here and 65535
// there.
void ReadSignedTriples(std::span<const uint8_t> chunk, size_t at, int levels, DotLevelTable& out)
{
    for (int l = 0; l < levels; ++l)
        for (int c = 0; c < 3; ++c) out.level[l][c] = Le16s(chunk, at + (static_cast<size_t>(l) * 3 + c) * 2);
}

// The direct 512-level form of the monochrome readers, as stored.
bool ReadDirectMono(std::span<const uint8_t> chunk, DotLevelTable& out, int& bytes)
{
    // A false answer need not mean a broken chunk: EngReadDotTable3Mono goes on to the older
    // layouts, while EngReadDotTable3Screen takes it as an error.
    if (chunk.size() < kEntriesAt || Le16(chunk, kHdrLevels) != kDotLevels) return false;
    const int bits = Le16(chunk, kHdrBits);
    if (bits != 0 && bits != 8 && bits != 16) return false;
    bytes = bits == 16 ? 2 : 1;
    if (!EngHasBytes(chunk, kEntriesAt, size_t{kDotLevels} * 3 * bytes)) return false;
    ReadTriples(chunk, kEntriesAt, kDotLevels, bytes, out);
    return true;
}

// Weights after a single table's data: byte 36 + columns x bits x levels / 8.
int SingleTableWeights(std::span<const uint8_t> chunk, int columns, int bits, int levels, int32_t weights[3])
{
    // Byte 36 is the entry offset 32 plus four spare bytes. Three 8-bit columns of 512 levels take
    // 1536 bytes, so the weights start at 1572, where EngWriteDotTableSingle puts them.
    const size_t at = 36 + static_cast<size_t>(columns) * bits * levels / 8;
    return ReadWeights(chunk, at, 2, 1, weights) ? kOk : kBadData;
}

}  // namespace

// Only the low 16 bits of the type count here, so 0x10003 is taken as 3. Negative answers pass
// unmasked.
int EngDotTableFormatMono(std::span<const uint8_t> chunk)
{
    const int type = EngDotTableFormat(chunk);
    return type < 0 ? type : (type & 0xFFFF);
}

// Differs from EngLoadDotTableLegacy in that the type is masked to 16 bits, 16-bit values are
// signed, and a scale flag is refused instead of applied.
int EngReadDotTableLegacyMono(std::span<const uint8_t> chunk, DotLevelTable& out)
{
    LegacyHeader h{};
    if (int s = ReadLegacyHeader(chunk, EngDotTableFormatMono(chunk), h); s != kOk) return s;
    if (h.columns != 3 || (h.bits != 8 && h.bits != 16)) return kBadDotTableLayout;
    if (h.levels != kBareLevels && h.levels != kDotLevels) return kBadDotTableDepth;
    if (h.scale || h.extraBits > 4) return kBadDotTableDepth;
    const int bytes = h.bits / 8;
    if (!EngHasBytes(chunk, h.dataAt, static_cast<size_t>(h.levels) * 3 * bytes)) return kBadData;
    if (bytes == 2)
        ReadSignedTriples(chunk, h.dataAt, h.levels, out);
    else
        ReadTriples(chunk, h.dataAt, h.levels, 1, out);
    ShiftTable(out, h.levels, 4 - h.extraBits);
    return h.levels == kBareLevels ? EngExpandDotTable(out) : kOk;
}

// Tries the direct 512-level form, then the older layouts, and repeats the one table in all eight
// entries. The unnamed int plays no part.
int EngReadDotTable3Mono(std::span<const uint8_t> chunk, int, std::span<DotLevelTable, 8> tables, int32_t weights[3])
{
    DotLevelTable& table = tables[0];
    int bytes = 0;
    if (ReadDirectMono(chunk, table, bytes)) {
        if (int s = SingleTableWeights(chunk, Le16(chunk, kHdrColumns), 8 * bytes, kDotLevels, weights); s != kOk)
            return s;
    } else {
        if (int s = EngReadDotTableLegacyMono(chunk, table); s != kOk) return s;
        LegacyHeader h{};
        // Read again only for its sizes; the status can be ignored because the same call has just
        // succeeded inside EngReadDotTableLegacyMono.
        ReadLegacyHeader(chunk, EngDotTableFormatMono(chunk), h);
        if (EngDotTableFormatMono(chunk) == kDotTableBare) {
            std::fill(weights, weights + 3, 0);  // a bare table carries no weights
        } else if (int s = SingleTableWeights(chunk, h.columns, h.bits, h.levels, weights); s != kOk) {
            return s;
        }
    }
    for (size_t k = 1; k < tables.size(); ++k) tables[k] = table;
    return kOk;
}

int EngReadDotTable3Screen(std::span<const uint8_t> chunk, int32_t weights[3], DotLevelTable& first,
                           DotLevelTable& second)
{
    int bytes = 0;
    if (!ReadDirectMono(chunk, first, bytes)) return kBadData;
    if (int s = SingleTableWeights(chunk, Le16(chunk, kHdrColumns), 8 * bytes, kDotLevels, weights); s != kOk) return s;
    second = first;
    return kOk;
}

// Fills the tables by slot with the stored values, without shift, running sums or a split of ink
// 0. One weight triple serves the whole chunk, whereas EngReadInkDotTablesScreenMono takes one per
// ink.
int EngReadInkDotTablesMono(std::span<const uint8_t> chunk, int inkSetType, std::span<DotLevelTable, 8> tables,
                            int32_t weights[3])
{
    if (EngDotTableFormatMono(chunk) != 4) return kBadData;
    InkDotTableHeader h{};
    if (int s = EngParseInkDotTableHeader(chunk, h); s != kOk) return s;
    if (int s = EngCheckInkDotTableSet(chunk, h, inkSetType); s != kOk) return s;
    if (!ReadWeights(chunk, kMonoWeightsAt, kMonoWeightStride, 10, weights)) return kBadData;
    for (int i = 0; i < h.count; ++i)
        if (int s = EngReadDotColumns(chunk, h, h.entries[i], tables[EngInkIdToSlot(h.entries[i].inkId)]); s != kOk)
            return s;
    return kOk;
}

int EngReadInkDotTablesScreenMono(std::span<const uint8_t> chunk, int t,
                                  std::span<int32_t[3], kInkDotSlotCount> dotWeights,
                                  std::span<InkDotSlot, kInkDotSlotCount> slots, int inkSetType, int& dotTableFlag)
{
    if (t < 0 || t > 2) return kBadParam;
    if (EngDotTableFormatMono(chunk) != 4) return kBadData;
    InkDotTableHeader h{};
    if (int s = EngParseInkDotTableHeader(chunk, h); s != kOk) return s;
    if (int s = EngCheckInkDotTableSet(chunk, h, inkSetType); s != kOk) return s;
    // The weight fields are checked before the first slot is written, so ReadWeights below cannot
    // fail and its answer is not looked at. Ten bytes are 2 x 4 + 2.
    for (int i = 0; i < h.count; ++i)
        if (!EngHasBytes(chunk, size_t{h.entries[i].offset} + kInkWeightsAt, 10)) return kBadData;
    bool inkZeroLacksFirst = false;
    for (int i = 0; i < h.count; ++i) {
        const InkDotTableEntry& e = h.entries[i];
        const int slot = EngInkIdToSlot(e.inkId);
        if (int s = EngReadDotColumns(chunk, h, e, slots[slot].tables[t]); s != kOk) return s;
        ReadWeights(chunk, size_t{e.offset} + kInkWeightsAt, kMonoWeightStride, 10, dotWeights[slot]);
        if (e.inkId == 0 && !e.present[0]) inkZeroLacksFirst = true;
    }
    if (!inkZeroLacksFirst) return kOk;
    MoveInkZeroToExtraSlot(slots, t);
    // Raised but not cleared here: when ink 0 has all its dot sizes, the caller's earlier value
    // stays.
    dotTableFlag = 1;
    return kOk;
}

// ---------------------------------------------------------------------------
// Writers.

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { EngWriteLE16(out.data() + at, v); }

std::array<uint16_t, 3> RowOrZero(const DotTableValues& v, int level)
{
    if (level < static_cast<int>(v.rows.size())) return v.rows[level];
    return {0, 0, 0};
}

}  // namespace

std::vector<uint8_t> EngWriteDotTableSingle(const DotTableSingleSpec& layout)
{
    // The type 0 header has no bits field and ReadLegacyHeader assumes 8, so the spec's bits are
    // ignored for it.
    const int bits = layout.type == 0 ? 8 : layout.bits;
    const int bytes = bits == 16 ? 2 : 1;
    const int levels = layout.values.levels;
    const size_t dataBytes = static_cast<size_t>(levels) * 3 * bytes;
    // The table is followed by four spare bytes and three int16 weights.
    std::vector<uint8_t> out(kEntriesAt + dataBytes + 10, 0);
    if (out.size() < kEntriesAt) return {};  // a level count that wrapped the size
    EngWriteLE32(out.data(), static_cast<uint32_t>(out.size()));
    std::memcpy(out.data() + 4, kDotTableTag, 4);
    EngWriteLE32(out.data() + 8, static_cast<uint32_t>(layout.type));
    Put16(out, kHdrLevels, static_cast<uint16_t>(levels));
    // Type 2 has one-byte fields and stores bytes per value, which ReadLegacyHeader multiplies by
    // 8.
    if (layout.type == 2) {
        out[kHdrColumns] = static_cast<uint8_t>(layout.columns);
        out[kHdrBits] = static_cast<uint8_t>(bytes);
    } else {
        Put16(out, kHdrColumns, static_cast<uint16_t>(layout.columns));
    }
    if (layout.type == 3) {
        Put16(out, kHdrBits, static_cast<uint16_t>(bits));
        Put16(out, kHdrExtraBits, static_cast<uint16_t>(layout.extraBits));
        Put16(out, kHdrScale, static_cast<uint16_t>(layout.scaleFlag));
    }
    uint8_t* p = out.data() + kEntriesAt;
    for (int l = 0; l < levels; ++l) {
        for (uint16_t v : RowOrZero(layout.values, l)) {
            if (bytes == 1) {
                *p++ = static_cast<uint8_t>(v);
            } else {
                EngWriteLE16(p, v);
                p += 2;
            }
        }
    }
    for (size_t i = 0; i < 3; ++i) EngWriteLE16(out.data() + kEntriesAt + dataBytes + 4 + 2 * i, layout.weights[i]);
    return out;
}

std::vector<uint8_t> EngWriteDotTableBare(const DotTableValues& values)
{
    std::vector<uint8_t> out(size_t{kBareLevels} * 3, 0);
    // Starts at 1 because EngDotTableFormat recognises a bare table by the three zero bytes of
    // level 0. For the same reason the caller must keep the first value of level 1 at 20 or below.
    for (int l = 1; l < kBareLevels; ++l) {
        auto row = RowOrZero(values, l);
        for (int c = 0; c < 3; ++c) out[static_cast<size_t>(l) * 3 + c] = static_cast<uint8_t>(row[c]);
    }
    return out;
}

std::vector<uint8_t> EngWriteInkDotTables(const InkDotTableSetSpec& layout)
{
    const int bytes = BytesPerInkValue(layout.bits);
    const size_t columnBytes = size_t{kDotLevels} * bytes;
    const size_t tableBytes = kInkDataAt + 3 * columnBytes;
    const size_t n = layout.inks.size();
    // The tables follow the directory and the header's weights at 208-217.
    const size_t first = std::max(kDirectoryAt + kDirectoryStride * n, kMonoWeightsAt + 16);
    // With four inks first is max(48 + 32, 224) = 224. An 8-bit table takes 96 + 1536 = 1632
    // bytes, so the second ink starts at 1856.
    std::vector<uint8_t> out(first + tableBytes * n, 0);
    for (int i = 0; i < 3; ++i)
        Put16(out, kMonoWeightsAt + kMonoWeightStride * i, static_cast<uint16_t>(layout.weights[i]));
    EngWriteLE32(out.data(), static_cast<uint32_t>(out.size()));
    std::memcpy(out.data() + 4, kDotTableTag, 4);
    EngWriteLE32(out.data() + 8, 4);
    Put16(out, kHdrLevels, static_cast<uint16_t>(layout.levels));
    Put16(out, kHdrBits, static_cast<uint16_t>(layout.bits));
    Put16(out, kHdrExtraBits, static_cast<uint16_t>(layout.extraBits));
    Put16(out, kInkCountAt, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const InkDotTableSpec& ink = layout.inks[i];
        const size_t o = first + tableBytes * i;
        const size_t dir = kDirectoryAt + kDirectoryStride * i;
        out[dir] = static_cast<uint8_t>(ink.inkId);
        EngWriteLE32(out.data() + dir + 1, static_cast<uint32_t>(o));
        Put16(out, o + kInkColumnsAt, static_cast<uint16_t>(ink.columns));
        for (int c = 0; c < 3; ++c) {
            out[o + kInkPresentAt + c] = ink.present[c] ? 1 : 0;
            Put16(out, o + kInkWeightsAt + 4 * c, static_cast<uint16_t>(ink.weights[c]));
        }
        for (int c = 0; c < 3; ++c) {
            uint8_t* p = out.data() + o + kInkDataAt + c * columnBytes;
            // Writes 512 levels whatever layout.levels puts into the header, as tableBytes is
            // sized for 512 too.
            for (int l = 0; l < kDotLevels; ++l, p += bytes) {
                uint16_t v = RowOrZero(ink.values, l)[c];
                if (bytes == 1)
                    *p = static_cast<uint8_t>(v);
                else
                    EngWriteLE16(p, v);
            }
        }
    }
    return out;
}
