#pragma once
// The line store (weave_line_store.cpp): geometry of a plane line, the
// bit-offset copy (plain and mirrored) with its blank record, and PackBits.
#include <array>
#include <cstddef>
#include <cstdint>

#include "weave/weave_context.h"

namespace weave {

bool SetLeftOffset(WeaveContext& ctx, int dots);
bool ComputeGeometry(WeaveContext& ctx);
void InitSlotForLine(WeaveContext& ctx, LineSlot& slot, int line);
bool StoreLines(WeaveContext& ctx, const RasterLineDesc& desc, int index, LineSlot& slot, bool blank);
bool SlotHasDots(const WeaveContext& ctx, const LineSlot& slot);
bool SlotComplete(const WeaveContext& ctx, const LineSlot& slot);
int LinePlusOffset(const WeaveContext& ctx, int line, int plane);
int BytesToDots(const WeaveContext& ctx, int bytes);
int DotsToBytes(const WeaveContext& ctx, int dots);
// The copy of one plane line with its blank record; false when it would not
// fit the stride.
struct PlaneRecord {
    int32_t firstNonZero;
    int32_t trailingBlank;
    int32_t blank;
};
bool CopyLine(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, uint8_t* dest, int stride,
              PlaneRecord* record);
bool CopyLineMirrored(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, int rightSlack, uint8_t* dest,
                      int stride, const std::array<uint8_t, 256>& reverse, PlaneRecord* record);
std::array<uint8_t, 256> ReverseTable(int bitsPerPixel);
// PackBits with the minimum repeat |runByte|; writes into dest when it is
// not null (dest holds at least length + length / 127 + 1 bytes).
size_t PackBits(const uint8_t* source, size_t length, uint8_t* dest, int runByte);
size_t CountRun(const uint8_t* source, size_t length);

}  // namespace weave
