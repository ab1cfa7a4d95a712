/*
 * Converts between an option file and OptionRecord values. The count decides how many records
 * ReadOptionInfo cuts out and decodes; WriteOptionInfo puts the same layout back, so decoder and
 * encoder must keep the same field order.
 */
#include "host/option_info.h"

#include <algorithm>

namespace vbhost {

int OptionInfoRecordCount(std::span<const uint8_t> data)
{
    if (data.size() < kOptionInfoHeaderSize) return 0;
    // Read as signed: 0xFF is -1 and holds no records.
    const int declared = static_cast<int8_t>(data[0]);
    if (declared <= 0) return 0;
    // 20 bytes leave 19 after the header, and 19 / 8 gives 2 whole records.
    const auto held = static_cast<int>((data.size() - kOptionInfoHeaderSize) / kOptionRecordSize);
    return std::min(declared, held);
}

std::span<const uint8_t, kOptionRecordSize> OptionRecordBytes(std::span<const uint8_t> data, int index)
{
    // Record 2 starts at 1 + 2 * 8 = 17.
    return data.subspan(kOptionInfoHeaderSize + static_cast<std::size_t>(index) * kOptionRecordSize)
        .first<kOptionRecordSize>();
}

OptionRecord DecodeOptionRecord(std::span<const uint8_t, kOptionRecordSize> b)
{
    auto s = [&](std::size_t i) { return static_cast<int8_t>(b[i]); };
    return {s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7)};
}

std::array<uint8_t, kOptionRecordSize> EncodeOptionRecord(const OptionRecord& r)
{
    auto u = [](int8_t v) { return static_cast<uint8_t>(v); };
    return {u(r.colourDensity), u(r.paperThickness), u(r.dryingTime),     u(r.feedAdjustment),
            u(r.paperSuction),  u(r.cutMethod),      u(r.feedRollerType), u(r.platenGap)};
}

std::vector<OptionRecord> ReadOptionInfo(std::span<const uint8_t> data)
{
    std::vector<OptionRecord> records;
    const int count = OptionInfoRecordCount(data);
    for (int i = 0; i < count; ++i) records.push_back(DecodeOptionRecord(OptionRecordBytes(data, i)));
    return records;
}

std::vector<uint8_t> WriteOptionInfo(std::span<const OptionRecord> records)
{
    // 128 would be read back as -128, a table without records. An empty list is not refused: it
    // gives the single byte 0.
    if (records.size() > 127) return {};
    std::vector<uint8_t> bytes;
    bytes.reserve(kOptionInfoHeaderSize + records.size() * kOptionRecordSize);
    bytes.push_back(static_cast<uint8_t>(records.size()));
    for (const auto& r : records) {
        const auto encoded = EncodeOptionRecord(r);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

}  // namespace vbhost
