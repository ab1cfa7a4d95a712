// The ordered dither with mask tables other than the band driver's: the
// dots must land exactly where the tables say, whatever walk places them.
// Two relations on random contexts, against the run with the driver's
// tables:
//  - mask tables that fill each byte from its bottom bit give every output
//    byte with its pixel fields in mirrored order (lead words and untouched
//    bytes mirrored alike);
//  - block masks of sixteen blocks a detail word, with the detail bits
//    regrouped to match, give the same bytes.
// And runs of whole flat words against a pixel-by-pixel model, with matrix
// entries and cuts at the ends of the 16-bit range and just past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "screening/ordered_dither.h"

namespace {

using Rng = std::mt19937;

int Uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

constexpr int kSlot = 1;

struct Trial {
    std::unique_ptr<HalftoneContext> context = std::make_unique<HalftoneContext>();
    std::vector<int16_t> entries;
    ZoneLayout clipped{};
    uint32_t lead[2] = {};
    int region = 0;
    int position = 0;
    int bitIndex = 0;
    std::vector<uint32_t> blockWords;
    std::vector<uint32_t> detailMap;  // 32 blocks a word
    std::vector<uint8_t> rows[2];
};

// A matrix of 2^sizeLog2 entries drawn by `entry`, with four entries past
// it (read by a block at its last position), and the walk's start in it.
template <class Entry>
void DrawMatrix(Rng& rng, Trial& t, int sizeLog2, Entry entry)
{
    HalftoneContext& c = *t.context;
    const int widthLog2 = Uniform(rng, 1, sizeLog2);
    c.matrix.width = 1 << widthLog2;
    c.matrix.height = 1 << (sizeLog2 - widthLog2);
    t.entries.resize((std::size_t(1) << sizeLog2) + 4);
    for (auto& e : t.entries) e = entry();
    c.matrix.entries = t.entries.data();
    t.position = 2 * Uniform(rng, -2, (1 << sizeLog2) / 2 - 1);
}

// The five zones between the cuts, from an even origin, each laid out up
// to four blocks before its clipped start.
template <class Width, class Single>
void PlaceZones(Rng& rng, Trial& t, const int (&cut)[6], Width width, Single single)
{
    const int32_t origin = 2 * Uniform(rng, 0, 8);
    for (int z = 0; z < 5; ++z) {
        Zone& zone = t.clipped.zone[z];
        zone.start = origin + 2 * cut[z];
        zone.end = origin + 2 * cut[z + 1];
        zone.width = width(zone);
        zone.singleTable = single();
        t.context->zones.zone[z] = zone;
        t.context->zones.zone[z].start = zone.start - 2 * Uniform(rng, 0, 4);
    }
}

// Random lead words, block words (a quarter of them flat level 0; detailed
// blocks keep three levels), detail words drawn by `detail` and output
// rows over a span of blocks.
template <class Detail>
void FillSpan(Rng& rng, Trial& t, int bits, int blocks, Detail detail)
{
    t.lead[0] = static_cast<uint32_t>(rng());
    t.lead[1] = static_cast<uint32_t>(rng());
    t.blockWords.resize(std::size_t(blocks));
    for (auto& w : t.blockWords) {
        w = static_cast<uint32_t>(rng());
        if (Uniform(rng, 0, 3) == 0) w &= 0xFFFFFF00u;
    }
    t.detailMap.resize(std::size_t(blocks) / 32 + 2);
    for (auto& m : t.detailMap) m = detail();
    const std::size_t bytes = std::size_t(t.bitIndex + 2 * blocks) / std::size_t(8 / bits) + 12;
    for (auto& row : t.rows) {
        row.resize(bytes);
        for (auto& b : row) b = static_cast<uint8_t>(rng());
    }
    t.context->band.width = 2 * blocks;
    t.context->band.pixelPhase = t.bitIndex;
}

Trial MakeTrial(Rng& rng, int bits)
{
    Trial t;
    HalftoneContext& c = *t.context;
    DrawMatrix(rng, t, Uniform(rng, 2, 8),
               [&] { return static_cast<int16_t>(Uniform(rng, -32768, 32767) / (Uniform(rng, 0, 1) == 0 ? 1 : 40)); });

    const int blocks = Uniform(rng, 1, 120);
    int cut[6] = {0, 0, 0, 0, 0, blocks};
    for (int z = 1; z < 5; ++z) cut[z] = Uniform(rng, 0, blocks);
    std::sort(cut + 1, cut + 5);
    PlaceZones(
        rng, t, cut,
        [&](const Zone& zone) { return Uniform(rng, 0, 3) == 0 ? 0 : zone.end - zone.start + Uniform(rng, 0, 24); },
        [&] { return Uniform(rng, 0, 1); });
    for (DotLevelTable& table : c.inkDotSlots[kSlot].tables)
        for (auto& level : table.level)
            for (auto& v : level) v = Uniform(rng, 0, 3) == 0 ? Uniform(rng, -40000, 40000) : Uniform(rng, -1500, 1500);
    t.region = Uniform(rng, 0, 2);
    t.bitIndex = 2 * Uniform(rng, 0, 32 / bits / 2 - 1);
    FillSpan(rng, t, bits, blocks, [&] {
        return Uniform(rng, 0, 2) == 0 ? 0u : static_cast<uint32_t>(rng()) & static_cast<uint32_t>(rng());
    });
    return t;
}

// Pixel j of a word at the bottom field of its byte first.
int MirroredBit(int bits, int j)
{
    const int perByte = 8 / bits;
    return 8 * (j / perByte) + bits * (j % perByte);
}

// A byte with its fields of `bits` bits in reverse order.
uint8_t MirrorByte(int bits, uint8_t b)
{
    unsigned out = 0;
    const unsigned field = (1u << bits) - 1;
    for (int f = 0; f < 8 / bits; ++f) out |= ((b >> (bits * f)) & field) << (8 - bits - bits * f);
    return static_cast<uint8_t>(out);
}

uint32_t MirrorWord(int bits, uint32_t w)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= uint32_t{MirrorByte(bits, static_cast<uint8_t>(w >> (8 * k)))} << (8 * k);
    return out;
}

struct Tables {
    uint32_t m1[kDotMaskEntries2Bit] = {}, m2[kDotMaskEntries2Bit] = {}, m3[kDotMaskEntries2Bit] = {};
    uint32_t dots[kDotMaskEntries1Bit] = {};
    uint32_t blockMasks[33] = {};
};

Tables DriverTables()
{
    Tables t;
    HtBuildDotMasks2Bit(kPositionList2Bit, t.m1, t.m2, t.m3);
    HtBuildDotMasks1Bit(kPositionList1Bit, t.dots);
    for (int j = 0; j < 32; ++j) t.blockMasks[j] = 1u << j;
    return t;
}

Tables MirroredTables()
{
    Tables t = DriverTables();
    int list2[17];
    int list1[33];
    for (int j = 0; j < 16; ++j) list2[j] = MirroredBit(2, j);
    for (int j = 0; j < 32; ++j) list1[j] = MirroredBit(1, j);
    list2[16] = list1[32] = -1;
    HtBuildDotMasks2Bit(list2, t.m1, t.m2, t.m3);
    HtBuildDotMasks1Bit(list1, t.dots);
    return t;
}

void Dither(Trial& t, int bits, const Tables& tables, const uint32_t* detailMap)
{
    uint8_t* const rows[2] = {t.rows[0].data(), t.rows[1].data()};
    HalftoneContext* c = t.context.get();
    const InkDotSlot* slot = &c->inkDotSlots[kSlot];
    if (bits == 2)
        HtDitherPlane2Bit(c, &t.clipped, t.lead, slot, t.region, 0, t.position, t.blockWords.data(), detailMap,
                          tables.blockMasks, rows, t.bitIndex, tables.m1, tables.m2, tables.m3);
    else
        HtDitherPlane1Bit(c, &t.clipped, t.lead, slot, t.region, 0, t.position, t.blockWords.data(), detailMap,
                          tables.blockMasks, rows, t.bitIndex, tables.dots);
}

// Two copies of one random trial, drawn from one seed.
std::pair<Trial, Trial> TwinTrials(Rng& rng, int bits)
{
    const unsigned seed = static_cast<unsigned>(rng());
    Rng one(seed);
    Trial a = MakeTrial(one, bits);
    Rng two(seed);
    return {std::move(a), MakeTrial(two, bits)};
}

TEST(DitherMaskTables, MirroredMasksMirrorEveryByte)
{
    Rng rng(4122);
    const Tables driver = DriverTables();
    const Tables mirrored = MirroredTables();
    for (int bits : {2, 1}) {
        for (int trial = 0; trial < 300; ++trial) {
            // The same trial twice; the second with its lead words and row bytes mirrored.
            auto [a, b] = TwinTrials(rng, bits);
            for (int r = 0; r < 2; ++r) {
                b.lead[r] = MirrorWord(bits, a.lead[r]);
                for (auto& byte : b.rows[r]) byte = MirrorByte(bits, byte);
            }
            Dither(a, bits, driver, a.detailMap.data());
            Dither(b, bits, mirrored, b.detailMap.data());
            for (int r = 0; r < 2; ++r) {
                std::vector<uint8_t> want = a.rows[r];
                for (auto& byte : want) byte = MirrorByte(bits, byte);
                ASSERT_EQ(b.rows[r], want) << bits << "-bit trial " << trial << " row " << r;
            }
        }
    }
}

TEST(DitherMaskTables, SixteenBlocksADetailWordGiveTheSameDots)
{
    Rng rng(4123);
    const Tables driver = DriverTables();
    Tables sixteen = driver;
    for (int j = 16; j <= 32; ++j) sixteen.blockMasks[j] = 0;
    for (int bits : {2, 1}) {
        for (int trial = 0; trial < 300; ++trial) {
            auto [a, b] = TwinTrials(rng, bits);
            // Block k's detail bit moves to bit k % 16 of word k / 16.
            std::vector<uint32_t> regrouped(2 * a.detailMap.size(), 0);
            for (std::size_t k = 0; k < 32 * a.detailMap.size(); ++k)
                if ((a.detailMap[k / 32] >> (k % 32)) & 1u) regrouped[k / 16] |= 1u << (k % 16);
            Dither(a, bits, driver, a.detailMap.data());
            Dither(b, bits, sixteen, regrouped.data());
            for (int r = 0; r < 2; ++r)
                ASSERT_EQ(b.rows[r], a.rows[r]) << bits << "-bit trial " << trial << " row " << r;
        }
    }
}

// ---------------------------------------------------------------------------
// Whole words of flat blocks

// Cut values the tables are drawn from: ones that fit 16 bits and their
// ends, and (for some tables) one just past an end.
enum class CutRange { Fits, OneAbove, OneBelow, WideLevelZero };

// Entries crowd the ends of the 16-bit range, where a compare with a cut
// saturated to 16 bits would go wrong.
int16_t EdgyEntry(Rng& rng)
{
    static constexpr int kEdges[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    if (Uniform(rng, 0, 2) == 0) return static_cast<int16_t>(kEdges[Uniform(rng, 0, 6)]);
    return static_cast<int16_t>(Uniform(rng, -32768, 32767));
}

int32_t FittingCut(Rng& rng)
{
    static constexpr int kEdges[] = {-32768, -32767, 0, 1, 32766, 32767};
    if (Uniform(rng, 0, 3) == 0) return kEdges[Uniform(rng, 0, 5)];
    return Uniform(rng, -32768, 32767);
}

// A trial of mostly flat blocks (most words have no detailed block), with
// a large matrix so that many words run without the matrix wrapping. Half
// the trials are one single-table zone of over a thousand blocks (the walk
// takes the 16-bit cuts only for long runs of flat words); the rest have
// five zones of any length.
Trial MakeFlatTrial(Rng& rng, int bits, CutRange range)
{
    Trial t;
    HalftoneContext& c = *t.context;
    DrawMatrix(rng, t, Uniform(rng, 6, 11), [&] { return EdgyEntry(rng); });

    const bool oneZone = Uniform(rng, 0, 1) == 0;
    const int blocks = oneZone ? Uniform(rng, 1024, 1400) : Uniform(rng, 1, 1400);
    int cut[6] = {0, 0, 0, blocks, blocks, blocks};
    if (!oneZone) {
        for (int z = 1; z < 5; ++z) cut[z] = Uniform(rng, 0, blocks);
        std::sort(cut + 1, cut + 5);
    }
    PlaceZones(
        rng, t, cut, [&](const Zone& zone) { return zone.end - zone.start + Uniform(rng, 0, 24); },
        [&] { return oneZone || Uniform(rng, 0, 3) != 0 ? 1 : 0; });
    for (DotLevelTable& table : c.inkDotSlots[kSlot].tables) {
        for (auto& level : table.level)
            for (auto& v : level) v = FittingCut(rng);
        // Level v reads row 2v; the one past the range goes to a level a block may use.
        int32_t* some = table.level[2 * Uniform(rng, 1, 255)];
        switch (range) {
        case CutRange::Fits: break;
        case CutRange::OneAbove: some[Uniform(rng, 0, 2)] = 32768; break;
        case CutRange::OneBelow: some[Uniform(rng, 0, 2)] = -32769; break;
        case CutRange::WideLevelZero:
            table.level[0][0] = 100000;
            table.level[0][1] = Uniform(rng, 0, 1) == 0 ? -100000 : 40000;
            table.level[0][2] = Uniform(rng, 0, 1) == 0 ? 32768 : -32769;
            break;
        }
    }
    t.region = Uniform(rng, 0, 2);
    t.bitIndex = Uniform(rng, 0, 1) == 0 ? 0 : 2 * Uniform(rng, 0, 32 / bits / 2 - 1);
    // Detail words of at most one detailed block.
    FillSpan(rng, t, bits, blocks, [&] { return Uniform(rng, 0, 2) == 0 ? 1u << Uniform(rng, 0, 31) : 0u; });
    return t;
}

// The code of one pixel: 3 below t3, else 2 below t2, else 1 below t1.
int PixelCode(int bits, int entry, const int32_t th[3])
{
    if (entry < th[2]) return bits == 1 ? 1 : 3;
    if (bits == 1) return 0;
    return entry < th[1] ? 2 : entry < th[0] ? 1 : 0;
}

// The plane's two output rows, pixel by pixel, from the rules of the walk.
std::array<std::vector<uint8_t>, 2> ModelRows(const Trial& t, int bits)
{
    const HalftoneContext& c = *t.context;
    const InkDotSlot& slot = c.inkDotSlots[kSlot];
    const int startTable[5] = {0, 0, t.region, t.region, 0};
    const int endTable[5] = {0, t.region, t.region, 0, 0};
    const int size = c.matrix.width * c.matrix.height;
    const int blocks = static_cast<int>(t.blockWords.size());
    const int total = t.bitIndex + 2 * blocks;
    std::vector<int> codes[2] = {std::vector<int>(std::size_t(total)), std::vector<int>(std::size_t(total))};
    int position = t.position;
    int block = 0;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = t.clipped.zone[z];
        for (int32_t x = zone.start; x < zone.end; x += 2, ++block) {
            position = ((position + 4) % size + size) % size;
            const uint32_t word = t.blockWords[std::size_t(block)];
            const bool detailed = (t.detailMap[std::size_t(block / 32)] >> (block % 32)) & 1u;
            if (!detailed && (word & 0xFF) == 0) continue;
            const int32_t f = zone.singleTable != 0 ? 0 : (x - c.zones.zone[z].start) * 32 / zone.width;
            // TL, TR, BL, BR: matrix entries 0, 2, 1, 3 and levels from the top byte down.
            const int entryOf[4] = {0, 2, 1, 3};
            for (int p = 0; p < 4; ++p) {
                const uint32_t level = detailed ? (word >> (24 - 8 * p)) & 0xFF : word & 0xFF;
                const int32_t* a = slot.tables[startTable[z]].level[2 * level];
                const int32_t* b = slot.tables[endTable[z]].level[2 * level];
                int32_t th[3];
                for (int v = 0; v < 3; ++v) th[v] = zone.singleTable != 0 ? a[v] : (a[v] * (32 - f) + b[v] * f) / 32;
                const int entry = t.entries[std::size_t(position + entryOf[p])];
                codes[p / 2][std::size_t(t.bitIndex + 2 * block + p % 2)] = PixelCode(bits, entry, th);
            }
        }
    }
    // Pixel j of a word sits in byte j / perByte, from the byte's top field down.
    const int perWord = 32 / bits;
    const int perByte = 8 / bits;
    std::array<std::vector<uint8_t>, 2> out = {t.rows[0], t.rows[1]};
    for (int w = 0; w * perWord < total; ++w) {
        const int pixels = std::min(perWord, total - w * perWord);
        for (int r = 0; r < 2; ++r) {
            uint32_t v = w == 0 ? t.lead[r] : 0u;
            for (int j = w == 0 ? t.bitIndex : 0; j < pixels; ++j)
                v |= static_cast<uint32_t>(codes[r][std::size_t(w * perWord + j)])
                     << (8 * (j / perByte) + (8 - bits) - bits * (j % perByte));
            const int bytes = pixels == perWord ? 4 : (pixels + perByte - 1) / perByte;
            for (int k = 0; k < bytes; ++k)
                out[std::size_t(r)][std::size_t(4 * w + k)] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    return out;
}

TEST(DitherFlatWords, RunsOfFlatWordsMatchThePixelModel)
{
    const struct {
        CutRange range;
        const char* name;
    } cases[] = {{CutRange::Fits, "16-bit cuts"},
                 {CutRange::OneAbove, "one cut of 32768"},
                 {CutRange::OneBelow, "one cut of -32769"},
                 {CutRange::WideLevelZero, "wide cuts at level 0 only"}};
    const Tables driver = DriverTables();
    Rng rng(5121);
    for (const auto& k : cases) {
        for (int bits : {2, 1}) {
            for (int trial = 0; trial < 100; ++trial) {
                Trial t = MakeFlatTrial(rng, bits, k.range);
                const auto want = ModelRows(t, bits);
                Dither(t, bits, driver, t.detailMap.data());
                for (int r = 0; r < 2; ++r)
                    ASSERT_EQ(t.rows[std::size_t(r)], want[std::size_t(r)])
                        << k.name << ", " << bits << "-bit trial " << trial << " row " << r;
            }
        }
    }
}

}  // namespace
