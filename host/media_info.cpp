/*
 * Converts between a loaded media table and MediaRecord values. MediaInfoRecordCount settles how
 * many records may be read; ReadMediaInfo then cuts each one out with MediaRecordBytes and decodes
 * it. WriteMediaInfo goes the other way, a two-byte count followed by the encoded records. The
 * decoder and the encoder must agree on the offset of each field, or a table changes when it is
 * read and written back.
 */
#include "host/media_info.h"

#include <algorithm>
#include <array>

#include "host/byte_fields.h"

namespace vbhost {

int MediaInfoRecordCount(std::span<const uint8_t> data)
{
    if (data.size() < kMediaInfoHeaderSize) return -1;
    const int declared = LoadLeI16(data.data());
    if (declared > kMaxMediaRecords) return -1;
    if (declared <= 0) return 0;
    // Whole records only: 56 bytes leave 54 after the header and 54 / 26 gives 2, so a declared
    // count of 5 is answered as 2.
    const auto held = static_cast<int>((data.size() - kMediaInfoHeaderSize) / kMediaRecordSize);
    return std::min(declared, held);
}

std::span<const uint8_t> MediaRecordBytes(std::span<const uint8_t> data, int index)
{
    // Record 2 starts at 2 + 2 * 26 = 54. subspan makes no range check of its own, so the index
    // must already be below the count.
    return data.subspan(kMediaInfoHeaderSize + static_cast<std::size_t>(index) * kMediaRecordSize, kMediaRecordSize);
}

MediaRecord DecodeMediaRecord(std::span<const uint8_t> b)
{
    const uint8_t* p = b.data();
    MediaRecord r;
    r.mediaCode = LoadLeI16(p + 0);
    r.weaveMediaType = LoadLeI16(p + 2);
    r.mediaGroup = LoadLeI16(p + 4);
    r.unused6 = LoadLeI16(p + 6);
    r.dotFactorX = LoadLeI16(p + 8);
    r.lineFactorY = LoadLeI16(p + 10);
    r.bitsPerDot = LoadLeI16(p + 12);
    r.unused14 = LoadLeI16(p + 14);
    r.colourSelector = LoadLeI16(p + 16);
    r.calibrationId = LoadLeI16(p + 18);
    r.profileFlags = p[20];
    r.unused21 = p[21];
    r.paperCodeRoll = LoadLeI16(p + 22);
    r.paperCodeOther = LoadLeI16(p + 24);
    return r;
}

void EncodeMediaRecord(const MediaRecord& r, std::span<uint8_t> b)
{
    uint8_t* p = b.data();
    StoreLeI16(p + 0, r.mediaCode);
    StoreLeI16(p + 2, r.weaveMediaType);
    StoreLeI16(p + 4, r.mediaGroup);
    StoreLeI16(p + 6, r.unused6);
    StoreLeI16(p + 8, r.dotFactorX);
    StoreLeI16(p + 10, r.lineFactorY);
    StoreLeI16(p + 12, r.bitsPerDot);
    StoreLeI16(p + 14, r.unused14);
    StoreLeI16(p + 16, r.colourSelector);
    StoreLeI16(p + 18, r.calibrationId);
    p[20] = r.profileFlags;
    p[21] = r.unused21;
    StoreLeI16(p + 22, r.paperCodeRoll);
    StoreLeI16(p + 24, r.paperCodeOther);
}

bool ReadMediaInfo(std::span<const uint8_t> data, std::vector<MediaRecord>& out)
{
    // Cleared before the count is checked, so that refused data leaves no old records behind; a
    // count of 0 still answers true.
    out.clear();
    const int count = MediaInfoRecordCount(data);
    if (count < 0) return false;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(DecodeMediaRecord(MediaRecordBytes(data, i)));
    return true;
}

std::vector<uint8_t> WriteMediaInfo(std::span<const MediaRecord> records)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kMediaInfoHeaderSize + records.size() * kMediaRecordSize);
    const auto count = static_cast<uint16_t>(records.size());
    bytes.push_back(static_cast<uint8_t>(count));
    // Low byte first: a count of 300 is 0x012C and is stored as 2C 01.
    bytes.push_back(static_cast<uint8_t>(count >> 8));
    for (const auto& record : records) {
        std::array<uint8_t, kMediaRecordSize> encoded{};
        EncodeMediaRecord(record, encoded);
        for (const uint8_t b : encoded) bytes.push_back(b);
    }
    return bytes;
}

}  // namespace vbhost
