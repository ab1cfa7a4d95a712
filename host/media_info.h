#pragma once
// "cROMs\MediaInfo": the media table. A signed 16-bit little-endian record
// count at offset 0, then that many 26-byte media records; record n is the
// media with MediaIndex n.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vbhost {

inline constexpr std::size_t kMediaRecordSize = 26;
inline constexpr std::size_t kMediaInfoHeaderSize = 2;
// The media-profile index tables hold one entry a media record.
inline constexpr int kMaxMediaRecords = 512;

// Field offsets of a media record.
enum MediaField : std::size_t {
    kMediaCode = 0,          // int16: digits 2-4 of the media's name
    kMediaWeaveType = 2,     // int16
    kMediaGroup = 4,         // int16: matched with job parameter 11
    kMediaDotFactorX = 8,    // int16: 1 or 2
    kMediaLineFactorY = 10,  // int16: 1 or 2
    kMediaBitsPerDot = 12,   // int16: 1 or 2
    kMediaColourSelector = 16,
    kMediaCalibrationId = 18,
    kMediaProfileFlags = 20,    // uint8: bit 0 ink kind 0, bit 1 other ink kinds
    kMediaPaperCodeRoll = 22,   // int16: setting 176 for InputSlot 1 or 3
    kMediaPaperCodeOther = 24,  // int16: setting 176 for the other slots
};

struct MediaRecord {
    int16_t mediaCode = 0;
    int16_t weaveMediaType = 0;
    int16_t mediaGroup = 0;
    int16_t unused6 = 0;
    int16_t dotFactorX = 0;
    int16_t lineFactorY = 0;
    int16_t bitsPerDot = 0;
    int16_t unused14 = 0;
    int16_t colourSelector = 0;
    int16_t calibrationId = 0;
    uint8_t profileFlags = 0;
    uint8_t unused21 = 0;
    int16_t paperCodeRoll = 0;
    int16_t paperCodeOther = 0;

    bool operator==(const MediaRecord&) const = default;
};

// The number of media records a loaded table holds: its count field, limited
// to the whole records the data holds (a negative count holds none). -1 when
// the data has no count field or the count exceeds kMaxMediaRecords.
int MediaInfoRecordCount(std::span<const uint8_t> data);

// The 26 bytes of record index; the caller has checked index against
// MediaInfoRecordCount.
std::span<const uint8_t> MediaRecordBytes(std::span<const uint8_t> data, int index);

MediaRecord DecodeMediaRecord(std::span<const uint8_t> recordBytes);
void EncodeMediaRecord(const MediaRecord& record, std::span<uint8_t> recordBytes);

// Whole tables: the reader answers false (leaving out empty) for the data
// MediaInfoRecordCount refuses.
bool ReadMediaInfo(std::span<const uint8_t> data, std::vector<MediaRecord>& out);
std::vector<uint8_t> WriteMediaInfo(std::span<const MediaRecord> records);

}  // namespace vbhost
