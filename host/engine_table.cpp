/*
 * Converts the engine table between its 108-byte form and a struct, and judges whether a decoded
 * table describes a printer within the host's limits. Reading checks only the length, so a table
 * with absurd numbers still decodes; EngineTableFault is a separate step that a caller runs on the
 * result before relying on the values. Reader and writer use the same offset for each field, so an
 * offset changed in one has to change in the other. Nothing here keeps state between calls.
 */
#include "host/engine_table.h"

#include "host/byte_fields.h"

#include <algorithm>

namespace vbhost {
namespace {

// The cast keeps the bit pattern: byte 0xFF loads as -1, so a range check that starts at 0 rejects
// it instead of seeing 255.
int8_t LoadI8(const uint8_t* p) { return static_cast<int8_t>(*p); }
void StoreI8(uint8_t* p, int8_t v) { *p = static_cast<uint8_t>(v); }

}  // namespace

std::optional<EngineTable> ReadEngineTable(std::span<const uint8_t> data)
{
    // This one check covers the loads below: the last field is two bytes at offset 106 and ends
    // exactly at 108.
    if (data.size() < kEngineTableSize) return std::nullopt;
    const uint8_t* p = data.data();
    EngineTable t;
    t.resolutionX = LoadLeI32(p + 0);
    t.resolutionY = LoadLeI32(p + 4);
    t.mediaWidth = LoadLeI32(p + 8);
    t.mediaHeight = LoadLeI32(p + 12);
    t.pixelWidth = LoadLeI32(p + 16);
    t.pixelHeight = LoadLeI32(p + 20);
    // The offsets have gaps: bytes 24-31, 52-55, 62-63, 66-67, 72-73 and 76-79 are skipped, so a
    // read followed by a write does not bring them back.
    t.marginLeft = LoadLeI32(p + 32);
    t.marginTop = LoadLeI32(p + 36);
    t.bandHeight = LoadLeI32(p + 40);
    t.inputTrays = LoadLeI32(p + 44);
    t.outputBins = LoadLeI32(p + 48);
    t.invert = LoadI8(p + 56);
    t.longEdgeScan = LoadI8(p + 57);
    t.originLeadingEdge = LoadI8(p + 58);
    t.mirrored = LoadI8(p + 59);
    t.numberOfBuffers = LoadI8(p + 60);
    t.trayCode = LoadI8(p + 61);
    t.linePlanes = LoadI8(p + 64);
    t.weavePlanes = LoadI8(p + 65);
    t.type = LoadI8(p + 68);
    t.colorModel = LoadI8(p + 69);
    t.packing = LoadI8(p + 70);
    t.bitsPerColor = LoadI8(p + 71);
    t.engineValue = LoadLeI16(p + 74);
    t.minMediaWidth = LoadLeI32(p + 80);
    t.minMediaHeight = LoadLeI32(p + 84);
    t.printableWidth = LoadLeI32(p + 88);
    t.printableHeight = LoadLeI32(p + 92);
    t.horizontalOffsetMode = LoadLeI32(p + 96);
    t.leftMargin = LoadLeI16(p + 100);
    t.topMargin = LoadLeI16(p + 102);
    t.rightMargin = LoadLeI16(p + 104);
    t.bottomMargin = LoadLeI16(p + 106);
    return t;
}

EngineTableBytes WriteEngineTable(const EngineTable& t)
{
    // The braces zero the whole array. The stores below leave the gaps alone, so without this
    // those bytes would be indeterminate.
    EngineTableBytes bytes{};
    uint8_t* p = bytes.data();
    StoreLeI32(p + 0, t.resolutionX);
    StoreLeI32(p + 4, t.resolutionY);
    StoreLeI32(p + 8, t.mediaWidth);
    StoreLeI32(p + 12, t.mediaHeight);
    StoreLeI32(p + 16, t.pixelWidth);
    StoreLeI32(p + 20, t.pixelHeight);
    StoreLeI32(p + 32, t.marginLeft);
    StoreLeI32(p + 36, t.marginTop);
    StoreLeI32(p + 40, t.bandHeight);
    StoreLeI32(p + 44, t.inputTrays);
    StoreLeI32(p + 48, t.outputBins);
    StoreI8(p + 56, t.invert);
    StoreI8(p + 57, t.longEdgeScan);
    StoreI8(p + 58, t.originLeadingEdge);
    StoreI8(p + 59, t.mirrored);
    StoreI8(p + 60, t.numberOfBuffers);
    StoreI8(p + 61, t.trayCode);
    StoreI8(p + 64, t.linePlanes);
    StoreI8(p + 65, t.weavePlanes);
    StoreI8(p + 68, t.type);
    StoreI8(p + 69, t.colorModel);
    StoreI8(p + 70, t.packing);
    StoreI8(p + 71, t.bitsPerColor);
    StoreLeI16(p + 74, t.engineValue);
    StoreLeI32(p + 80, t.minMediaWidth);
    StoreLeI32(p + 84, t.minMediaHeight);
    StoreLeI32(p + 88, t.printableWidth);
    StoreLeI32(p + 92, t.printableHeight);
    StoreLeI32(p + 96, t.horizontalOffsetMode);
    StoreLeI16(p + 100, t.leftMargin);
    StoreLeI16(p + 102, t.topMargin);
    StoreLeI16(p + 104, t.rightMargin);
    StoreLeI16(p + 106, t.bottomMargin);
    return bytes;
}

namespace {

constexpr int32_t kMinResolution = 360;
constexpr int32_t kMaxResolution = 2880;
constexpr int64_t kPointsPerInch = 72;
constexpr int64_t kMarginUnitsPerPoint = 10;  // margins and printable area are in 1/720 inch
constexpr int32_t kMaxCount = 64;             // trays and bins
constexpr int32_t kMaxLineBuffers = 4;
constexpr int32_t kMaxPlanes = 8;
constexpr int32_t kMaxBitsPerColor = 16;

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// Dots of a length in points at a resolution, rounded up.
int64_t DotsOf(int64_t points, int64_t dpi) { return (points * dpi + kPointsPerInch - 1) / kPointsPerInch; }

}  // namespace

// The checks run in order and stop at the first fault. The order matters: the media size is
// bounded first because the limits for pixels, margins and printable area are computed from it.
// The names returned are string literals, so the view stays valid after the call.
std::string_view EngineTableFault(const EngineTable& t, PaperLimit largest)
{
    if (!Within(t.resolutionX, kMinResolution, kMaxResolution)) return "resolutionX";
    if (!Within(t.resolutionY, kMinResolution, kMaxResolution)) return "resolutionY";
    if (!Within(t.mediaWidth, 1, largest.width)) return "mediaWidth";
    if (!Within(t.mediaHeight, 1, largest.height)) return "mediaHeight";
    if (!Within(t.minMediaWidth, 0, t.mediaWidth)) return "minMediaWidth";
    if (!Within(t.minMediaHeight, 0, t.mediaHeight)) return "minMediaHeight";
    // The raster of the largest page is what the line buffers are sized for.
    if (!Within(t.pixelWidth, 0, DotsOf(t.mediaWidth, t.resolutionX))) return "pixelWidth";
    // Rounding up admits a partly covered last dot: 842 points at 400 dpi is 4677.8 dots, so 4678
    // passes and 4679 does not.
    if (!Within(t.pixelHeight, 0, DotsOf(t.mediaHeight, t.resolutionY))) return "pixelHeight";
    // The 64-bit constant widens the product. A width of 1296 points allows margins up to 12960
    // units.
    const int64_t widthUnits = t.mediaWidth * kMarginUnitsPerPoint;
    const int64_t heightUnits = t.mediaHeight * kMarginUnitsPerPoint;
    if (!Within(t.marginLeft, 0, widthUnits)) return "marginLeft";
    if (!Within(t.marginTop, 0, heightUnits)) return "marginTop";
    // The upper limit is raised to at least 1 because pixelHeight may be 0; a range of 1 to 0
    // would reject every band height.
    if (t.type != 0 && t.type != 3 && !Within(t.bandHeight, 1, std::max<int64_t>(t.pixelHeight, 1)))
        return "bandHeight";
    if (!Within(t.inputTrays, 0, kMaxCount)) return "inputTrays";
    if (!Within(t.outputBins, 0, kMaxCount)) return "outputBins";
    if (!Within(t.numberOfBuffers, 0, kMaxLineBuffers)) return "numberOfBuffers";
    if (!Within(t.linePlanes, 0, kMaxPlanes)) return "linePlanes";
    if (!Within(t.weavePlanes, 0, kMaxPlanes)) return "weavePlanes";
    if (!Within(t.bitsPerColor, 0, kMaxBitsPerColor)) return "bitsPerColor";
    if (!Within(t.printableWidth, 0, widthUnits)) return "printableWidth";
    if (!Within(t.printableHeight, 0, heightUnits)) return "printableHeight";
    // -1 is the one negative value let through here, since it is a mode and not an offset.
    if (!Within(t.horizontalOffsetMode, -1, widthUnits)) return "horizontalOffsetMode";
    if (!Within(t.leftMargin, 0, widthUnits)) return "leftMargin";
    if (!Within(t.topMargin, 0, heightUnits)) return "topMargin";
    if (!Within(t.rightMargin, 0, widthUnits)) return "rightMargin";
    if (!Within(t.bottomMargin, 0, heightUnits)) return "bottomMargin";
    // The flags, trayCode, type, colorModel, packing and engineValue have no range of their own
    // above, so an empty answer says nothing about them.
    return {};
}

}  // namespace vbhost
