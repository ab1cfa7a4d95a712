#pragma once
// The fixed 128-byte header at the start of an ICC profile, as far as the
// colour adapter reads it: the colour space, the connection space and the
// rendering intent (big-endian 32-bit values at bytes 16, 20 and 64), after
// checking the size the header states (bytes 0-3) against the file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vbhost {

inline constexpr std::size_t kIccHeaderBytes = 128;
inline constexpr uint32_t kIccSpaceCmyk = 0x434D594B;  // 'CMYK'
inline constexpr uint32_t kIccSpaceRgb = 0x52474220;   // 'RGB '
inline constexpr uint32_t kIccSpaceLab = 0x4C616220;   // 'Lab '
inline constexpr uint32_t kIccSpaceXyz = 0x58595A20;   // 'XYZ '

struct IccHeaderFields {
    uint32_t colourSpace = 0;
    uint32_t connectionSpace = 0;
    uint32_t intent = 0;
};

// The fields of the header at the start of `head`, for a file of fileSize
// bytes; nullopt when head is shorter than the header, or the stated size is
// smaller than the header or larger than the file.
std::optional<IccHeaderFields> ReadIccHeader(std::span<const uint8_t> head, uint64_t fileSize);

// A header stating `statedSize` with those fields; the signature 'acsp' at
// byte 36, the rest zero.
std::array<uint8_t, kIccHeaderBytes> WriteIccHeader(const IccHeaderFields& fields, uint32_t statedSize);

}  // namespace vbhost
