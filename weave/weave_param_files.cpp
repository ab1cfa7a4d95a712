/*
 * Locates rows, entries and blocks inside a bounded view of 16-bit values, and builds byte arrays
 * in the same layouts. The finders hold no state between calls: they check bounds through Get and
 * Has, answer an index into the view instead of a copy, and set their outputs only on success. The
 * layout writers gather counts, ids and values in one vector and leave the byte order to
 * WriteValues. StandardSplitTables returns plain values, so its result has to go through
 * WriteValues to become bytes.
 */
#include "weave/weave_param_files.h"

#include <stdexcept>

namespace weave {

bool ParamValues::Get(size_t i, int* value) const
{
    if (i >= count_) return false;
    *value = At(i);
    return true;
}

bool FindTableRow(const ParamValues& v, int row, size_t* first, int* length)
{
    int n = 0;
    // A negative row has to be refused before the cast to size_t below, which would turn it into a
    // huge index.
    if (!v.Get(0, &n) || n < 1 || row < 0) return false;
    // With n = 3, row 2 starts at 1 + 3 * 2 = 7 and takes values 7 to 9, so the view must hold at
    // least 10 values.
    const size_t start = 1 + static_cast<size_t>(n) * static_cast<size_t>(row);
    if (!v.Has(start, static_cast<size_t>(n))) return false;
    *first = start;
    *length = n;
    return true;
}

bool FindKeyedEntry(const ParamValues& v, int id, size_t* first, int* length)
{
    int entries = 0;
    if (!v.Get(0, &entries) || entries < 0) return false;
    size_t at = 1;
    for (int e = 0; e < entries; ++e) {
        int key = 0;
        int m = 0;
        if (!v.Get(at, &key) || !v.Get(at + 1, &m) || m < 0) return false;
        // Checked for entries that are passed over as well, so an overrunning entry ends the
        // search even when a later one would have matched.
        if (!v.Has(at + 2, static_cast<size_t>(m))) return false;
        // With duplicate ids the first entry wins.
        if (key == id) {
            *first = at + 2;
            *length = m;
            return true;
        }
        // Skips id, length and values: an entry at 1 with m = 3 puts the next one at 6.
        at += 2 + static_cast<size_t>(m);
    }
    return false;
}

bool FindRemapEntry(const ParamValues& v, int id, int* kind, size_t* first, int* length)
{
    int entries = 0;
    if (!v.Get(0, &entries) || entries < 0) return false;
    size_t at = 1;
    for (int e = 0; e < entries; ++e) {
        int key = 0;
        int k = 0;
        int n = 0;
        // A negative n must fail here, since the cast to size_t would make it a huge length.
        if (!v.Get(at, &key) || !v.Get(at + 1, &k) || !v.Get(at + 2, &n) || n < 0) return false;
        if (!v.Has(at + 3, static_cast<size_t>(n))) return false;
        if (key == id) {
            *kind = k;
            *first = at + 3;
            *length = n;
            return true;
        }
        // The header is three values here, one more than in the keyed list, because of the kind.
        at += 3 + static_cast<size_t>(n);
    }
    return false;
}

int RecordCount(const ParamValues& v, int recordLength)
{
    int count = 0;
    // A record length of 0 would divide by zero below, and the successful Get proves count() is at
    // least 1, so count() - 1 cannot wrap.
    if (!v.Get(0, &count) || count < 0 || recordLength <= 0) return -1;
    // Whole records that fit after the count: 27 values with records of 13 give 26 / 13 = 2, so a
    // stated count of 3 answers -1.
    const size_t fit = (v.count() - 1) / static_cast<size_t>(recordLength);
    return static_cast<size_t>(count) <= fit ? count : -1;
}

bool FindPhaseSetBlock(const ParamValues& v, int id, size_t* first, int* rows, int* rowLength)
{
    size_t at = 0;
    // Ends even without a closing negative id: each round moves at least three values on, until
    // Get fails past the end.
    for (;;) {
        int key = 0;
        int a = 0;
        int b = 0;
        if (!v.Get(at, &key) || key < 0) return false;
        if (!v.Get(at + 1, &a) || !v.Get(at + 2, &b) || a < 0 || b < 0) return false;
        // Both factors are at most 32767, so the product stays below 2^30 and cannot overflow.
        const size_t size = static_cast<size_t>(a) * static_cast<size_t>(b);
        if (!v.Has(at + 3, size)) return false;
        if (key == id) {
            *first = at + 3;
            *rows = a;
            *rowLength = b;
            return true;
        }
        at += 3 + size;
    }
}

std::vector<uint8_t> WriteValues(std::span<const int16_t> values)
{
    std::vector<uint8_t> out;
    out.reserve(values.size() * 2);
    for (int16_t value : values) {
        // Going through unsigned keeps the two's complement bits: -2 becomes 0xFFFE and is written
        // as FE, FF, which At turns back into -2.
        const auto u = static_cast<uint16_t>(value);
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

namespace {

int16_t Narrow(size_t value)
{
    // Counts are read back as signed values, so anything above 32767 would come back negative and
    // be refused by the finders.
    if (value > 0x7FFF) throw std::invalid_argument("weave parameter value does not fit 16 bits");
    return static_cast<int16_t>(value);
}

}  // namespace

std::vector<uint8_t> WriteCounted(std::span<const int16_t> values)
{
    std::vector<int16_t> all{Narrow(values.size())};
    all.insert(all.end(), values.begin(), values.end());
    return WriteValues(all);
}

std::vector<uint8_t> WriteTable(int rowLength, std::span<const std::vector<int16_t>> rows)
{
    std::vector<int16_t> all{static_cast<int16_t>(rowLength)};
    for (const auto& row : rows) {
        // FindTableRow multiplies to reach a row, so one row of another length would shift all
        // rows after it.
        if (row.size() != static_cast<size_t>(rowLength)) throw std::invalid_argument("table row of wrong length");
        all.insert(all.end(), row.begin(), row.end());
    }
    return WriteValues(all);
}

std::vector<uint8_t> WriteKeyedList(std::span<const KeyedEntry> entries)
{
    std::vector<int16_t> all{Narrow(entries.size())};
    for (const auto& entry : entries) {
        all.push_back(static_cast<int16_t>(entry.id));
        all.push_back(Narrow(entry.values.size()));
        all.insert(all.end(), entry.values.begin(), entry.values.end());
    }
    return WriteValues(all);
}

std::vector<uint8_t> WriteRemapList(std::span<const RemapEntry> entries)
{
    std::vector<int16_t> all{Narrow(entries.size())};
    for (const auto& entry : entries) {
        all.push_back(static_cast<int16_t>(entry.id));
        all.push_back(static_cast<int16_t>(entry.kind));
        all.push_back(Narrow(entry.values.size()));
        all.insert(all.end(), entry.values.begin(), entry.values.end());
    }
    return WriteValues(all);
}

std::vector<uint8_t> WriteRecords(int recordLength, std::span<const std::vector<int16_t>> records)
{
    std::vector<int16_t> all{Narrow(records.size())};
    for (const auto& record : records) {
        if (record.size() != static_cast<size_t>(recordLength)) throw std::invalid_argument("record of wrong length");
        all.insert(all.end(), record.begin(), record.end());
    }
    return WriteValues(all);
}

std::vector<uint8_t> WritePhaseSet(std::span<const PhaseSetBlock> blocks)
{
    std::vector<int16_t> all;
    for (const auto& block : blocks) {
        // The first row sets the length for the block; a block without rows is written as 0 x 0
        // and takes up only its three header values.
        const size_t rowLength = block.rows.empty() ? 0 : block.rows.front().size();
        all.push_back(static_cast<int16_t>(block.id));
        all.push_back(Narrow(block.rows.size()));
        all.push_back(Narrow(rowLength));
        for (const auto& row : block.rows) {
            if (row.size() != rowLength) throw std::invalid_argument("phase row of wrong length");
            all.insert(all.end(), row.begin(), row.end());
        }
    }
    // FindPhaseSetBlock takes a negative id as the end of the blocks.
    all.push_back(-1);
    return WriteValues(all);
}

namespace {

// Keeps the pixels of column `column` of `phases` interleaved columns (pixel
// index mod phases == column) of one byte, in place.
uint8_t KeepColumns(unsigned byte, int bits, int phases, int column)
{
    const int pixels = 8 / bits;
    unsigned out = 0;
    for (int p = 0; p < pixels; ++p) {
        if (p % phases != column) continue;
        // Pixel 0 sits in the highest bits. With two bits per pixel, two phases and column 1,
        // pixels 1 and 3 stay, so 0xFF becomes 0x33.
        const int shift = 8 - bits * (p + 1);
        out |= byte & (((1u << bits) - 1) << shift);
    }
    return static_cast<uint8_t>(out);
}

// The pixels of column `column` of `phases` from source byte `part` of a group
// of `phases` bytes, packed into their place in one output byte.
uint8_t GatherColumns(unsigned byte, int bits, int phases, int column, int part)
{
    const int pixels = 8 / bits;
    const int perByte = pixels / phases;  // output pixels from one source byte
    unsigned out = 0;
    // Each source byte fills its own stretch of the output, so the results of all parts can be
    // ORed together. With one bit, two phases and column 0, byte 0xAA gives 0xF0 as part 0 and
    // 0x0F as part 1.
    int o = part * perByte;
    for (int p = column; p < pixels; p += phases, ++o) {
        const unsigned value = (byte >> (8 - bits * (p + 1))) & ((1u << bits) - 1);
        out |= value << (8 - bits * (o + 1));
    }
    return static_cast<uint8_t>(out);
}

}  // namespace

std::vector<int16_t> StandardSplitTables(int bitsPerPixel)
{
    if (bitsPerPixel != 1 && bitsPerPixel != 2) throw std::invalid_argument("bits per pixel");
    std::vector<int16_t> v(kSplitFileValues, 0);
    for (int phases : {2, 4}) {
        const size_t base = phases == 2 ? kSplitTwoPhases : kSplitFourPhases;
        const int pixels = 8 / bitsPerPixel;
        for (int i = 0; i < phases; ++i)
            for (int j = 0; j < phases; ++j)
                for (unsigned x = 0; x < 256; ++x) {
                    // Four phases of two-bit pixels leave one pixel per byte:
                    // gather what fits, the remaining columns are empty.
                    const uint8_t out = phases <= pixels ? GatherColumns(x, bitsPerPixel, phases, i, j) : 0;
                    // One table of 256 values per pair of column i and source byte j: for four
                    // phases, i = 1 and j = 2 is table 6, starting at 1025 + 6 * 256 = 2561.
                    v[base + static_cast<size_t>((i * phases + j) * 256) + x] = out;
                }
    }
    // Unlike the tables above, these leave the kept pixels in place, so a single source byte is
    // enough and there is one table per column.
    for (int i = 0; i < 2; ++i)
        for (unsigned x = 0; x < 256; ++x)
            v[kSplitOnePhaseKind2 + static_cast<size_t>(i * 256) + x] = KeepColumns(x, bitsPerPixel, 2, i);
    for (int i = 0; i < 4; ++i)
        for (unsigned x = 0; x < 256; ++x)
            v[kSplitOnePhaseKind4 + static_cast<size_t>(i * 256) + x] = KeepColumns(x, bitsPerPixel, 4, i);
    return v;
}

}  // namespace weave
