/*
 * Reads and writes the fixed ICC header as big-endian words at set byte offsets. ReadIccHeader and
 * WriteIccHeader share the same offset constants, so a change to one of them moves the field in
 * both.
 */
#include "host/icc_header.h"

#include "host/byte_fields.h"

namespace vbhost {
namespace {

constexpr std::size_t kSizeAt = 0;
constexpr std::size_t kColourSpaceAt = 16;
constexpr std::size_t kConnectionSpaceAt = 20;
constexpr std::size_t kSignatureAt = 36;
constexpr std::size_t kIntentAt = 64;
constexpr uint32_t kSignature = 0x61637370;  // 'acsp'

}  // namespace

std::optional<IccHeaderFields> ReadIccHeader(std::span<const uint8_t> head, uint64_t fileSize)
{
    // Both lengths are tested before any load, so the reads up to byte 67 stay inside head.
    if (head.size() < kIccHeaderBytes || fileSize < kIccHeaderBytes) return std::nullopt;
    const uint32_t stated = LoadBe32(head.data() + kSizeAt);
    // For a 1000-byte file, stated sizes 128 to 1000 pass; 127 and 1001 do not.
    if (stated < kIccHeaderBytes || stated > fileSize) return std::nullopt;
    IccHeaderFields fields;
    fields.colourSpace = LoadBe32(head.data() + kColourSpaceAt);
    fields.connectionSpace = LoadBe32(head.data() + kConnectionSpaceAt);
    fields.intent = LoadBe32(head.data() + kIntentAt);
    return fields;
}

std::array<uint8_t, kIccHeaderBytes> WriteIccHeader(const IccHeaderFields& fields, uint32_t statedSize)
{
    // Zero-filled first, so bytes not stored below stay zero.
    std::array<uint8_t, kIccHeaderBytes> head{};
    StoreBe32(head.data() + kSizeAt, statedSize);
    StoreBe32(head.data() + kColourSpaceAt, fields.colourSpace);
    StoreBe32(head.data() + kConnectionSpaceAt, fields.connectionSpace);
    StoreBe32(head.data() + kSignatureAt, kSignature);
    StoreBe32(head.data() + kIntentAt, fields.intent);
    return head;
}

}  // namespace vbhost
