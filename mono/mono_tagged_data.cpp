/*
 * Parses a chunk of tagged blocks into a MonoInkDescriptor and, in its second half, builds such
 * chunks. A directory walk looks up each entry's tag in a table of reader functions and hands the
 * matching one a view that starts at the entry's offset. The first failed check ends the walk and
 * leaves what was already stored in the descriptor, so its contents count only after kOk. The
 * writers place their fields where the readers expect them but check nothing, so they can also
 * build blocks the readers refuse.
 */
#include "mono/mono_tagged_data.h"

#include <algorithm>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kOk;

constexpr std::int32_t kFullScales[] = {4080, 4095, 255, 65280};
constexpr std::int32_t kToningRange = 75;

// One block from its tag to the end of the chunk; every read is checked
// against that length.
struct Block {
    std::span<const std::uint8_t> bytes;

    // The offset is compared first so that the subtraction cannot wrap below zero; offset + count
    // is never formed, as it could overflow.
    bool Has(std::size_t offset, std::size_t count) const
    {
        return offset <= bytes.size() && count <= bytes.size() - offset;
    }
    std::uint8_t U8(std::size_t at) const { return bytes[at]; }
    std::int32_t I16(std::size_t at) const { return static_cast<std::int16_t>(EngReadLE16(bytes.data() + at)); }
    std::uint32_t U32(std::size_t at) const { return EngReadLE32(bytes.data() + at); }
};

bool TagIs(const Block& b, const char tag[4]) { return b.Has(0, 4) && std::memcmp(b.bytes.data(), tag, 4) == 0; }

int MonoCheckCurveType(std::int32_t type) { return type >= 1 && type <= 9 ? kOk : kBadData; }

bool ValidInkIdByte(std::int32_t id) { return (id >= 0 && id <= 12) || id == 254 || id == 255; }

// Full-scale value of an index into the built-in list, or -1.
std::int32_t MonoBuiltinCurveEntry(std::int32_t index)
{
    return index >= 0 && index < static_cast<std::int32_t>(std::size(kFullScales)) ? kFullScales[index] : -1;
}

// Slots past count are set to 255, so a later search by ink id cannot hit a leftover from an
// earlier block. A count of 0 passes and leaves the whole list at 255; a bad id part way leaves
// the list half filled.
int MonoReadInkIds(const Block& b, std::size_t at, std::int32_t count, std::int32_t (&ids)[kMonoInks])
{
    if (count > kMonoInks || !b.Has(at, static_cast<std::size_t>(count))) return kBadData;
    std::fill(std::begin(ids), std::end(ids), 255);
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t id = b.U8(at + static_cast<std::size_t>(j));
        if (!ValidInkIdByte(id)) return kBadData;
        ids[j] = id;
    }
    return kOk;
}

// The count comes from a signed field, so a negative one must be refused before the cast to size_t
// turns it into a huge length. Entries past count hold kMonoUnset.
int MonoReadPointLevels(const Block& b, std::size_t at, std::int32_t count, std::int32_t (&levels)[kMonoGreyLevels])
{
    // A table without levels cannot be remapped or packed.
    if (count <= 0 || count > kMonoGreyLevels || !b.Has(at, static_cast<std::size_t>(count))) return kBadData;
    std::fill(std::begin(levels), std::end(levels), kMonoUnset);
    for (std::int32_t i = 0; i < count; ++i) levels[i] = b.U8(at + static_cast<std::size_t>(i));
    return kOk;
}

int MonoReadRstpBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "rstp") || !b.Has(4, 1) || b.U8(4) != 8) return kBadData;
    d.rstp = 8;
    return kOk;
}

int MonoReadModlBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "modl") || !b.Has(4, 4)) return kBadData;
    d.modl = b.U32(4);
    return kOk;
}

int MonoReadResoBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "reso") || !b.Has(4, 4)) return kBadData;
    d.resolution[0] = b.I16(4);
    d.resolution[1] = b.I16(6);
    return kOk;
}

int MonoReadMdiaBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "mdia") || !b.Has(4, 2)) return kBadData;
    d.mediaCode = b.I16(4);
    return kOk;
}

// The 36 bytes are eighteen 16-bit values. Value 12, at byte 4 + 2 * 11 = 26, lands in element 12,
// from which MonoTotalInkLimit derives the ink limit.
int MonoReadInkdBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "inkd") || !b.Has(4, 36)) return kBadData;
    // Values 1 to 6 go to elements 0 to 5, value 7 to elements 6 and 7,
    // values 8 to 18 to elements 8 to 18.
    for (std::size_t v = 1; v <= 18; ++v) {
        const std::int32_t value = b.I16(4 + 2 * (v - 1));
        if (v <= 6) {
            d.inkd[v - 1] = value;
        } else if (v == 7) {
            d.inkd[6] = d.inkd[7] = value;
        } else {
            d.inkd[v] = value;
        }
    }
    return kOk;
}

int MonoReadCdbgBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "cdbg") || !b.Has(4, 4)) return kBadData;
    d.cdbg[0] = b.I16(4);
    d.cdbg[1] = b.I16(6);
    return kOk;
}

int MonoReadGamaBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "gama") || !b.Has(4, 4)) return kBadData;
    d.gama = b.U32(4);
    return kOk;
}

int MonoReadCode03(const Block& b, std::size_t at, std::int32_t& out)
{
    if (!b.Has(at, 1) || b.U8(at) > 3) return kBadData;
    out = b.U8(at);
    return kOk;
}

int MonoReadEncdBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "encd")) return kBadData;
    for (std::size_t k = 0; k < 5; ++k) {
        if (MonoReadCode03(b, 4 + k, d.encodings[k]) != kOk) return kBadData;
    }
    return kOk;
}

// Bytes 4 to 14 are fixed fields; then come the ink ids, the levels and the 16-bit amounts, each
// part starting where the one before ends. With 8 inks and 16 levels the ids start at 15, the
// levels at 23 and the amounts at 39, and the 128 amounts end with byte 294. Bytes 13 and 14 are
// not read.
int MonoReadMzrkBlock(const Block& b, MonoInkDescriptor& d)
{
    if (!TagIs(b, "mzrk") || !b.Has(4, 11)) return kBadData;
    d.greyKind = b.U8(4);
    d.inkCount = b.U8(5);
    d.curveType = b.U8(6);
    if (MonoCheckCurveType(d.curveType) != kOk) return kBadData;
    d.levelCount = b.I16(7);
    d.gammaReference = b.I16(9);
    // MonoToneGamma divides by this value, so 0 and negative references stop here.
    if (d.gammaReference <= 0) return kBadData;
    d.greyOption = b.U8(11);
    d.fullScale = MonoBuiltinCurveEntry(b.U8(12));
    if (d.fullScale < 0) return kBadData;
    if (MonoReadInkIds(b, 15, d.inkCount, d.inkIds) != kOk) return kBadData;
    const std::size_t levelsAt = 15 + static_cast<std::size_t>(d.inkCount);
    if (MonoReadPointLevels(b, levelsAt, d.levelCount, d.pointLevels) != kOk) return kBadData;
    const std::size_t tableAt = levelsAt + static_cast<std::size_t>(d.levelCount);
    const std::size_t values = static_cast<std::size_t>(d.levelCount) * static_cast<std::size_t>(d.inkCount);
    if (!b.Has(tableAt, 2 * values)) return kBadData;
    // Rows are packed with inkCount as the stride, not kMonoInks; later code finds an amount at
    // level * inkCount + column.
    for (std::size_t i = 0; i < values; ++i) d.greyTable.amounts[i] = EngReadLE16(b.bytes.data() + tableAt + 2 * i);
    return kOk;
}

// Range of an ink id's limit record: ids 2 and 5 the second, 3 the third,
// all others the first.
int ToningRangeOf(std::int32_t inkId) { return inkId == 2 || inkId == 5 ? 1 : inkId == 3 ? 2 : 0; }

// These ids index limits and curves directly, so the check also keeps filler ids such as 254 and
// 255 from being used as an index.
bool ToningInk(std::int32_t id) { return (id >= 0 && id <= 5) || id == 7 || id == 11; }

int MonoReadToningRanges(const Block& b, MonoToningBlock& t)
{
    for (std::size_t r = 0; r < 3; ++r) {
        const std::int32_t high = b.I16(16 + 4 * r);
        const std::int32_t low = b.I16(18 + 4 * r);
        if (high != kToningRange || low != -kToningRange) return kBadData;
        t.ranges[r][0] = low;
        t.ranges[r][1] = high;
    }
    return kOk;
}

// Input is ordered by channel, storage by ink id: if channel 1 carries ink 2, its four values at
// bytes 36 to 43 go to limits[2] and are checked against range 1. When an ink id repeats, the
// later channel wins.
int MonoReadToningLimits(const Block& b, MonoToningBlock& t)
{
    for (std::size_t c = 0; c < kMonoInks; ++c) {
        const std::int32_t id = t.inkIds[c];
        if (!ToningInk(id)) return kBadData;
        const std::int32_t* range = t.ranges[ToningRangeOf(id)];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int32_t v = b.I16(28 + 8 * c + 2 * k);
            if (v < range[0] || v > range[1]) return kBadData;
            t.limits[id][k] = v;
        }
    }
    return kOk;
}

int MonoReadToningCurves(const Block& b, MonoToningBlock& t)
{
    for (std::size_t c = 0; c < kMonoInks; ++c) {
        const std::int32_t id = t.inkIds[c];
        if (!ToningInk(id)) return kBadData;
        for (std::size_t k = 0; k < 6; ++k) t.curves[id][k] = b.I16(92 + 12 * c + 2 * k);
        // Element 2 is the curve value that MonoSortBreakpoints pairs with limits[id][0]. A 0
        // there becomes the factor 1.0 in MonoScaleToningWeights, so the amounts stay as they are
        // at that weight.
        if ((t.weightType == 1 || t.weightType == 2) && t.curves[id][2] != 0) return kBadData;
    }
    return kOk;
}

int MonoReadCtcnBlock(const Block& b, MonoInkDescriptor& d)
{
    MonoToningBlock& t = d.toning;
    if (!TagIs(b, "ctcn") || !b.Has(4, 3)) return kBadData;
    t.channelCount = b.U8(4);
    if (t.channelCount != kMonoInks) return kBadData;
    t.curveType = b.U8(5);
    if (MonoCheckCurveType(t.curveType) != kOk) return kBadData;
    t.mode = b.U8(6);
    // Other modes end here with success; the rest of the toning block keeps what it held before.
    if (t.mode != 4) return kOk;
    // Weight type, 8 ids, 3 ranges, 8 x 4 limits and 8 x 6 curve values take 181 bytes from byte 7
    // on, so the block ends at 188 and the range, limit and curve readers need no length checks of
    // their own.
    if (!b.Has(7, 1 + 8 + 12 + 64 + 96)) return kBadData;
    t.weightType = b.U8(7);
    if (t.weightType > 2) return kBadData;
    if (MonoReadInkIds(b, 8, kMonoInks, t.inkIds) != kOk) return kBadData;
    if (MonoReadToningRanges(b, t) != kOk) return kBadData;
    if (MonoReadToningLimits(b, t) != kOk) return kBadData;
    return MonoReadToningCurves(b, t);
}

using BlockReader = int (*)(const Block&, MonoInkDescriptor&);
struct TagReader {
    char tag[5];
    BlockReader read;
};
constexpr TagReader kReaders[] = {
    {"rstp", MonoReadRstpBlock}, {"modl", MonoReadModlBlock}, {"reso", MonoReadResoBlock}, {"mdia", MonoReadMdiaBlock},
    {"inkd", MonoReadInkdBlock}, {"cdbg", MonoReadCdbgBlock}, {"gama", MonoReadGamaBlock}, {"mzrk", MonoReadMzrkBlock},
    {"encd", MonoReadEncdBlock}, {"ctcn", MonoReadCtcnBlock},
};

}  // namespace

// Offsets count from the start of the chunk. Each reader compares the tag at the block itself
// again, so the directory entry and the block must agree.
int MonoReadTaggedBlocks(std::span<const std::uint8_t> chunk, MonoInkDescriptor& d)
{
    if (chunk.size() < 24) return kBadData;
    // A count with the top bit set turns negative here and is treated as an empty directory.
    const auto count = static_cast<std::int32_t>(EngReadLE32(chunk.data() + 20));
    if (count <= 0) return kOk;
    // Dividing the space left avoids an overflow in count * 8: a 40-byte chunk has room for (40 -
    // 24) / 8 = 2 entries.
    if (static_cast<std::size_t>(count) > (chunk.size() - 24) / 8) return kBadData;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const std::uint8_t* entry = chunk.data() + 24 + 8 * i;
        const std::uint32_t offset = EngReadLE32(entry + 4);
        for (const TagReader& r : kReaders) {
            if (std::memcmp(entry, r.tag, 4) != 0) continue;
            // subspan needs an offset within the chunk. The offset of an unknown tag is never
            // looked at, so it cannot fail the walk.
            if (offset >= chunk.size()) return kBadData;
            if (const int status = r.read(Block{chunk.subspan(offset)}, d); status != kOk) return status;
        }
    }
    return kOk;
}

// ---------------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> Tagged(const char tag[4])
{
    return {static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]), static_cast<std::uint8_t>(tag[2]),
            static_cast<std::uint8_t>(tag[3])};
}
void Put16(std::vector<std::uint8_t>& out, std::int32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>((v >> s) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> MonoWriteMzrkBlock(const MonoMzrkSpec& layout)
{
    std::vector<std::uint8_t> out = Tagged("mzrk");
    out.push_back(static_cast<std::uint8_t>(layout.greyKind));
    out.push_back(static_cast<std::uint8_t>(layout.inkIds.size()));
    out.push_back(static_cast<std::uint8_t>(layout.curveType));
    Put16(out,
          layout.levelCountField >= 0 ? layout.levelCountField : static_cast<std::int32_t>(layout.pointLevels.size()));
    Put16(out, layout.gammaReference);
    out.push_back(static_cast<std::uint8_t>(layout.greyOption));
    out.push_back(static_cast<std::uint8_t>(layout.fullScaleIndex));
    // Fills bytes 13 and 14, which puts the ink ids at byte 15, where the reader looks for them.
    Put16(out, 0);
    out.insert(out.end(), layout.inkIds.begin(), layout.inkIds.end());
    out.insert(out.end(), layout.pointLevels.begin(), layout.pointLevels.end());
    for (const std::uint16_t v : layout.amounts) Put16(out, v);
    return out;
}

// The arrays have fixed sizes and are written for every mode, so the block is 188 bytes long
// whatever channelCount and mode say.
std::vector<std::uint8_t> MonoWriteCtcnBlock(const MonoCtcnSpec& layout)
{
    std::vector<std::uint8_t> out = Tagged("ctcn");
    out.push_back(static_cast<std::uint8_t>(layout.channelCount));
    out.push_back(static_cast<std::uint8_t>(layout.curveType));
    out.push_back(static_cast<std::uint8_t>(layout.mode));
    out.push_back(static_cast<std::uint8_t>(layout.weightType));
    out.insert(out.end(), layout.inkIds.begin(), layout.inkIds.end());
    for (const auto& r : layout.ranges) {
        Put16(out, r[0]);
        Put16(out, r[1]);
    }
    for (const auto& l : layout.limits) {
        for (const std::int16_t v : l) Put16(out, v);
    }
    for (const auto& c : layout.curves) {
        for (const std::int16_t v : c) Put16(out, v);
    }
    return out;
}

std::vector<std::uint8_t> MonoWriteI16Block(const char tag[4], std::span<const std::int16_t> values)
{
    std::vector<std::uint8_t> out = Tagged(tag);
    for (const std::int16_t v : values) Put16(out, v);
    return out;
}

std::vector<std::uint8_t> MonoWriteU32Block(const char tag[4], std::uint32_t value)
{
    std::vector<std::uint8_t> out = Tagged(tag);
    Put32(out, value);
    return out;
}

std::vector<std::uint8_t> MonoWriteByteBlock(const char tag[4], std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out(4 + bytes.size());
    std::memcpy(out.data(), tag, 4);
    std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
    return out;
}

// Offsets are worked out before the blocks are appended: the first block starts after 24 + 8 *
// count bytes, and each later one straight after the one before. Two blocks of 6 and 5 bytes get
// the offsets 40 and 46.
std::vector<std::uint8_t> MonoWriteTaggedChunk(const std::vector<std::vector<std::uint8_t>>& blocks)
{
    std::vector<std::uint8_t> out(20, 0);
    const char kLead[] = "MONO TAGGED DATA";
    std::memcpy(out.data(), kLead, sizeof kLead - 1);
    Put32(out, static_cast<std::uint32_t>(blocks.size()));
    std::size_t offset = out.size() + 8 * blocks.size();
    for (const auto& block : blocks) {
        out.insert(out.end(), block.begin(), block.begin() + std::min<std::size_t>(4, block.size()));
        for (std::size_t k = block.size(); k < 4; ++k) out.push_back(0);
        Put32(out, static_cast<std::uint32_t>(offset));
        offset += block.size();
    }
    for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}
