/*
 * Turns input pixels into ink amounts for each plane and prepares the level values of the lead
 * block. A pixel's three colour bytes index a table whose entries pack two 16-bit plane amounts
 * into a word; StoreBlock regroups them into one row per plane, two words a block. MonoSeparate
 * does this for a span of columns, MonoLookupLeadGrey for a single block given as loose values.
 * The lead amounts then pass through MonoLeadTables, which copies or blends level triples
 * depending on the zone.
 */
#include "mono/mono_separation.h"

#include "mono/mono_band_geometry.h"
#include "screening/lead_blocks.h"

namespace {

// The amount of plane p in a packed table entry: word p / 2, the even plane
// in its upper half.
inline uint32_t PlaneAmount(const uint32_t* entry, int p)
{
    const uint32_t word = entry[p >> 1];
    return (p & 1) == 0 ? word >> 16 : word & 0xFFFFu;
}

// Byte 0 of the four-byte pixel is not used.
inline uint32_t GreyOf(const uint8_t* pixel) { return MonoGreyIndex(pixel[1], pixel[2], pixel[3]); }

// Stores one block of every plane: TL << 16 | TR, then BL << 16 | BR.
inline void StoreBlock(uint32_t* const rows[kMonoPlanes], size_t block, const uint32_t* tl, const uint32_t* tr,
                       const uint32_t* bl, const uint32_t* br)
{
    for (int w = 0; w < kMonoPackedWords; ++w) {
        // Word w holds planes 2w (upper half) and 2w + 1 (lower half).
        const uint32_t a = tl[w], b = tr[w], c = bl[w], d = br[w];
        // With a = 0x11112222 and b = 0x33334444, even[0] becomes 0x11113333 and odd[0]
        // 0x22224444. The kernels unpack a block in this same order, so both sides must change
        // together.
        uint32_t* even = rows[2 * w] + 2 * block;
        uint32_t* odd = rows[2 * w + 1] + 2 * block;
        even[0] = (a & 0xFFFF0000u) | (b >> 16);
        even[1] = (c & 0xFFFF0000u) | (d >> 16);
        odd[0] = (a << 16) | (b & 0xFFFFu);
        odd[1] = (c << 16) | (d & 0xFFFFu);
    }
}

void BlendLeadBlock(int firstValue, const int32_t amounts[4], const int32_t weights[2], int tableA, int tableB,
                    const MonoLevelSlot& slot, int32_t out[12])
{
    // The weights add up to 32, so the division gives a weighted mean: 100 and 200 with weights 24
    // and 8 give 4000 / 32 = 125. With firstValue 2, the first two values of each triple in out
    // keep their old content.
    for (int p = 0; p < 4; ++p) {
        const int32_t* a = slot.tables[tableA].level[amounts[p]];
        const int32_t* b = slot.tables[tableB].level[amounts[p]];
        for (int v = firstValue; v < 3; ++v) out[3 * p + v] = (a[v] * weights[0] + b[v] * weights[1]) / 32;
    }
}

template <int Bits>
void BlendLeadTables(const MonoLeadAmounts& amounts, const MonoLevelSlot* levelTables, int tableA, int tableB,
                     int32_t f, MonoLeadThresholds& out)
{
    const int32_t weights[2] = {32 - f, f};
    // Level tables and results go by slot, amounts by plane; kMonoSlotPlane links the two, so s
    // and p must not be swapped.
    for (int s = 0; s < kMonoPlanes; ++s) {
        const int p = kMonoSlotPlane[s];
        const int32_t plane[4] = {amounts.pixel[0][p], amounts.pixel[1][p], amounts.pixel[2][p], amounts.pixel[3][p]};
        // One-bit screening reads t3 alone.
        BlendLeadBlock(Bits == 1 ? 2 : 0, plane, weights, tableA, tableB, levelTables[s], out.slot[s]);
    }
}

int32_t BlendStep(int32_t x, int32_t start, int32_t width)
{
    // Stays below 32 inside the zone: start 100, width 64 and x 116 give 16 * 32 / 64 = 8. A zone
    // without width gives 0, which is table A alone, and avoids dividing by zero.
    return width > 0 ? static_cast<int32_t>((int64_t{x} - start) * 32 / width) : 0;
}

}  // namespace

void MonoInputRowPointers(const uint8_t* out[4], const MonoHalftoneEngine& e)
{
    const uint8_t* const* f = e.band.inputRows;
    if (e.band.lineCount == 2) {
        for (int k = 0; k < 4; ++k) out[k] = f[k];
    } else {
        // Both cell rows of a block read the same input line here.
        out[0] = out[1] = f[0];
        out[2] = out[3] = f[2];
    }
}

// frame[0] and frame[1] are the upper and lower line of four-byte pixels; frame[2] and frame[3]
// move one byte a pixel and are not read here. All four are left advanced for the caller.
int MonoSeparate(MonoHalftoneEngine& e, int32_t firstStepIndex, int32_t x, const uint8_t* frame[4])
{
    int32_t pattern[9];
    MonoStepPattern(e.band.stepCode, pattern);
    int32_t mode = e.band.stepCode;
    int32_t index = firstStepIndex;
    const int32_t end = e.band.endX;
    const auto* table = e.greyInkTable;
    uint32_t* const* rows = e.blockRows;
    size_t block = 0;
    // Two input pixels a block: the common case, walked without the step
    // pattern until one column is left.
    if (mode == 0) {
        // From x 0 to end 5, this loop stores columns 0 to 3 as blocks 0 and 1. Column 4 goes to
        // the loop below, where its pixel fills both halves of block 2.
        const uint8_t* p0 = frame[0];
        const uint8_t* p1 = frame[1];
        for (; x < end - 1; x += 2, ++block, p0 += 8, p1 += 8)
            StoreBlock(rows, block, table[GreyOf(p0)], table[GreyOf(p0 + 4)], table[GreyOf(p1)], table[GreyOf(p1 + 4)]);
        // The loop moved copies; without writing them back, the last single column would read the
        // wrong pixel.
        frame[0] = p0;
        frame[1] = p1;
        frame[2] += 2 * static_cast<std::ptrdiff_t>(block);
        frame[3] += 2 * static_cast<std::ptrdiff_t>(block);
    }
    // Replicated input, or the last single column: one pixel a block.
    for (; x < end; x += 2, ++block) {
        const uint32_t* top = table[GreyOf(frame[0])];
        const uint32_t* bottom = table[GreyOf(frame[1])];
        // The step follows the lookup, so a 0 repeats the pixel in the next block. A pattern of 0,
        // 1, -1 would use each pixel for two blocks; -1 marks the end, and the index starts over
        // at 0.
        if (pattern[index] != 0) {
            frame[0] += 4;
            frame[1] += 4;
            frame[2] += 1;
            frame[3] += 1;
        }
        index = pattern[index + 1] == -1 ? 0 : index + 1;
        StoreBlock(rows, block, top, top, bottom, bottom);
    }
    return 0;
}

void MonoLookupLeadGrey(const int32_t values[16], const uint32_t (*tables[2])[kMonoPackedWords],
                        uint32_t* const blockRows[kMonoPlanes], MonoLeadAmounts& out)
{
    const uint32_t* entry[4];
    for (int k = 0; k < 4; ++k) {
        // values is laid out by component: 0 to 3, 4 to 7 and 8 to 11 hold the three colours of
        // the four pixels, 12 to 15 their tags. The table is chosen pixel by pixel, so one block
        // can mix both.
        const auto* table = values[12 + k] == kTagScreenLutA ? tables[0] : tables[1];
        entry[k] = table[MonoGreyIndex(static_cast<uint32_t>(values[k]), static_cast<uint32_t>(values[4 + k]),
                                       static_cast<uint32_t>(values[8 + k]))];
    }
    StoreBlock(blockRows, 0, entry[0], entry[1], entry[2], entry[3]);
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < kMonoPlanes; ++p) out.pixel[k][p] = static_cast<int32_t>(PlaneAmount(entry[k], p));
}

// Copies the full triple at either bit depth, whereas a one-bit blend fills only its third value.
void MonoCopyLeadTables(const MonoLeadAmounts& amounts, const MonoLevelSlot* levelTables, int table,
                        MonoLeadThresholds& out)
{
    for (int s = 0; s < kMonoPlanes; ++s) {
        const int p = kMonoSlotPlane[s];
        for (int k = 0; k < 4; ++k) {
            const int32_t* t = levelTables[s].tables[table].level[amounts.pixel[k][p]];
            for (int v = 0; v < 3; ++v) out.slot[s][3 * k + v] = t[v];
        }
    }
}

template <int Bits>
void MonoLeadTables(int32_t x, const MonoLeadAmounts& amounts, const ZoneLayout& clipped, const ZoneLayout& zones,
                    int region, const MonoLevelSlot* levelTables, MonoLeadThresholds& out)
{
    // clipped decides which zone x is in, while zones gives the ramp its start and width, so a
    // span that begins inside a transition goes on mid-ramp. The ends must not decrease; an empty
    // zone is then passed over. From the last end on, out stays unchanged.
    const Zone* k = clipped.zone;
    if (x < k[0].end) {
        MonoCopyLeadTables(amounts, levelTables, 0, out);
    } else if (x < k[1].end) {
        const int32_t f = BlendStep(x, zones.zone[1].start, zones.zone[1].width);
        BlendLeadTables<Bits>(amounts, levelTables, 0, region, f, out);
    } else if (x < k[2].end) {
        MonoCopyLeadTables(amounts, levelTables, region, out);
    } else if (x < k[3].end) {
        const int32_t f = BlendStep(x, zones.zone[3].start, zones.zone[3].width);
        BlendLeadTables<Bits>(amounts, levelTables, region, 0, f, out);
    } else if (x < k[4].end) {
        MonoCopyLeadTables(amounts, levelTables, 0, out);
    }
}

template <int Bits>
void MonoMergeLead(uint8_t* const rowPointers[16], int32_t phase, const int* shifts, int32_t lineCount,
                   uint32_t leadWords[16])
{
    // The band screening engine's eight-ink merge does exactly this.
    if constexpr (Bits == 1)
        HtMergeLeadBits1BitInk8(leadWords, rowPointers, phase, shifts, lineCount);
    else
        HtMergeLeadBits2BitInk8(leadWords, rowPointers, phase, shifts, lineCount);
}

// The template bodies are defined in this source file, so callers elsewhere can link only to the
// bit depths instantiated here.
template void MonoLeadTables<1>(int32_t, const MonoLeadAmounts&, const ZoneLayout&, const ZoneLayout&, int,
                                const MonoLevelSlot*, MonoLeadThresholds&);
template void MonoLeadTables<2>(int32_t, const MonoLeadAmounts&, const ZoneLayout&, const ZoneLayout&, int,
                                const MonoLevelSlot*, MonoLeadThresholds&);
template void MonoMergeLead<1>(uint8_t* const*, int32_t, const int*, int32_t, uint32_t*);
template void MonoMergeLead<2>(uint8_t* const*, int32_t, const int*, int32_t, uint32_t*);
