#pragma once
// "cROMs\cROMs": the engine table, 108 bytes, little-endian. It describes the
// printer's raster at its base resolution and the page geometry limits. Only
// the fields below are read; the bytes between them are written as zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vbhost {

inline constexpr std::size_t kEngineTableSize = 108;
using EngineTableBytes = std::array<uint8_t, kEngineTableSize>;

struct EngineTable {
    int32_t resolutionX = 0;           // 0
    int32_t resolutionY = 0;           // 4
    int32_t mediaWidth = 0;            // 8, points
    int32_t mediaHeight = 0;           // 12, points
    int32_t pixelWidth = 0;            // 16
    int32_t pixelHeight = 0;           // 20
    int32_t marginLeft = 0;            // 32
    int32_t marginTop = 0;             // 36
    int32_t bandHeight = 0;            // 40 (types other than 0 and 3)
    int32_t inputTrays = 0;            // 44
    int32_t outputBins = 0;            // 48
    int8_t invert = 0;                 // 56
    int8_t longEdgeScan = 0;           // 57
    int8_t originLeadingEdge = 0;      // 58
    int8_t mirrored = 0;               // 59
    int8_t numberOfBuffers = 0;        // 60
    int8_t trayCode = 0;               // 61, copied into the Engine
    int8_t linePlanes = 0;             // 64, ink planes of the print process's line buffers
    int8_t weavePlanes = 0;            // 65, ink planes of the weave line descriptors
    int8_t type = 0;                   // 68
    int8_t colorModel = 0;             // 69
    int8_t packing = 0;                // 70
    int8_t bitsPerColor = 0;           // 71
    int16_t engineValue = 0;           // 74, copied into the Engine
    int32_t minMediaWidth = 0;         // 80, points
    int32_t minMediaHeight = 0;        // 84, points
    int32_t printableWidth = 0;        // 88, 1/720 inch
    int32_t printableHeight = 0;       // 92, 1/720 inch
    int32_t horizontalOffsetMode = 0;  // 96: -1, 0 or an offset
    int16_t leftMargin = 0;            // 100, 1/720 inch
    int16_t topMargin = 0;             // 102
    int16_t rightMargin = 0;           // 104
    int16_t bottomMargin = 0;          // 106

    bool operator==(const EngineTable&) const = default;
};

// The fields of a loaded engine table; nullopt when the data is shorter than
// the table. Bytes after the table are ignored.
std::optional<EngineTable> ReadEngineTable(std::span<const uint8_t> data);
EngineTableBytes WriteEngineTable(const EngineTable& table);

// The largest paper the model's paper table lists, in points; a model whose
// table is missing is held to the largest paper any printer of its class
// takes.
struct PaperLimit {
    int32_t width = 0;
    int32_t height = 0;
};
inline constexpr PaperLimit kLargestPaperOfTheClass{1296, 6480};  // 18 x 90 inches

// What the model can be: the printer prints at 360 to 2880 dpi, on paper no
// larger than its paper table lists, with rows the line buffers hold and
// counts that fit the fields the host reads. The name of the first field
// outside that, or an empty view when every field fits.
std::string_view EngineTableFault(const EngineTable& table, PaperLimit largest);

}  // namespace vbhost
