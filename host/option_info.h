#pragma once
// "cROMs\OptionInfo" and "cROMs\OptionInfoMat" (and their user copies with a
// trailing "_"): the media adjustment records. A signed count byte at offset
// 0, then that many 8-byte records; record n belongs to the media whose media
// profile index is n + 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vbhost {

inline constexpr std::size_t kOptionRecordSize = 8;
inline constexpr std::size_t kOptionInfoHeaderSize = 1;

// The eight signed bytes of one record, in file order.
struct OptionRecord {
    int8_t colourDensity = 0;   // -50 .. +50 percent
    int8_t paperThickness = 0;  // 0.1 mm
    int8_t dryingTime = 0;      // 0.1 s per head pass, 0 .. 50
    int8_t feedAdjustment = 0;  // 0.01 %, -70 .. +70
    int8_t paperSuction = 0;    // 0 standard, -1 .. -4
    int8_t cutMethod = 0;       // 1 .. 3
    int8_t feedRollerType = 0;
    int8_t platenGap = 0;

    bool operator==(const OptionRecord&) const = default;
};

// Records a loaded option file holds: its count byte, limited to the whole
// records in the data (a negative count holds none); 0 for empty data.
int OptionInfoRecordCount(std::span<const uint8_t> data);

// The 8 bytes of record index; the caller has checked index against
// OptionInfoRecordCount.
std::span<const uint8_t, kOptionRecordSize> OptionRecordBytes(std::span<const uint8_t> data, int index);

OptionRecord DecodeOptionRecord(std::span<const uint8_t, kOptionRecordSize> bytes);
std::array<uint8_t, kOptionRecordSize> EncodeOptionRecord(const OptionRecord& record);

std::vector<OptionRecord> ReadOptionInfo(std::span<const uint8_t> data);
// At most 127 records fit the count byte; the writer refuses more (empty answer).
std::vector<uint8_t> WriteOptionInfo(std::span<const OptionRecord> records);

}  // namespace vbhost
