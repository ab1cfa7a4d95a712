/*
 * Reads and writes, in memory, a table of big-endian width and height pairs behind a count. Both
 * readers limit the declared count to the whole entries present, so a short buffer yields fewer
 * entries and no read past its end. The lookup applies a further limit based on the count as
 * declared.
 */
#include "host/paper_size_table.h"

#include <algorithm>

#include "host/byte_fields.h"

namespace vbhost {
namespace {

// Entries the data really holds: the count, limited to the whole entries.
int HeldEntries(std::span<const uint8_t> data)
{
    if (data.size() < kPaperSizeHeaderSize) return 0;
    const int declared = LoadBe16(data.data());
    const auto held = static_cast<int>((data.size() - kPaperSizeHeaderSize) / kPaperSizeEntrySize);
    return std::min(declared, held);
}

int DeclaredEntries(std::span<const uint8_t> data)
{
    return data.size() < kPaperSizeHeaderSize ? 0 : LoadBe16(data.data());
}

PaperSizeEntry EntryAt(std::span<const uint8_t> data, int k)
{
    // k starts at 1, so entry 1 lies at byte 2 and entry 3 at byte 18. The caller must have
    // checked k against HeldEntries.
    const uint8_t* p = data.data() + kPaperSizeHeaderSize + static_cast<std::size_t>(k - 1) * kPaperSizeEntrySize;
    return {LoadBeI32(p), LoadBeI32(p + 4)};
}

}  // namespace

int16_t LookupPaperSizeEntry(std::span<const uint8_t> data, int k, int32_t* width, int32_t* height)
{
    // With 10 entries declared and held, k may be 1 to 8; with only 5 held, 1 to 5. On -1 width
    // and height stay untouched.
    if (k < 1 || k > DeclaredEntries(data) - 2 || k > HeldEntries(data)) return -1;
    const auto entry = EntryAt(data, k);
    *width = entry.width;
    *height = entry.height;
    return 0;
}

std::vector<PaperSizeEntry> ReadPaperSizeTable(std::span<const uint8_t> data)
{
    std::vector<PaperSizeEntry> entries;
    const int held = HeldEntries(data);
    for (int k = 1; k <= held; ++k) entries.push_back(EntryAt(data, k));
    return entries;
}

std::vector<uint8_t> WritePaperSizeTable(std::span<const PaperSizeEntry> entries)
{
    std::vector<uint8_t> bytes(kPaperSizeHeaderSize + entries.size() * kPaperSizeEntrySize);
    StoreBe16(bytes.data(), static_cast<uint16_t>(entries.size()));
    uint8_t* p = bytes.data() + kPaperSizeHeaderSize;
    for (const auto& e : entries) {
        StoreBeI32(p, e.width);
        StoreBeI32(p + 4, e.height);
        p += kPaperSizeEntrySize;
    }
    return bytes;
}

}  // namespace vbhost
