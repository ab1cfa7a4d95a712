/*
 * Works out the geometry a band call needs: the zones its span covers, each plane's start in the
 * threshold matrix, and the masks and row pointers for the output. MonoLayoutZones stores the
 * whole line's zones in the engine and must run before MonoClipZones, which cuts a copy and leaves
 * the stored zones unchanged. The other functions work from their arguments alone.
 */
#include "mono/mono_band_geometry.h"

#include <algorithm>

#include "engine/engine_status.h"

namespace {

int32_t EvenWidth(int32_t lineWidth) { return lineWidth + (lineWidth & 1); }

Zone MakeZone(int32_t start, int32_t end, int32_t width, int32_t single) { return {start, end, width, single}; }

}  // namespace

void MonoLayoutZones(MonoHalftoneEngine& e)
{
    const int32_t w = EvenWidth(e.format.lineWidth);
    const int32_t lm = e.margins.left, lt = e.transitions.left;
    const int32_t rm = e.margins.right, rt = e.transitions.right;
    ZoneLayout& z = e.zones;
    z.zone[0] = MakeZone(0, lm, lm, 1);
    z.zone[1] = MakeZone(lm, lm + lt, lt, 0);
    z.zone[2] = MakeZone(lm + lt, w - rm - rt, w - rm - rt - (lm + lt), 1);
    // Margins and transitions wider than the line would give the middle zone a negative width, so
    // it becomes empty; MonoClipZones settles the overlap left between zones 1 and 3.
    if (z.zone[2].end < z.zone[2].start) z.zone[2] = MakeZone(0, 0, 0, 1);
    z.zone[3] = MakeZone(w - rm - rt, w - rm, rt, 0);
    z.zone[4] = MakeZone(w - rm, w, rm, 1);
}

int MonoClipZones(const MonoHalftoneEngine& e, int32_t x, ZoneLayout& out)
{
    const int32_t w = EvenWidth(e.format.lineWidth);
    const int32_t end = e.band.endX;
    ZoneLayout copy = e.zones;
    // Overlapping transitions meet at their even midpoint.
    if (copy.zone[3].start < copy.zone[1].end) {
        int32_t m = (copy.zone[3].start + copy.zone[1].end) / 2;
        if ((m & 1) != 0) ++m;
        copy.zone[1].end = m;
        copy.zone[3].start = m;
    }
    out = copy;
    int first = -1;
    for (int z = 0; z < 5 && first < 0; ++z)
        if (copy.zone[z].start <= x && x < copy.zone[z].end) first = z;
    if (first >= 0) {
        out.zone[first].start = x;
        for (int z = 0; z < first; ++z) out.zone[z].start = out.zone[z].end = 0;
    } else if (x == w) {
        for (Zone& zone : out.zone) zone.start = zone.end = end;
    } else {
        return eng_status::kBadData;
    }
    // Searches copy rather than out, whose zones the start cut has already changed. endX is
    // exclusive, so a span ending on a boundary belongs to the zone before it.
    int last = -1;
    for (int z = 0; z < 5 && last < 0; ++z)
        if (copy.zone[z].start < end && end <= copy.zone[z].end) last = z;
    if (last >= 0) {
        out.zone[last].end = end;
        for (int z = last + 1; z < 5; ++z) out.zone[z].start = out.zone[z].end = 0;
    } else if (end == 0) {
        for (Zone& zone : out.zone) zone.start = zone.end = 0;
    } else {
        return eng_status::kBadData;
    }
    MonoEvenZoneWidths(out, end);
    return 0;
}

void MonoEvenZoneWidths(ZoneLayout& zones, int32_t spanEnd)
{
    // With span end 20, zones 0..3, 3..10 and 10..20 become 0..4, 4..12 and 12..20: each odd zone
    // grows by one column and pushes the later non-empty ones right.
    for (int z = 0; z < 5; ++z) {
        if (((zones.zone[z].end - zones.zone[z].start) & 1) == 0) continue;
        ++zones.zone[z].end;
        for (int later = z + 1; later < 5; ++later) {
            Zone& zone = zones.zone[later];
            if (zone.start != zone.end) {
                ++zone.start;
                ++zone.end;
            }
        }
    }
    for (Zone& zone : zones.zone) zone.end = std::min(zone.end, spanEnd);
}

int32_t MonoMatrixPosition(int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t dx, int32_t dy)
{
    int64_t x = int64_t{x0} + dx;
    int64_t y = y0;
    // Each step of two widths to the left moves two rows up; taken at once.
    if (x < 0) {
        const int64_t steps = (-x + 2 * int64_t{width} - 1) / (2 * int64_t{width});
        x += steps * 2 * width;
        y -= 2 * steps;
    }
    int64_t r = dy + y + 2 * (x / width);
    // Adding heights until r is not negative keeps its low bits: the AND
    // with height - 2 (height a power of two) takes the even row directly.
    r &= height - 2;
    return static_cast<int32_t>(r * width + 2 * (x % width));
}

// Positions are stored one step of 4 early, so the first MonoAdvanceMatrixPositions lands on the
// computed cell; a start at 0 is held as -4 until then.
void MonoMatrixStartPositions(int32_t positions[kMonoPlanes], const ThresholdMatrix& m, int32_t column, int32_t line)
{
    for (int p = 0; p < kMonoPlanes; ++p)
        positions[p] = MonoMatrixPosition(column, line, m.width, m.height, m.inkOffsets[p][0], m.inkOffsets[p][1]) - 4;
}

void MonoStepPattern(int32_t stepCode, int32_t out[9])
{
    // The longest pattern has eight entries, so at least one -1 remains as its end mark; an
    // unknown code leaves nothing but -1.
    std::fill(out, out + 9, -1);
    auto set = [&](std::initializer_list<int32_t> entries) { std::copy(entries.begin(), entries.end(), out); };
    switch (stepCode) {
    case 0: set({2, 2, 2, 2}); break;
    case 1: set({1, 1, 1, 1}); break;
    case 2: set({0, 1, 1}); break;
    case 3: set({0, 1, 0, 1}); break;
    case 7: set({0, 0, 0, 1}); break;
    case 15: set({0, 0, 0, 0, 0, 0, 0, 1}); break;
    default: break;
    }
}

void MonoBuildDotMasks1Bit(const int* shifts, MonoDotMasks& out)
{
    out = MonoDotMasks{};
    for (int k = 0; shifts[k] >= 0; ++k) out.code[1][k] = out.code[2][k] = out.code[3][k] = 1u << shifts[k];
}

// At shift 6 the three codes give 64, 128 and 192; code 0 keeps zero masks and so sets no bits.
void MonoBuildDotMasks2Bit(const int* shifts, MonoDotMasks& out)
{
    out = MonoDotMasks{};
    for (int k = 0; shifts[k] >= 0; ++k) {
        out.code[1][k] = 1u << shifts[k];
        out.code[2][k] = 2u << shifts[k];
        out.code[3][k] = 3u << shifts[k];
    }
}

void MonoPlaneRowPointers(uint8_t* out[16], uint8_t* const lines[2], int32_t planeStride, int32_t lineCount,
                          int32_t channelCount)
{
    // Planes the channel count does not cover stay null, and a count other than 6, 7 or 8 leaves
    // all sixteen pointers null.
    std::fill(out, out + 16, nullptr);
    const int planes = channelCount == 8 ? 8 : channelCount == 7 ? 7 : channelCount == 6 ? 6 : 0;
    for (int r = 0; r < lineCount && r < 2; ++r)
        for (int j = 0; j < planes; ++j) out[2 * j + r] = lines[r] + static_cast<std::ptrdiff_t>(j) * planeStride;
    if (lineCount == 1)
        for (int j = 0; j < planes; ++j) out[2 * j + 1] = out[2 * j];
}
