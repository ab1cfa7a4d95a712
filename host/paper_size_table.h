#pragma once
// "cROMs\Paper_Size": the page sizes of the PPD's "*PageSize" options, big-
// endian. A 16-bit count N at offset 0, then N entries of 8 bytes (int32 width,
// int32 height, points). Entry k (from 1) belongs to option k - 1 of the
// "*PageSize" group; the last two entries are not looked up.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vbhost {

inline constexpr std::size_t kPaperSizeEntrySize = 8;
inline constexpr std::size_t kPaperSizeHeaderSize = 2;

struct PaperSizeEntry {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PaperSizeEntry&) const = default;
};

// Entry k (from 1) of a loaded table: 0 with the size, or -1 when k is below 1,
// above N - 2, or past the entries the data holds.
int16_t LookupPaperSizeEntry(std::span<const uint8_t> data, int k, int32_t* width, int32_t* height);

std::vector<PaperSizeEntry> ReadPaperSizeTable(std::span<const uint8_t> data);
std::vector<uint8_t> WritePaperSizeTable(std::span<const PaperSizeEntry> entries);

}  // namespace vbhost
