// The ordered dither with mask tables other than the band driver's: the
// dots must land exactly where the tables say, whatever walk places them.
// Two relations on random contexts, against the run with the driver's
// tables:
//  - mask tables that fill each byte from its bottom bit give every output
//    byte with its pixel fields in mirrored order (lead words and untouched
//    bytes mirrored alike);
//  - block masks of sixteen blocks a detail word, with the detail bits
//    regrouped to match, give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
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

Trial MakeTrial(Rng& rng, int bits)
{
    Trial t;
    HalftoneContext& c = *t.context;
    const int sizeLog2 = Uniform(rng, 2, 8);
    const int widthLog2 = Uniform(rng, 1, sizeLog2);
    c.matrix.width = 1 << widthLog2;
    c.matrix.height = 1 << (sizeLog2 - widthLog2);
    // Four entries past the matrix, read by a block at its last position.
    t.entries.resize((std::size_t(1) << sizeLog2) + 4);
    for (auto& e : t.entries)
        e = static_cast<int16_t>(Uniform(rng, -32768, 32767) / (Uniform(rng, 0, 1) == 0 ? 1 : 40));
    c.matrix.entries = t.entries.data();
    t.position = 2 * Uniform(rng, -2, (1 << sizeLog2) / 2 - 1);

    const int blocks = Uniform(rng, 1, 120);
    int cut[6] = {0, 0, 0, 0, 0, blocks};
    for (int z = 1; z < 5; ++z)
        cut[z] = Uniform(rng, 0, blocks);
    std::sort(cut + 1, cut + 5);
    const int32_t origin = 2 * Uniform(rng, 0, 8);
    for (int z = 0; z < 5; ++z) {
        Zone& zone = t.clipped.zone[z];
        zone.start = origin + 2 * cut[z];
        zone.end = origin + 2 * cut[z + 1];
        zone.width = Uniform(rng, 0, 3) == 0 ? 0 : zone.end - zone.start + Uniform(rng, 0, 24);
        zone.singleTable = Uniform(rng, 0, 1);
        c.zones.zone[z] = zone;
        c.zones.zone[z].start = zone.start - 2 * Uniform(rng, 0, 4);
    }
    for (DotLevelTable& table : c.inkDotSlots[kSlot].tables)
        for (auto& level : table.level)
            for (auto& v : level)
                v = Uniform(rng, 0, 3) == 0 ? Uniform(rng, -40000, 40000) : Uniform(rng, -1500, 1500);
    t.region = Uniform(rng, 0, 2);
    t.bitIndex = 2 * Uniform(rng, 0, 32 / bits / 2 - 1);
    t.lead[0] = static_cast<uint32_t>(rng());
    t.lead[1] = static_cast<uint32_t>(rng());
    t.blockWords.resize(std::size_t(blocks));
    for (auto& w : t.blockWords) {
        w = static_cast<uint32_t>(rng());
        if (Uniform(rng, 0, 3) == 0)
            w &= 0xFFFFFF00u;
    }
    t.detailMap.resize(std::size_t(blocks) / 32 + 2);
    for (auto& m : t.detailMap)
        m = Uniform(rng, 0, 2) == 0 ? 0u : static_cast<uint32_t>(rng()) & static_cast<uint32_t>(rng());
    const std::size_t bytes = std::size_t(t.bitIndex + 2 * blocks) / std::size_t(8 / bits) + 12;
    for (auto& row : t.rows) {
        row.resize(bytes);
        for (auto& b : row)
            b = static_cast<uint8_t>(rng());
    }
    c.band.width = 2 * blocks;
    c.band.pixelPhase = t.bitIndex;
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
    for (int f = 0; f < 8 / bits; ++f)
        out |= ((b >> (bits * f)) & field) << (8 - bits - bits * f);
    return static_cast<uint8_t>(out);
}

uint32_t MirrorWord(int bits, uint32_t w)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
        out |= uint32_t{MirrorByte(bits, static_cast<uint8_t>(w >> (8 * k)))} << (8 * k);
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
    for (int j = 0; j < 32; ++j)
        t.blockMasks[j] = 1u << j;
    return t;
}

Tables MirroredTables()
{
    Tables t = DriverTables();
    int list2[17];
    int list1[33];
    for (int j = 0; j < 16; ++j)
        list2[j] = MirroredBit(2, j);
    for (int j = 0; j < 32; ++j)
        list1[j] = MirroredBit(1, j);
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
                for (auto& byte : b.rows[r])
                    byte = MirrorByte(bits, byte);
            }
            Dither(a, bits, driver, a.detailMap.data());
            Dither(b, bits, mirrored, b.detailMap.data());
            for (int r = 0; r < 2; ++r) {
                std::vector<uint8_t> want = a.rows[r];
                for (auto& byte : want)
                    byte = MirrorByte(bits, byte);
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
    for (int j = 16; j <= 32; ++j)
        sixteen.blockMasks[j] = 0;
    for (int bits : {2, 1}) {
        for (int trial = 0; trial < 300; ++trial) {
            auto [a, b] = TwinTrials(rng, bits);
            // Block k's detail bit moves to bit k % 16 of word k / 16.
            std::vector<uint32_t> regrouped(2 * a.detailMap.size(), 0);
            for (std::size_t k = 0; k < 32 * a.detailMap.size(); ++k)
                if ((a.detailMap[k / 32] >> (k % 32)) & 1u)
                    regrouped[k / 16] |= 1u << (k % 16);
            Dither(a, bits, driver, a.detailMap.data());
            Dither(b, bits, sixteen, regrouped.data());
            for (int r = 0; r < 2; ++r)
                ASSERT_EQ(b.rows[r], a.rows[r]) << bits << "-bit trial " << trial << " row " << r;
        }
    }
}

}  // namespace
