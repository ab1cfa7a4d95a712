/*
 * Assembles and splits integers one byte at a time with shifts, so the result depends neither on
 * the processor's byte order nor on alignment. The signed forms go through the unsigned ones and
 * only reinterpret the bits.
 */
#pragma once
// Little- and big-endian fields of the host's data files, read and written at
// any alignment. Callers check the range once; these helpers do no checking.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vbhost {

// The bytes 0x34, 0x12 give 0x1234.
inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
// The bytes 0xFE, 0xFF load as 0xFFFE and come out as -2.
inline int16_t LoadLeI16(const uint8_t* p) { return static_cast<int16_t>(LoadLe16(p)); }
inline int32_t LoadLeI32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }
inline int32_t LoadBeI32(const uint8_t* p) { return static_cast<int32_t>(LoadBe32(p)); }

inline void StoreLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so the highest byte lands first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void StoreLeI16(uint8_t* p, int16_t v) { StoreLe16(p, static_cast<uint16_t>(v)); }
inline void StoreLeI32(uint8_t* p, int32_t v) { StoreLe32(p, static_cast<uint32_t>(v)); }
inline void StoreBeI32(uint8_t* p, int32_t v) { StoreBe32(p, static_cast<uint32_t>(v)); }

}  // namespace vbhost
