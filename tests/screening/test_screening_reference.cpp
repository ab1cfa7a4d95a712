// The ordered dither of a plane and the block separator against plain,
// pixel-by-pixel models of the same rules, on random contexts: random
// matrices and start positions, zones, thresholds (ordered or not), block
// words and detail bits, lead words and phases for the dither; random pixel
// rows, tags, screen LUTs, grid positions, replication codes and step
// indices for the separator. Every variant of both is covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_status.h"
#include "engine/mt_random.h"
#include "screening/block_separator.h"
#include "screening/line_tables.h"
#include "screening/ordered_dither.h"
#include "screening/screen_lut.h"

namespace {

using Rng = std::mt19937;

// Both ends are included. The results depend only on the state of rng, so adding or moving a draw
// changes every later trial of that test.
int Uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// ---------------------------------------------------------------------------
// Ordered dither

enum class DitherKind { TwoBit, OneBit, Blank };

// Holds all that one dither call reads and writes. The context points into entries, so that vector
// must not be resized once the pointer is set; returning the trial by value is fine, because a
// moved vector keeps its buffer.
struct DitherTrial {
    std::unique_ptr<HalftoneContext> context = std::make_unique<HalftoneContext>();
    std::vector<int16_t> entries;
    ZoneLayout clipped{};
    uint32_t lead[2] = {};
    int region = 0;
    int position = 0;
    int bitIndex = 0;
    std::vector<uint32_t> blockWords;
    std::vector<uint32_t> detailMap;
    std::vector<uint8_t> rows[2];
    std::vector<int32_t> errorRow;
    bool sharedRow = false;  // one row a call: both row pointers at row 0
    int blocks = 0;
};

// The maker fills the threshold tables of this slot only, and the model and the call both read it.
constexpr int kDitherSlot = 2;

DitherTrial MakeDitherTrial(Rng& rng, int bits)
{
    DitherTrial t;
    HalftoneContext& c = *t.context;
    // Matrices have 4 to 256 entries, a power of two shared between width and height.
    const int sizeLog2 = Uniform(rng, 2, 8);
    const int widthLog2 = Uniform(rng, 1, sizeLog2);
    c.matrix.width = 1 << widthLog2;
    c.matrix.height = 1 << (sizeLog2 - widthLog2);
    // A block reads the entries from position to position + 3, and position can be size - 2, so
    // reads reach two entries past the matrix. The extra four cover that.
    t.entries.resize((std::size_t(1) << sizeLog2) + 4);
    for (auto& e : t.entries) e = static_cast<int16_t>(Uniform(rng, 0, 1023));
    c.matrix.entries = t.entries.data();
    // The start is even and runs from -4 to size - 2. The dither steps 4 entries on before its
    // first read, so -4 begins at entry 0.
    t.position = 2 * Uniform(rng, -2, (1 << sizeLog2) / 2 - 1);

    // Five contiguous zones of whole blocks; the page's zones start at or
    // before the clipped ones.
    int cut[6];
    t.blocks = Uniform(rng, 0, 90);
    cut[0] = 0;
    cut[5] = t.blocks;
    // Sorted cuts may coincide, which gives empty zones.
    for (int z = 1; z < 5; ++z) cut[z] = Uniform(rng, 0, t.blocks);
    std::sort(cut + 1, cut + 5);
    const int32_t origin = 2 * Uniform(rng, 0, 8);
    for (int z = 0; z < 5; ++z) {
        Zone& zone = t.clipped.zone[z];
        zone.start = origin + 2 * cut[z];
        zone.end = origin + 2 * cut[z + 1];
        const int len = zone.end - zone.start;
        // A width of 0 turns the blend off; otherwise the width is at least the clipped length.
        zone.width = Uniform(rng, 0, 3) == 0 ? 0 : len + Uniform(rng, 0, 24);
        zone.singleTable = Uniform(rng, 0, 1);
        c.zones.zone[z] = zone;
        // An earlier page start means that the clipped span begins part of the way through the
        // blend.
        c.zones.zone[z].start = zone.start - 2 * Uniform(rng, 0, 4);
    }
    // One threshold in four comes from -50 to 1100. Matrix entries run from 0 to 1023, so some of
    // these are met by no entry or by all of them.
    for (DotLevelTable& table : c.inkDotSlots[kDitherSlot].tables)
        for (auto& level : table.level)
            for (auto& v : level) v = Uniform(rng, 0, 3) == 0 ? Uniform(rng, -50, 1100) : Uniform(rng, 300, 700);
    t.region = Uniform(rng, 0, 2);
    const int perWord = 32 / bits;
    // The first pixel may fall on any even place in the output word: 0 to 14 at 2 bits, 0 to 30 at
    // 1 bit.
    t.bitIndex = 2 * Uniform(rng, 0, perWord / 2 - 1);
    t.lead[0] = static_cast<uint32_t>(rng());
    t.lead[1] = static_cast<uint32_t>(rng());
    t.blockWords.resize(std::size_t(t.blocks) + 1);
    for (auto& w : t.blockWords) {
        w = static_cast<uint32_t>(rng());
        // Clears the low byte, the level of a flat block, in a fifth of the words, so that blank
        // flat blocks occur.
        if (Uniform(rng, 0, 4) == 0) w &= 0xFFFFFF00u;
    }
    t.detailMap.resize(std::size_t(t.blocks) / 32 + 2);
    // Combining two draws leaves about one bit in four set, so most blocks are flat.
    for (auto& m : t.detailMap) m = static_cast<uint32_t>(rng()) & static_cast<uint32_t>(rng());
    // The 12 bytes beyond the span hold random values that the dither must leave alone.
    const std::size_t bytes = std::size_t(t.bitIndex + 2 * t.blocks) / std::size_t(8 / bits) + 12;
    for (auto& row : t.rows) {
        row.resize(bytes);
        for (auto& b : row) b = static_cast<uint8_t>(rng());
    }
    t.sharedRow = Uniform(rng, 0, 5) == 0;
    t.errorRow.resize(std::size_t(origin + 2 * t.blocks) + 8);
    for (auto& e : t.errorRow) e = Uniform(rng, -100, 100);
    c.band.width = 2 * t.blocks;
    c.band.pixelPhase = t.bitIndex;
    return t;
}

// The code of one pixel: 3 below t3, else 2 below t2, else 1 below t1.
int ModelCode(int bits, int entry, const int32_t t[3])
{
    // One-bit dots depend on the third threshold only.
    if (bits == 1) return entry < t[2] ? 1 : 0;
    // Testing the third threshold first settles unordered thresholds: the largest code whose own
    // threshold is met wins. With thresholds 700, 500, 300, entry 400 gives code 2.
    if (entry < t[2]) return 3;
    if (entry < t[1]) return 2;
    return entry < t[0] ? 1 : 0;
}

// Bit of pixel j of an output word: pixels fill each byte from its top bit.
int ModelBitOf(int bits, int j)
{
    const int perByte = 8 / bits;
    // At 2 bits, pixel 5 is the second pixel of byte 1, so its code goes to bit 8 + 6 - 2 = 12.
    // Bytes count from the low end of the word, the order in which store writes them.
    return 8 * (j / perByte) + (8 - bits) - bits * (j % perByte);
}

void ModelDither(const DitherTrial& t, DitherKind kind, std::vector<uint8_t> out[2], std::vector<int32_t>& errors)
{
    const HalftoneContext& c = *t.context;
    const int bits = kind == DitherKind::TwoBit ? 2 : 1;
    const int perWord = 32 / bits;
    const InkDotSlot& slot = c.inkDotSlots[kDitherSlot];
    // Page edges use the edge table; the middle uses the line's table.
    const int startTable[5] = {0, 0, t.region, t.region, 0};
    // Read together with startTable: zone 1 blends from table 0 to the line's table, zone 2 stays
    // on it and zone 3 blends back.
    const int endTable[5] = {0, t.region, t.region, 0, 0};
    std::vector<int> codes[2];
    // Codes are indexed from the start of the first output word, so the pixels before bitIndex are
    // counted and keep code 0.
    const std::size_t pixels = std::size_t(t.bitIndex + 2 * t.blocks);
    codes[0].assign(pixels, 0);
    codes[1].assign(pixels, 0);
    const int size = c.matrix.width * c.matrix.height;
    int position = t.position;
    int pixel = t.bitIndex;
    int block = 0;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = t.clipped.zone[z];
        for (int32_t x = zone.start; x < zone.end; x += 2, ++block, pixel += 2) {
            // The position moves before each block, including blocks that print nothing, so the
            // matrix stays in step with the page. The second modulo brings negative starts into
            // range: with 16 entries, 14 goes to 2 and -2 also goes to 2.
            position = ((position + 4) % size + size) % size;
            if (kind == DitherKind::Blank) continue;
            const uint32_t word = t.blockWords[std::size_t(block)];
            const bool detailed = (t.detailMap[std::size_t(block / 32)] >> (block % 32)) & 1u;
            // A flat block of level 0 is skipped outright, even though the random thresholds of
            // level 0 could print dots.
            if (!detailed && (word & 0xFF) == 0) continue;
            auto thresholds = [&](uint32_t level, int32_t out3[3]) {
                const int32_t* a = slot.tables[startTable[z]].level[2 * level];
                const int32_t* b = slot.tables[endTable[z]].level[2 * level];
                int32_t f = 0;
                // The blend counts 32nds from the page's zone, not from the clipped one, so a
                // clipped span continues the same ramp. At 8 pixels into a zone 32 wide, f is 8
                // and the threshold is (24a + 8b) / 32.
                if (zone.singleTable == 0 && zone.width > 0) f = (x - c.zones.zone[z].start) * 32 / zone.width;
                for (int v = 0; v < 3; ++v) out3[v] = zone.singleTable != 0 ? a[v] : (a[v] * (32 - f) + b[v] * f) / 32;
            };
            // TL, TR, BL, BR: matrix entries 0, 2, 1, 3; levels from the top byte down.
            const int entryOf[4] = {0, 2, 1, 3};
            for (int p = 0; p < 4; ++p) {
                // A detailed block has one level for each pixel, the top-left one in the top byte;
                // a flat block uses its low byte for all four.
                const uint32_t level = detailed ? (word >> (24 - 8 * p)) & 0xFF : word & 0xFF;
                int32_t th[3];
                thresholds(level, th);
                const int entry = t.entries[std::size_t(position + entryOf[p])];
                codes[p / 2][std::size_t(pixel + p % 2)] = ModelCode(bits, entry, th);
            }
        }
    }
    const int total = pixel;
    const int perByte = 8 / bits;
    auto word = [&](int r, int w) {
        // The lead word is combined whole with the codes of the first word, so bits set in it at
        // or after bitIndex survive too.
        uint32_t v = w == 0 ? t.lead[r] : 0u;
        for (int j = 0; j < perWord; ++j) {
            const int n = w * perWord + j;
            if (n >= t.bitIndex && n < total)
                v |= static_cast<uint32_t>(codes[r][std::size_t(n)]) << ModelBitOf(bits, j);
        }
        return v;
    };
    uint8_t* rows[2] = {out[0].data(), t.sharedRow ? out[0].data() : out[1].data()};
    auto store = [&](int w, int bytes) {
        // Row 1 is written before row 0. When both pointers are the same row, row 0 is what
        // remains.
        for (int r : {1, 0})
            for (int k = 0; k < bytes; ++k)
                rows[r][std::size_t(4 * w + k)] = static_cast<uint8_t>(word(r, w) >> (8 * k));
    };
    for (int w = 0; w < total / perWord; ++w) store(w, 4);
    // The last partial word writes only the bytes that its pixels reach. At 2 bits with 21 pixels,
    // one word is full and the other 5 pixels take (5 + 3) / 4 = 2 bytes.
    if (total % perWord != 0) store(total / perWord, (total % perWord + perByte - 1) / perByte);
    if (kind == DitherKind::Blank) {
        // The blank plane zeroes the two error cells just before the furthest zone end, and
        // touches no other cell.
        int32_t e = 0;
        for (const Zone& zone : t.clipped.zone) e = std::max(e, zone.end);
        errors[std::size_t(e - 2)] = 0;
        errors[std::size_t(e - 1)] = 0;
    }
}

void RunDither(DitherTrial& t, DitherKind kind)
{
    uint32_t blockMasks[33] = {};
    // One bit for each block of a group of 32; the last entry stays 0.
    for (int j = 0; j < 32; ++j) blockMasks[j] = 1u << j;
    uint32_t m1[kDotMaskEntries2Bit] = {}, m2[kDotMaskEntries2Bit] = {}, m3[kDotMaskEntries2Bit] = {};
    uint32_t dots[kDotMaskEntries1Bit] = {};
    HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
    HtBuildDotMasks1Bit(kPositionList1Bit, dots);
    uint8_t* const rows[2] = {t.rows[0].data(), t.sharedRow ? t.rows[0].data() : t.rows[1].data()};
    HalftoneContext* c = t.context.get();
    const InkDotSlot* slot = &c->inkDotSlots[kDitherSlot];
    switch (kind) {
    case DitherKind::TwoBit:
        HtDitherPlane2Bit(c, &t.clipped, t.lead, slot, t.region, 0, t.position, t.blockWords.data(), t.detailMap.data(),
                          blockMasks, rows, t.bitIndex, m1, m2, m3);
        break;
    case DitherKind::OneBit:
        HtDitherPlane1Bit(c, &t.clipped, t.lead, slot, t.region, 0, t.position, t.blockWords.data(), t.detailMap.data(),
                          blockMasks, rows, t.bitIndex, dots);
        break;
    case DitherKind::Blank:
        // The blank variant takes bitIndex before the matrix position, the reverse of the two
        // printing variants, and also takes the error row.
        HtBlankPlane1Bit(c, &t.clipped, t.lead, slot, t.region, 0, t.bitIndex, t.position, t.blockWords.data(),
                         t.detailMap.data(), rows, t.errorRow.data(), blockMasks, dots);
        break;
    }
}

TEST(ScreeningReference, OrderedDitherMatchesThePixelModel)
{
    const struct {
        DitherKind kind;
        int bits;
        const char* name;
    } variants[] = {
        {DitherKind::TwoBit, 2, "two-bit"}, {DitherKind::OneBit, 1, "one-bit"}, {DitherKind::Blank, 1, "blank"}};
    Rng rng(20261226);
    for (const auto& v : variants) {
        for (int trial = 0; trial < 300; ++trial) {
            DitherTrial t = MakeDitherTrial(rng, v.bits);
            // The blank plane clears the two error cells before the span's
            // end, so it needs a span of one block at least.
            if (v.kind == DitherKind::Blank && t.blocks == 0) continue;
            // The model writes into copies of the rows as they were before the call, so the
            // comparison also covers the bytes that neither side should touch.
            std::vector<uint8_t> expected[2] = {t.rows[0], t.rows[1]};
            std::vector<int32_t> expectedErrors = t.errorRow;
            ModelDither(t, v.kind, expected, expectedErrors);
            RunDither(t, v.kind);
            ASSERT_EQ(t.rows[0], expected[0]) << v.name << " trial " << trial;
            ASSERT_EQ(t.rows[1], expected[1]) << v.name << " trial " << trial;
            // The printing variants must leave the error row as it was.
            ASSERT_EQ(t.errorRow, expectedErrors) << v.name << " trial " << trial;
        }
    }
}

// ---------------------------------------------------------------------------
// Block separator

struct SeparatorSetup {
    // A CMYK pixel uses all four bytes and no tag. An RGB pixel skips its first byte, and its tag
    // chooses the screen LUT.
    bool cmyk;
    int inks;
    int bits;
};

// Owns the buffers that the context points into. They may be refilled in place but not resized.
// Block rows and detail map carry over from one trial to the next.
struct SeparatorData {
    std::unique_ptr<HalftoneContext> context = std::make_unique<HalftoneContext>();
    std::vector<uint32_t> luts[2];
    std::vector<uint8_t> pixels[2];
    std::vector<uint8_t> tags[2];
    std::vector<uint32_t> blockRows[8];
    std::vector<uint32_t> detailMap;
};

constexpr std::size_t kSeparatorRoom = 64;  // blocks of output room

// Pixels that run in similar stretches with jumps, so that flat, similar
// and detailed blocks all occur.
void FillPixels(Rng& rng, std::vector<uint8_t>& row)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Byte i - 4 is the same channel of the previous pixel. Steps of up to 12 stay within the
        // flatness limit of 25, while the random quarter breaks it.
        if (i >= 4 && Uniform(rng, 0, 3) != 0)
            row[i] = static_cast<uint8_t>(std::clamp(row[i - 4] + Uniform(rng, -12, 12), 0, 255));
        else
            row[i] = static_cast<uint8_t>(rng());
    }
}

void FillSeparatorData(Rng& rng, const SeparatorSetup& s, SeparatorData& d, std::size_t room = kSeparatorRoom)
{
    HalftoneContext& c = *d.context;
    // An entry is one word for four inks and two words for eight.
    const std::size_t words = s.inks == 4 ? 1 : 2;
    const std::size_t entries = s.cmyk ? std::size_t(kCmykLutEntries) : std::size_t(kRgbLutEntries);
    for (int i = 0; i < 2; ++i) {
        d.luts[i].resize(entries * words);
        for (auto& e : d.luts[i]) e = static_cast<uint32_t>(rng());
        c.screenLuts[i] = d.luts[i].data();
    }
    const int nodes = s.cmyk ? kCmykGridNodes : kRgbGridNodes;
    // The largest coordinate is the last node with no fraction, so adding an offset below 256
    // never leads past the LUT.
    for (auto& g : c.gridCoords) g = Uniform(rng, 0, (nodes - 1) * 256);
    for (int k = 0; k < 8; ++k) {
        // The filler shows any word written beyond the span.
        d.blockRows[k].assign(room, 0xDEADBEEFu);
        c.blockWordRows[k] = d.blockRows[k].data();
    }
    d.detailMap.assign(room / 32 + 2, 0xDEADBEEFu);
    c.detailMap = d.detailMap.data();
    for (int r = 0; r < 2; ++r) {
        // Code -1 takes 4 pixels of 4 bytes for each block, the largest use of input, so every
        // code fits.
        d.pixels[r].resize(4 * 4 * room + 16);
        FillPixels(rng, d.pixels[r]);
        d.tags[r].resize(4 * room + 4);
        for (auto& tag : d.tags[r]) tag = Uniform(rng, 0, 1) != 0 ? kTagScreenLutA : static_cast<uint8_t>(rng());
    }
}

// For RGB the fourth channel stays 0, so the flatness and similarity tests and the average can
// loop over four channels in both colour spaces.
struct ModelPixel {
    int32_t ch[4] = {};
    uint8_t tag = 0;
};

struct SeparatorModel {
    const SeparatorSetup& s;
    const HalftoneContext& c;
    const uint8_t* rows[4];

    ModelPixel Read(int r, int offset) const
    {
        ModelPixel p;
        const uint8_t* px = rows[r] + 4 * offset;
        // RGB values sit in bytes 1 to 3 of the pixel; byte 0 is not read.
        for (int k = 0; k < (s.cmyk ? 4 : 3); ++k) p.ch[k] = px[s.cmyk ? k : k + 1];
        p.tag = s.cmyk ? 0 : rows[2 + r][offset];
        return p;
    }
    int32_t Weight(const ModelPixel& p) const
    {
        return s.cmyk ? 4 * p.ch[0] + 4 * p.ch[1] + p.ch[2] + 16 * p.ch[3] : 4 * p.ch[0] + 8 * p.ch[1] + p.ch[2];
    }
    // Keeps the pixel with the smaller weighted sum, and the left one on a tie. RGB 10, 20, 30
    // weighs 40 + 160 + 30 = 230.
    ModelPixel Darker(int r, int offset) const
    {
        const ModelPixel a = Read(r, offset);
        const ModelPixel b = Read(r, offset + 1);
        return Weight(b) < Weight(a) ? b : a;
    }
    // Stands for the missing right half of a block. It takes its neighbour's tag, so an RGB lookup
    // uses the same LUT for both.
    ModelPixel White(uint8_t tag) const
    {
        ModelPixel p;
        for (int k = 0; k < (s.cmyk ? 4 : 3); ++k) p.ch[k] = s.cmyk ? 0 : 255;
        p.tag = tag;
        return p;
    }
    static uint32_t Channel(const uint32_t* e, int channel)
    {
        static constexpr int kWord[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        // Channel 4 lies at bit 16 and channel 5 at bit 24, the swapped order in which the LUT
        // unpacking leaves the second word.
        static constexpr int kShift[8] = {24, 16, 8, 0, 16, 24, 8, 0};
        return (e[kWord[channel]] >> kShift[channel]) & 0xFF;
    }
    uint32_t Level(const ModelPixel& p, int32_t offset, int row) const
    {
        static constexpr int kChannelOfRow[8] = {0, 2, 4, 5, 1, 3, 6, 7};
        // Adding the offset before the shift turns the fraction into a choice between two nodes:
        // coordinate 52 stays on node 0 for offsets up to 203 and moves to node 1 from 204.
        auto node = [&](int k) { return uint32_t((c.gridCoords[p.ch[k]] + offset) >> 8); };
        std::size_t index = 0;
        const uint32_t* lut = c.screenLuts[0];
        if (s.cmyk) {
            index = ((node(0) * 32 + node(1)) * 32 + node(2)) * 32 + node(3);
        } else {
            index = (node(0) * 64 + node(1)) * 64 + node(2);
            // Every tag other than kTagScreenLutA reads the second LUT.
            lut = c.screenLuts[p.tag == kTagScreenLutA ? 0 : 1];
        }
        // With eight inks the block rows are not in channel order: row 1 takes channel 2 and row 4
        // takes channel 1.
        return Channel(lut + index * (s.inks == 4 ? 1 : 2), s.inks == 4 ? row : kChannelOfRow[row]);
    }
    // With both set, the level is the mean of two lookups half a cell apart, rounded down.
    uint32_t Level(const ModelPixel& p, int32_t r1, int32_t r2, bool both, int row) const
    {
        return both ? (Level(p, r1, row) + Level(p, r2, row)) >> 1 : Level(p, r1, row);
    }
};

// What one call must leave behind. The next draw is kept because it shows whether the call took
// the same number of random values as the model.
struct SeparatorResult {
    int status = 0;
    std::vector<uint32_t> blockRows[8];
    std::vector<uint32_t> detailMap;
    std::ptrdiff_t advance[4] = {};
    uint32_t nextDraw = 0;
};

// Takes the generator by value, so the model's draws do not disturb the one in the context that
// the real call uses. Output starts as a copy of the current buffers, so words past the span keep
// their old contents.
SeparatorResult ModelSeparate(const SeparatorSetup& s, const SeparatorData& d, MtState generator, int stepIndex,
                              int32_t firstColumn, const uint8_t* const start[4])
{
    const HalftoneContext& c = *d.context;
    SeparatorResult out;
    for (int k = 0; k < 8; ++k) out.blockRows[k] = d.blockRows[k];
    out.detailMap = d.detailMap;
    SeparatorModel m{s, c, {start[0], start[1], start[2], start[3]}};
    const int32_t code = c.band.replicationCode;
    int32_t pattern[10];
    // A -1 ends the pattern. The array has 10 places and step is at most 8, so reading step + 1
    // stays inside it.
    for (int32_t& p : pattern) p = -1;
    // A nonzero entry moves on to the next source pixel after the block. Code 3 thus uses each
    // pixel for two blocks, code 7 for four and code 15 for eight. Codes without a list read -1,
    // which counts as nonzero, and so take one pixel a block.
    const std::vector<int32_t> steps = code == 0    ? std::vector<int32_t>{2, 2, 2, 2}
                                       : code == 1  ? std::vector<int32_t>{1, 1, 1, 1}
                                       : code == 3  ? std::vector<int32_t>{0, 1, 0, 1}
                                       : code == 7  ? std::vector<int32_t>{0, 0, 0, 1}
                                       : code == 15 ? std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 1}
                                                    : std::vector<int32_t>{};
    std::copy(steps.begin(), steps.end(), pattern);
    int step = stepIndex >= 0 && stepIndex < 9 ? stepIndex : 0;
    uint32_t seed = HtDrawBandSeed(generator);
    int offset = 0;  // pixels consumed
    bool previousFlat = false;
    int32_t previousPixel[4] = {};
    uint32_t previousLevels[8] = {};
    std::vector<bool> detailed;
    int block = 0;
    for (int32_t col = firstColumn; col < c.band.endColumn; col += 2, ++block) {
        // CMYK offsets stay below 128, so the second one, 128 higher, is still below 256. RGB
        // offsets are even values up to 254, and RGB never uses the second.
        const int32_t r1 = s.cmyk ? int32_t(seed >> 25) : int32_t((seed >> 24) & 0xFE);
        const int32_t r2 = r1 + 128;
        const uint32_t bit = (seed >> 1) & 1u;
        int mode = code;
        // The last column stands alone when the span is odd. One pixel is then repeated, except
        // that two-bit code -1 pairs its pixel with white.
        if (col == c.band.endColumn - 1)
            mode = s.bits == 2 && code == -1 ? -2 : 1;
        else if (s.bits == 1 && code == -1) {
            // One-bit output refuses code -1 at the first full block, before any word is written
            // or cursor moved, but after the seed has been drawn. A span of a single column
            // passes, because the last-column test comes first.
            out.status = eng_status::kBadData;
            out.nextDraw = MtNextRandom(generator);
            return out;
        }
        ModelPixel q[4];  // TL, TR, BL, BR
        if (mode == 0) {
            q[0] = m.Read(0, offset);
            q[1] = m.Read(0, offset + 1);
            q[2] = m.Read(1, offset);
            q[3] = m.Read(1, offset + 1);
            offset += 2;
        } else if (mode == -1) {
            // Each side of the block chooses one pixel out of two, so a block uses up four.
            q[0] = m.Darker(0, offset);
            q[1] = m.Darker(0, offset + 2);
            q[2] = m.Darker(1, offset);
            q[3] = m.Darker(1, offset + 2);
            offset += 4;
        } else if (mode == -2) {
            q[0] = m.Darker(0, offset);
            q[2] = m.Darker(1, offset);
            q[1] = m.White(q[0].tag);
            q[3] = m.White(q[2].tag);
            offset += 2;
        } else {
            q[0] = q[1] = m.Read(0, offset);
            q[2] = q[3] = m.Read(1, offset);
            // An entry of 0 keeps the same source pixel for the next block. The step goes back to
            // 0 when the following entry is the end mark.
            if (pattern[step] != 0) offset += 1;
            step = pattern[step + 1] < 0 ? 0 : step + 1;
        }
        // Only three pairs are compared, so other pairs may differ by more than 25. With 100, 125,
        // 150, 100 for top left, top right, bottom left and bottom right, the block is flat
        // although its left pixels differ by 50.
        bool flat = true;
        for (int k = 0; k < 4; ++k)
            flat = flat && std::abs(q[0].ch[k] - q[3].ch[k]) <= 25 && std::abs(q[1].ch[k] - q[0].ch[k]) <= 25 &&
                   std::abs(q[1].ch[k] - q[2].ch[k]) <= 25;
        uint32_t words[8] = {};
        if (flat) {
            const int32_t limit[4] = {8, 8, 20, 8};
            // Only a flat block directly after another flat block can be similar. The comparison
            // uses the top-left pixels, not the averages, and allows the third channel more room.
            bool similar = previousFlat;
            for (int k = 0; k < 4; ++k) similar = similar && std::abs(q[0].ch[k] - previousPixel[k]) <= limit[k];
            for (int k = 0; k < 4; ++k) previousPixel[k] = q[0].ch[k];
            previousFlat = true;
            ModelPixel average = q[0];
            // The average is rounded down and keeps the tag of the top-left pixel.
            for (int k = 0; k < 4; ++k) average.ch[k] = (q[0].ch[k] + q[1].ch[k] + q[2].ch[k] + q[3].ch[k]) / 4;
            for (int k = 0; k < s.inks; ++k) {
                uint32_t level = m.Level(average, r1, r2, s.cmyk, k);
                // Row 2 is left out of the smoothing. In the other rows the random bit decides the
                // rounding: 100 followed by 105 gives 102 or 103.
                if (k != 2) {
                    // Two inked levels only: paper stays bare next to ink.
                    if (similar && level != 0 && previousLevels[k] != 0) level = (previousLevels[k] + level + bit) >> 1;
                    // The smoothed level is stored, not the raw one, so a chain of similar blocks
                    // carries its history along.
                    previousLevels[k] = level;
                }
                // A flat block keeps its level in the low byte alone, which is where the dither
                // looks when the detail bit is clear.
                words[k] = level;
            }
        } else {
            // A detailed block breaks the chain, so the next flat block starts from its own raw
            // levels.
            previousFlat = false;
            detailed.push_back(true);
            for (int k = 0; k < s.inks; ++k)
                for (int p = 0; p < 4; ++p) words[k] |= m.Level(q[p], r1, r2, s.cmyk && s.inks == 8, k) << (24 - 8 * p);
        }
        if (flat) detailed.push_back(false);
        for (int k = 0; k < s.inks; ++k) out.blockRows[k][std::size_t(block)] = words[k];
        // The seed moves on once for each block, whichever path the block took, so the offsets
        // depend on the block's place and not on its content.
        seed = 17u * seed - 1u;
    }
    // One map word a group of 32 blocks, the last one however short.
    for (std::size_t b = 0; b < detailed.size(); ++b) {
        uint32_t& word = out.detailMap[b / 32];
        // A map word is cleared only when its group has a block, so words beyond the span keep the
        // filler.
        if (b % 32 == 0) word = 0;
        word |= detailed[b] ? 1u << (b % 32) : 0u;
    }
    // Pixel cursors move 4 bytes a pixel and tag cursors 1 byte; with CMYK the tag cursors stay
    // put.
    out.advance[0] = out.advance[1] = 4 * offset;
    out.advance[2] = out.advance[3] = s.cmyk ? 0 : offset;
    out.nextDraw = MtNextRandom(generator);
    return out;
}

// Runs trials of one separator class against the pixel model: fillRows
// gives the two pixel rows of each trial, codes the replication codes drawn.
template <bool Cmyk, int Inks, int Bits, class FillRows>
void RunSeparatorTrials(Rng& rng, SeparatorData& d, std::size_t room, int trials, std::span<const int32_t> codes,
                        const char* label, FillRows fillRows)
{
    const SeparatorSetup setup{Cmyk, Inks, Bits};
    HalftoneContext& c = *d.context;
    uint32_t masks[33] = {};
    for (int j = 0; j < 32; ++j) masks[j] = 1u << j;
    for (int trial = 0; trial < trials; ++trial) {
        fillRows(d.pixels[0], d.pixels[1]);
        const int32_t first = Uniform(rng, 0, 5);
        // The span may be empty or odd. It covers at most room - 4 blocks, which leaves filler at
        // the end to check.
        c.band.endColumn = first + Uniform(rng, 0, 2 * int(room) - 8);
        c.band.replicationCode = codes[static_cast<std::size_t>(Uniform(rng, 0, int(codes.size()) - 1))];
        // The draws -1 and 9 lie outside the accepted range of 0 to 8 and must act as step 0.
        const int stepIndex = Uniform(rng, -1, 9);
        MtInitGenrand(static_cast<uint32_t>(rng()), c.generator);
        const uint8_t* start[4] = {d.pixels[0].data(), d.pixels[1].data(), d.tags[0].data(), d.tags[1].data()};
        // The model has to run before the real call, which advances the generator and overwrites
        // the block rows that the model copies.
        const SeparatorResult expected = ModelSeparate(setup, d, c.generator, stepIndex, first, start);
        const uint8_t* rows[4] = {start[0], start[1], start[2], start[3]};
        const int status = HtSeparateSpan<Cmyk, Inks, Bits>(c, stepIndex, first, rows, masks);
        const std::string where = std::string(Cmyk ? "CMYK " : "RGB ") + std::to_string(Inks) + " inks " +
                                  std::to_string(Bits) + "-bit code " + std::to_string(c.band.replicationCode) + label +
                                  " trial " + std::to_string(trial);
        ASSERT_EQ(status, expected.status) << where;
        // Whole buffers are compared, so a write past the span fails as well.
        for (int k = 0; k < 8; ++k) ASSERT_EQ(d.blockRows[k], expected.blockRows[k]) << where << " row " << k;
        ASSERT_EQ(d.detailMap, expected.detailMap) << where;
        for (int r = 0; r < 4; ++r) ASSERT_EQ(rows[r] - start[r], expected.advance[r]) << where << " cursor " << r;
        ASSERT_EQ(MtNextRandom(c.generator), expected.nextDraw) << where;
    }
}

template <bool Cmyk, int Inks, int Bits>
void CheckSeparator(Rng& rng, int trials)
{
    SeparatorData d;
    FillSeparatorData(rng, SeparatorSetup{Cmyk, Inks, Bits}, d);
    // Codes 2 and 5 have no step list and cover the fallback of one pixel a block.
    static constexpr int32_t kCodes[] = {0, 1, 3, 7, 15, -1, -2, 2, 5};
    RunSeparatorTrials<Cmyk, Inks, Bits>(rng, d, kSeparatorRoom, trials, kCodes, "",
                                         [&](std::vector<uint8_t>& top, std::vector<uint8_t>& bottom) {
                                             FillPixels(rng, top);
                                             FillPixels(rng, bottom);
                                         });
}

TEST(ScreeningReference, BlockSeparatorMatchesThePixelModel)
{
    Rng rng(1226);
    CheckSeparator<true, 4, 2>(rng, 150);
    CheckSeparator<true, 8, 2>(rng, 150);
    CheckSeparator<true, 4, 1>(rng, 150);
    CheckSeparator<true, 8, 1>(rng, 150);
    CheckSeparator<false, 4, 2>(rng, 150);
    CheckSeparator<false, 8, 2>(rng, 150);
    CheckSeparator<false, 4, 1>(rng, 150);
    CheckSeparator<false, 8, 1>(rng, 150);
}

// Smooth rows: each channel drifts along the row, mostly slowly, now and then
// by up to 24 (around the limits of similar blocks), with rare jumps; and
// the second row follows the first within a few levels except in rare
// patches, so that long stretches of flat blocks, chains of similar blocks
// and the odd detailed block all occur, over spans of several hundred blocks.
void FillSmoothRows(Rng& rng, std::vector<uint8_t>& first, std::vector<uint8_t>& second)
{
    for (std::size_t i = 0; i < first.size(); ++i) {
        // A step of 24 passes the similarity limits of 8 and 20 but stays under the flatness limit
        // of 25, so chains break while blocks can stay flat.
        const int step = Uniform(rng, 0, 7) == 0 ? Uniform(rng, -24, 24) : Uniform(rng, -3, 3);
        const int drift = i >= 4 ? first[i - 4] + step : Uniform(rng, 0, 255);
        first[i] = static_cast<uint8_t>(Uniform(rng, 0, 199) == 0 ? Uniform(rng, 0, 255) : std::clamp(drift, 0, 255));
    }
    for (std::size_t i = 0; i < second.size(); ++i) {
        const int base = i < first.size() ? first[i] : 128;
        // A spread of 6 alone cannot break flatness; the rare spread of 60 can, and makes the
        // detailed blocks.
        const int spread = Uniform(rng, 0, 99) < 3 ? 60 : 6;
        second[i] = static_cast<uint8_t>(std::clamp(base + Uniform(rng, -spread, spread), 0, 255));
    }
}

template <bool Cmyk, int Inks, int Bits>
void CheckSmoothSeparator(Rng& rng, int trials)
{
    constexpr std::size_t kRoom = 400;  // blocks
    const SeparatorSetup setup{Cmyk, Inks, Bits};
    SeparatorData d;
    FillSeparatorData(rng, setup, d, kRoom);
    for (int r = 0; r < 2; ++r) {
        // Runs of one tag with changes, so that neighbouring flat blocks
        // can take different tables.
        uint8_t tag = kTagScreenLutA;
        for (auto& t : d.tags[r]) {
            // A new tag is drawn about once in 16 pixels, and half of those draws give
            // kTagScreenLutA.
            if (Uniform(rng, 0, 15) == 0) tag = Uniform(rng, 0, 1) != 0 ? kTagScreenLutA : static_cast<uint8_t>(rng());
            t = tag;
        }
    }
    static constexpr int32_t kCodes[] = {0, 1, 3, 7, 15, -1, -2, 2};
    RunSeparatorTrials<Cmyk, Inks, Bits>(
        rng, d, kRoom, trials, kCodes, " smooth",
        [&](std::vector<uint8_t>& top, std::vector<uint8_t>& bottom) { FillSmoothRows(rng, top, bottom); });
}

// Smooth content walks the flat paths: long runs of flat blocks, similar
// chains across run boundaries, flat neighbours with different tags.
TEST(ScreeningReference, BlockSeparatorMatchesThePixelModelOnSmoothRows)
{
    Rng rng(2612);
    CheckSmoothSeparator<true, 4, 2>(rng, 60);
    CheckSmoothSeparator<true, 8, 2>(rng, 60);
    CheckSmoothSeparator<true, 4, 1>(rng, 60);
    CheckSmoothSeparator<true, 8, 1>(rng, 60);
    CheckSmoothSeparator<false, 4, 2>(rng, 60);
    CheckSmoothSeparator<false, 8, 2>(rng, 60);
    CheckSmoothSeparator<false, 4, 1>(rng, 60);
    CheckSmoothSeparator<false, 8, 1>(rng, 60);
}

}  // namespace

// ---------------------------------------------------------------------------
// Four-input node resampling

namespace {

// The resampler receives only axis and tone, so it reaches the table bytes through axis. Leave
// bytes alone once axis is built.
struct NodeTable {
    std::vector<uint8_t> bytes;
    LutAxisTables axis{};
    ToneTables tone{};
    std::vector<uint8_t> nodes;
    int channels = 4;
};

// A table of n nodes a side at random rising positions, random bytes and a
// random tone curve.
bool MakeNodeTable(Rng& rng, NodeTable& t)
{
    const int n = Uniform(rng, 2, 9);
    t.channels = Uniform(rng, 4, 8);
    std::vector<int> inner;
    // Draws again on a duplicate, since equal positions would make a cell of zero width. At most 7
    // of 254 values are needed, so the loop ends soon.
    while (static_cast<int>(inner.size()) < n - 2) {
        const int v = Uniform(rng, 1, 254);
        if (std::find(inner.begin(), inner.end(), v) == inner.end()) inner.push_back(v);
    }
    std::sort(inner.begin(), inner.end());
    TableDescriptor d{};
    d.outputChannels = static_cast<uint32_t>(t.channels);
    for (int a = 0; a < 4; ++a) {
        d.gridSize[a] = static_cast<uint32_t>(n);
        d.nodePositions[a][0] = 0;
        for (int i = 0; i < n - 2; ++i) d.nodePositions[a][i + 1] = static_cast<uint8_t>(inner[std::size_t(i)]);
        d.nodePositions[a][n - 1] = 255;
    }
    t.nodes.assign(d.nodePositions[0], d.nodePositions[0] + n);
    t.bytes.resize(std::size_t(n) * n * n * n * std::size_t(t.channels));
    for (auto& b : t.bytes) b = static_cast<uint8_t>(rng());
    d.lut = t.bytes.data();
    const int percent255 = Uniform(rng, 60, 100);
    // Fails if either build refuses. The percentage at 0 is never below the one at 255, which the
    // tone curve requires.
    return HtBuildAxisTable4(t.axis, d) == 0 &&
           HtBuildToneCurve(t.tone, percent255 + Uniform(rng, 0, 60), percent255) == 1;
}

// The node at the levels, straight from its description: the levels' cells
// and positions, the tetrahedron of the first three axes by falling fraction
// (the first three fractions scaled to the first axis's cell width), blended
// along the fourth, the tone curve at both ends, and the boost of levels past
// 255.
void ModelNode4(const NodeTable& t, const int in[4], uint8_t* out)
{
    const LutAxisTables& axis = t.axis;
    int level[4];
    int64_t excess = 0;
    for (int a = 0; a < 4; ++a) {
        level[a] = std::min(in[a], 255);
        // The overshoots combine as a root of squares: levels 306 and 315 give 2601 + 3600 = 6201,
        // with a root of 78.
        if (in[a] > 255) excess += int64_t{in[a] - 255} * (in[a] - 255);
    }
    const int n = axis.nodeCount;
    const int ch = t.channels;
    int cell[4];
    uint32_t width[4], position[4];
    for (int a = 0; a < 4; ++a) {
        // A level on a node belongs to the cell above it, except 255, which closes the last cell.
        cell[a] = 0;
        while (cell[a] + 2 < n && t.nodes[std::size_t(cell[a] + 1)] <= level[a]) ++cell[a];
        width[a] = uint32_t(t.nodes[std::size_t(cell[a] + 1)] - t.nodes[std::size_t(cell[a])]);
        position[a] = uint32_t(level[a] - t.nodes[std::size_t(cell[a])]);
    }
    // Scaling puts all three fractions over the first cell's width, so that they can be sorted and
    // subtracted. Position 10 in a cell of 50 becomes 20 when the first cell is 100 wide; the
    // division rounds down, which the real code must match.
    const uint32_t fraction[3] = {position[0], position[1] * width[0] / width[1], position[2] * width[0] / width[2]};
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int x, int y) { return fraction[x] > fraction[y]; });
    auto at = [&](const int idx[4], int k) {
        const std::size_t node = ((std::size_t(idx[0]) * n + idx[1]) * n + idx[2]) * n + idx[3];
        return t.tone.tone[t.bytes[node * std::size_t(ch) + std::size_t(k)]];
    };
    for (int k = 0; k < ch; ++k) {
        uint32_t ends[2];
        // Computes the tetrahedron twice, at the lower and the upper node of the fourth axis. The
        // weights of each sum to width[0].
        for (int e = 0; e < 2; ++e) {
            int idx[4] = {cell[0], cell[1], cell[2], cell[3] + e};
            uint32_t sum = (width[0] - fraction[order[0]]) * at(idx, k);
            for (int v = 0; v < 3; ++v) {
                ++idx[order[v]];
                const uint32_t next = v < 2 ? fraction[order[v + 1]] : 0;
                sum += (fraction[order[v]] - next) * at(idx, k);
            }
            ends[e] = sum;
        }
        // Dividing by both widths at the end rounds only once. With tone values up to 65280 the
        // sum is at most 65280 x 255 x 255 = 4244832000, which still fits 32 bits.
        const uint32_t value = (position[3] * ends[1] + (width[3] - position[3]) * ends[0]) / (width[0] * width[3]);
        // The shift multiplies by 128, from 256 units a level to the 32768 that the lookup
        // expects.
        out[k] = HtToneLookup(value << 7, t.tone);
    }
    if (excess > 0) {
        const double factor = 1.0 + static_cast<double>(HtIntSqrt(excess)) / 255.0;
        for (int k = 0; k < ch; ++k) {
            // With more than four channels, only 0, 2, 4 and 5 are boosted; with four, all of them
            // are.
            if (ch > 4 && k != 0 && k != 2 && k != 4 && k != 5) continue;
            const double b = out[k] * factor;
            // The boosted level is cut to a whole number and capped at 255.
            out[k] = b >= 255.0 ? 255 : static_cast<uint8_t>(b);
        }
    }
}

TEST(ScreeningReference, FourInputNodesMatchTheModel)
{
    Rng rng(4141);
    for (int table = 0; table < 40; ++table) {
        NodeTable t;
        ASSERT_TRUE(MakeNodeTable(rng, t)) << table;
        for (int trial = 0; trial < 400; ++trial) {
            int level[4];
            for (int& l : level) {
                // A tenth of the levels pass 255 and reach the boost. Another tenth lie exactly on
                // a node, where the position in the cell is 0, or the full width at 255.
                const int pick = Uniform(rng, 0, 9);
                l = pick == 0   ? Uniform(rng, 256, 400)
                    : pick == 1 ? t.nodes[std::size_t(Uniform(rng, 0, int(t.nodes.size()) - 1))]
                                : Uniform(rng, 0, 255);
            }
            uint8_t expected[8] = {}, actual[8] = {};
            ModelNode4(t, level, expected);
            HtResampleNode4(level[0], level[1], level[2], level[3], t.axis, t.tone, actual);
            for (int k = 0; k < t.channels; ++k)
                ASSERT_EQ(actual[k], expected[k])
                    << "table " << table << " trial " << trial << " channel " << k << " levels " << level[0] << ","
                    << level[1] << "," << level[2] << "," << level[3];
        }
    }
}

}  // namespace
