#include "engine/packed_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A packed chunk around a hand-written stream: signature, packed length, stream.
Bytes ChunkAround(const Bytes& stream, std::uint8_t lastSignatureByte = 0xB9)
{
    Bytes chunk(kPackedSignature.begin(), kPackedSignature.end());
    chunk[7] = lastSignatureByte;
    chunk.resize(12);
    EngWriteLE32(&chunk[8], static_cast<std::uint32_t>(stream.size()));
    chunk.insert(chunk.end(), stream.begin(), stream.end());
    return chunk;
}

Bytes Stream(std::uint32_t unpackedSize, std::initializer_list<std::uint8_t> coded)
{
    Bytes s(4 + coded.size());
    EngWriteLE32(s.data(), unpackedSize);
    std::copy(coded.begin(), coded.end(), s.begin() + 4);
    return s;
}

// Unpacks through a fresh unpacker; the result is copied out before the
// unpacker goes.
struct UnpackResult {
    int status;
    Bytes data;
    bool copy;
    const std::uint8_t* address;
};

UnpackResult Unpack(const Bytes& chunk)
{
    ChunkUnpacker* u = nullptr;
    EXPECT_EQ(EngCreateUnpacker(&u), 0);
    std::span<const std::uint8_t> out;
    UnpackResult r{EngUnpackChunk(u, chunk, &out), {}, false, nullptr};
    if (r.status == 0) {
        r.data.assign(out.begin(), out.end());
        r.copy = u->unpacked == 1;
        r.address = out.data();
    }
    EXPECT_EQ(EngDestroyUnpacker(u), 0);
    return r;
}

// With all 392 frequencies equal the first code gives symbols 0..119 8-bit
// codes equal to their number and symbols 120..391 9-bit codes s + 120
// (120 x 2^-8 + 272 x 2^-9 = 1). The streams below are written by hand from
// that code.
TEST(PackedChunk, HandWrittenStreamsDecode)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::string expect;
    } cases[] = {
        {"two literals", Stream(2, {0x41, 0x42}), "AB"},
        // a b c, then symbol 278 (distance class 2 + 1 bit, length class 3 + 2 bits): distance 3, length 6
        {"overlapping match", Stream(9, {0x61, 0x62, 0x63, 0xC7, 0x40}), "abcabcabc"},
        // a b, then symbol 274 (distance 1, length class 8 = 128 + 2): only the 3 owed bytes are copied
        {"match longer than owed", Stream(5, {0x61, 0x62, 0xC5, 0x00}), "abbbb"},
        // symbol 285 first (distance 4, length 3): nothing produced yet, the ring gives zeros
        {"distance before the start", Stream(3, {0xCA, 0x80}), std::string(3, '\0')},
        // the stream ends early: missing bits read as zero, symbol 0 is NUL
        {"stream ending early", Stream(3, {0x41}), std::string("A\0\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnpackResult r = Unpack(ChunkAround(c.stream));
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.copy);
        EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.expect);
    }
    // A packed length beyond the chunk's end reads only the chunk's bytes;
    // the rest of the declared stream reads as zero bits.
    Bytes overlong = ChunkAround(Stream(3, {0x41}));
    EngWriteLE32(&overlong[8], 1000);
    const UnpackResult r = Unpack(overlong);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.data, (Bytes{0x41, 0, 0}));
}

TEST(PackedChunk, MalformedChunksAnswerUnpackFailure)
{
    Bytes shortHeader = ChunkAround(Stream(2, {0x41, 0x42}));
    shortHeader.resize(15);
    Bytes tinyLength = ChunkAround(Stream(2, {0x41, 0x42}));
    EngWriteLE32(&tinyLength[8], 3);
    Bytes sizeIsLengthMinus12 = Stream(2, {0x41, 0x42});
    sizeIsLengthMinus12.resize(14, 0);
    Bytes hugeSize = Stream(0xFFFFFFF0u, {0x41, 0x42});
    struct Case {
        const char* name;
        Bytes chunk;
    } cases[] = {
        {"header shorter than 16 bytes", shortHeader},
        {"packed length below 4", tinyLength},
        {"symbol 256 (9-bit code 376)", ChunkAround(Stream(1, {0xBC, 0x00}))},
        {"unpacked size equal to packed length - 12", ChunkAround(sizeIsLengthMinus12)},
        {"unpacked size no stream could produce", ChunkAround(hugeSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unpack(c.chunk).status, -200);
    }
    // One byte more than the refused length is accepted.
    Bytes thirteen = Stream(2, {0x41, 0x42});
    thirteen.resize(13, 0);
    EXPECT_EQ(Unpack(ChunkAround(thirteen)).status, 0);
}

TEST(PackedChunk, ChunksWithoutTheSignaturePassThrough)
{
    const Bytes packed = ChunkAround(Stream(2, {0x41, 0x42}));
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes chunk = packed;
        chunk[i] = static_cast<std::uint8_t>(chunk[i] ^ (i == 7 ? 0x02 : 0x01));  // byte 7 -> BB
        SCOPED_TRACE(i);
        ChunkUnpacker* u = nullptr;
        ASSERT_EQ(EngCreateUnpacker(&u), 0);
        std::span<const std::uint8_t> out;
        EXPECT_EQ(EngUnpackChunk(u, chunk, &out), 0);
        EXPECT_EQ(out.data(), chunk.data());
        EXPECT_EQ(out.size(), chunk.size());
        EXPECT_EQ(u->unpacked, 0);
        EXPECT_EQ(EngDestroyUnpacker(u), 0);
    }
    const Bytes tiny = {0x7A, 0xCF, 0x86};
    const UnpackResult r = Unpack(tiny);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.address, tiny.data());
    EXPECT_FALSE(r.copy);
    EXPECT_EQ(r.data, tiny);
}

TEST(PackedChunk, NullArgumentsAnswerUnpackFailure)
{
    ChunkUnpacker* u = nullptr;
    ASSERT_EQ(EngCreateUnpacker(&u), 0);
    const Bytes chunk = {1, 2, 3};
    std::span<const std::uint8_t> out;
    EXPECT_EQ(EngUnpackChunk(nullptr, chunk, &out), -200);
    EXPECT_EQ(EngUnpackChunk(u, std::span<const std::uint8_t>(), &out), -200);
    EXPECT_EQ(EngUnpackChunk(u, chunk, nullptr), -200);
    EXPECT_EQ(EngDestroyUnpacker(u), 0);
    EXPECT_EQ(EngDestroyUnpacker(nullptr), 260);
    EXPECT_EQ(EngCreateUnpacker(nullptr), 257);
}

// 1,096 literal 'A' in the first code, then a zero byte. The rebuild after
// the 1,096th symbol gives 'A' (frequency 1,097 against 391 x 1) the one-bit
// code 0, so the zero byte is eight more 'A'. A rebuild one symbol late
// would read it as NUL, one symbol early would misread the last 'A'.
TEST(PackedChunk, FirstRebuildFollowsThe1096thSymbol)
{
    Bytes stream(4);
    EngWriteLE32(stream.data(), 1104);
    stream.insert(stream.end(), 1096, 0x41);
    stream.push_back(0x00);
    const UnpackResult r = Unpack(ChunkAround(stream));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.data, Bytes(1104, 0x41));
}

// Ties between a node and a leaf of equal weight: the leaf is taken. The
// first 1,096 symbols are the bytes 0..99 once and 996 bytes 100, written in
// the first code (8-bit codes equal to the byte). The rebuild then sees
// frequency 2 for bytes 0..99, 997 for byte 100 and 1 for the other 291
// symbols, so pairs of the weight-1 leaves make nodes of weight 2 that tie
// with the leaves of bytes 0..99. Taking the leaf on a tie gives byte 100
// the code 0 and bytes 0..99 the 9-bit codes 256..355 (0 is 100000000);
// taking the node would give bytes 0..99 other codes (byte 0 the 8-bit code
// 10000000). The tail was coded bit by bit from the build's rules: bytes
// 0..99, five bytes 100 and byte 200 (10-bit code 832).
TEST(PackedChunk, RebuiltCodeTakesTheLeafOnATie)
{
    static const std::uint8_t kTail[] = {
        0x80, 0x40, 0x6C, 0x70, 0x28, 0x1C, 0x12, 0x0B, 0x06, 0x83, 0xC2, 0x21, 0x30, 0xA8, 0x5C, 0x32, 0x1B,
        0x0E, 0x87, 0xC4, 0x22, 0x31, 0x28, 0x9C, 0x52, 0x2B, 0x16, 0x8B, 0xC6, 0x23, 0x31, 0xA8, 0xDC, 0x72,
        0x3B, 0x1E, 0x8F, 0xC8, 0x24, 0x32, 0x29, 0x1C, 0x92, 0x4B, 0x26, 0x93, 0xCA, 0x25, 0x32, 0xA9, 0x5C,
        0xB2, 0x5B, 0x2E, 0x97, 0xCC, 0x26, 0x33, 0x29, 0x9C, 0xD2, 0x6B, 0x36, 0x9B, 0xCE, 0x27, 0x33, 0xA9,
        0xDC, 0xF2, 0x7B, 0x3E, 0x9F, 0xD0, 0x28, 0x34, 0x2A, 0x1D, 0x12, 0x8B, 0x46, 0xA3, 0xD2, 0x29, 0x34,
        0xAA, 0x5D, 0x32, 0x9B, 0x4E, 0xA7, 0xD4, 0x2A, 0x35, 0x2A, 0x9D, 0x52, 0xAB, 0x56, 0xAB, 0xD6, 0x2B,
        0x35, 0xAA, 0xDD, 0x72, 0xBB, 0x5E, 0xAF, 0xD8, 0x2C, 0x36, 0x20, 0x68, 0x00,
    };
    Bytes plain;
    for (int b = 0; b < 100; ++b) plain.push_back(static_cast<std::uint8_t>(b));
    plain.insert(plain.end(), 996, 100);
    Bytes stream(4);
    stream.insert(stream.end(), plain.begin(), plain.end());  // the first code is the identity here
    stream.insert(stream.end(), std::begin(kTail), std::end(kTail));
    for (int b = 0; b < 100; ++b) plain.push_back(static_cast<std::uint8_t>(b));
    plain.insert(plain.end(), 5, 100);
    plain.push_back(200);
    EngWriteLE32(stream.data(), static_cast<std::uint32_t>(plain.size()));
    const UnpackResult r = Unpack(ChunkAround(stream));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.data, plain);
}

TEST(PackedChunk, DecoderRefusesOutputOverflow)
{
    auto u = std::make_unique<ChunkUnpacker>();
    const Bytes stream = Stream(9, {0x61, 0x62, 0x63, 0xC7, 0x40});
    std::uint8_t out[9] = {};
    EXPECT_EQ(EngDecodePacked(stream, out, 9, *u), 9u);
    EXPECT_EQ(EngDecodePacked(stream, out, 5, *u), 0u);             // match does not fit
    EXPECT_EQ(EngDecodePacked(stream, out, 2, *u), 0u);             // literal does not fit
    EXPECT_EQ(EngDecodePacked(Bytes{9, 0, 0}, out, 9, *u), 0u);     // fewer than four bytes
    EXPECT_EQ(EngDecodePacked(Stream(0, {7, 7}), out, 9, *u), 6u);  // empty result answers L
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes Runs(std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; b.size() < n; ++i) b.insert(b.end(), 1 + (i * 37) % 300, static_cast<std::uint8_t>(i));
    b.resize(n);
    return b;
}

Bytes Text(std::size_t n)
{
    const std::string words[] = {"mode ", "720 ", "dpi ", "plain ", "paper ", "@comment\n", "//1\n", "glossy "};
    Bytes b;
    std::mt19937 rng(3);
    while (b.size() < n) {
        const std::string& w = words[rng() % 8];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(n);
    return b;
}

// Repeats of one random block at distances across the whole window and beyond.
Bytes FarRepeats(std::size_t n)
{
    const Bytes block = RandomBytes(5000, 9);
    Bytes b;
    std::mt19937 rng(5);
    while (b.size() < n) {
        if (rng() % 2) {
            b.insert(b.end(), block.begin(), block.end());
        } else {
            const Bytes noise = RandomBytes(3000 + rng() % 12000, static_cast<std::uint32_t>(rng()));
            b.insert(b.end(), noise.begin(), noise.end());
        }
    }
    b.resize(n);
    return b;
}

TEST(PackedChunk, EncoderRoundTrips)
{
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"two bytes", {0, 0}},
        {"random 1 KB", RandomBytes(1024, 1)},
        {"random 40 KB", RandomBytes(40000, 2)},
        {"runs", Runs(70000)},
        {"text", Text(30000)},
        {"repeats across the window", FarRepeats(120000)},
        {"one value 100 KB", Bytes(100000, 0x55)},
        {"ascending ramp",
         [] {
             Bytes b(20000);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes chunk = EngPackChunk(c.data);
        ASSERT_GE(chunk.size(), 16u);
        EXPECT_EQ(EngReadLE32(&chunk[8]), chunk.size() - 12);
        EXPECT_EQ(EngReadLE32(&chunk[12]), c.data.size());
        const UnpackResult r = Unpack(chunk);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.data, c.data);
    }
    // Compressible data gets smaller.
    EXPECT_LT(EngPackChunk(Text(30000)).size(), 15000u);
}

TEST(PackedChunk, EncoderAvoidsTheRefusedLength)
{
    // Lengths of random data around the point where the stream is N + 12 long.
    for (std::size_t n = 1; n < 400; ++n) {
        const Bytes data = RandomBytes(n, static_cast<std::uint32_t>(n));
        const Bytes chunk = EngPackChunk(data);
        ASSERT_NE(chunk.size() - 12, data.size() + 12) << n;
        const UnpackResult r = Unpack(chunk);
        ASSERT_EQ(r.status, 0) << n;
        ASSERT_EQ(r.data, data) << n;
    }
}

TEST(PackedChunk, UnpackerBufferGrowsAndIsReused)
{
    ChunkUnpacker* u = nullptr;
    ASSERT_EQ(EngCreateUnpacker(&u), 0);
    std::span<const std::uint8_t> out;
    const Bytes small = Text(100);
    const Bytes big = Text(5000);
    ASSERT_EQ(EngUnpackChunk(u, EngPackChunk(big), &out), 0);
    const std::uint8_t* first = out.data();
    EXPECT_EQ(Bytes(out.begin(), out.end()), big);
    ASSERT_EQ(EngUnpackChunk(u, EngPackChunk(small), &out), 0);
    EXPECT_EQ(out.data(), first);
    EXPECT_EQ(Bytes(out.begin(), out.end()), small);
    EXPECT_EQ(u->outCapacity, big.size());
    EXPECT_EQ(EngDestroyUnpacker(u), 0);
}

// A fixed-header colour LUT: grids 2 x 1 x 1, three channels, node positions
// at 76..79, body at 80.
Bytes FixedHeaderLut(std::uint8_t format, std::uint8_t channels)
{
    Bytes lut(80 + 2 * channels, 0);
    lut[0] = 'V';
    lut[1] = 'N';
    lut[14] = ' ';
    lut[15] = format;
    lut[72] = 2;
    lut[73] = 1;
    lut[74] = 1;
    lut[75] = channels;
    return lut;
}

// A tagged colour LUT: "clut" tag at 20 pointing to the block at 28; the
// block has its channel count at +5 and grids 2 x 1 x 1 at +7..+9, then c
// channel bytes and the node positions; the body starts at 44.
Bytes TaggedLut(std::uint8_t channels)
{
    Bytes lut(44 + 2 * channels, 0);
    lut[0] = 'V';
    lut[1] = 'N';
    lut[14] = '5';
    lut[15] = '5';
    lut[16] = '5';
    std::memcpy(&lut[20], "clut", 4);
    EngWriteLE32(&lut[24], 28);
    std::memcpy(&lut[28], "clut", 4);
    lut[28 + 5] = channels;
    lut[28 + 7] = 2;
    lut[28 + 8] = 1;
    lut[28 + 9] = 1;
    return lut;
}

TEST(PackedChunk, PlanarLutBodyIsPutIntoNodeOrder)
{
    // Planes {a0 a1} {b0 b1} {c0 c1} become nodes {a0 b0 c0} {a1 b1 c1}.
    const std::uint8_t planar[] = {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xC1};
    const std::uint8_t nodes[] = {0xA0, 0xB0, 0xC0, 0xA1, 0xB1, 0xC1};
    Bytes lut = FixedHeaderLut('2', 3);
    std::copy(std::begin(planar), std::end(planar), lut.begin() + 80);
    EXPECT_EQ(EngInterleaveLutPlanes(lut), 0);
    EXPECT_TRUE(std::equal(std::begin(nodes), std::end(nodes), lut.begin() + 80));

    // Packed with the planar signature, the writer stores planes and the
    // reader gives back node order.
    const Bytes chunk = EngPackChunk(lut, true);
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(chunk[7], 0xBA);
    const UnpackResult r = Unpack(chunk);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.data, lut);
}

TEST(PackedChunk, TaggedLutBodyIsPutIntoNodeOrder)
{
    Bytes lut = TaggedLut(2);
    const std::uint8_t planar[] = {1, 2, 3, 4};
    const std::uint8_t nodes[] = {1, 3, 2, 4};
    std::copy(std::begin(planar), std::end(planar), lut.begin() + 44);
    EXPECT_EQ(EngInterleaveLutPlanes(lut), 0);
    EXPECT_TRUE(std::equal(std::begin(nodes), std::end(nodes), lut.begin() + 44));

    Bytes badOffset = TaggedLut(2);
    EngWriteLE32(&badOffset[24], 1000);
    EXPECT_EQ(EngInterleaveLutPlanes(badOffset), -300);
    Bytes badBlock = TaggedLut(2);
    badBlock[28] = 'x';
    EXPECT_EQ(EngInterleaveLutPlanes(badBlock), -300);
}

TEST(PackedChunk, BadPlanarLutsAnswer300)
{
    Bytes notVn = FixedHeaderLut('1', 3);
    notVn[1] = 'X';
    Bytes badFormat = FixedHeaderLut('4', 3);
    Bytes noChannels = FixedHeaderLut('1', 0);
    Bytes tooLarge = FixedHeaderLut('1', 3);
    tooLarge[72] = 200;
    Bytes bodyPastEnd = FixedHeaderLut('1', 3);
    bodyPastEnd.resize(bodyPastEnd.size() - 1);
    Bytes shortFixed = FixedHeaderLut('1', 3);
    shortFixed.resize(60);
    Bytes taggedNoClut(40, 0);
    taggedNoClut[0] = 'V', taggedNoClut[1] = 'N', taggedNoClut[15] = '5', taggedNoClut[16] = '5';
    struct Case {
        const char* name;
        Bytes lut;
    } cases[] = {
        {"not VN", notVn},
        {"format byte 4", badFormat},
        {"channel count 0", noChannels},
        {"grid larger than the image", tooLarge},
        {"body ends past the image", bodyPastEnd},
        {"header cut short", shortFixed},
        {"tagged without clut", taggedNoClut},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EngInterleaveLutPlanes(c.lut), -300);
    }
    EXPECT_EQ(EngInterleaveLutPlanes(std::span<std::uint8_t>()), -300);
    // The same answer comes through the planar chunk path.
    Bytes zeroChannelChunk = EngPackChunk(noChannels);
    zeroChannelChunk[7] = 0xBA;
    EXPECT_EQ(Unpack(zeroChannelChunk).status, -300);
}

TEST(PackedChunk, UnpackerMemoryFailures)
{
    using eng_test_seam::MemoryFaults;
    using eng_test_seam::ScopedMemoryFaults;
    struct Case {
        const char* name;
        MemoryFaults faults;
        int createStatus;
        int unpackStatus;
        int destroyStatus;
    } cases[] = {
        {"unpacker allocation", {.failAllocAt = 1}, 257, 0, 0},
        {"unpacker lock", {.failLockAt = 1}, 258, 0, 0},
        {"output allocation", {.failAllocAt = 2}, 0, 257, 0},
        {"output lock", {.failLockAt = 2}, 0, 258, 0},
        {"output unlock", {.failUnlockAt = 1}, 0, 0, 259},
        {"output release", {.failFreeAt = 1}, 0, 0, 260},
        {"own unlock wins over nothing", {.failUnlockAt = 2}, 0, 0, 259},
        {"own release", {.failFreeAt = 2}, 0, 0, 260},
    };
    const Bytes chunk = EngPackChunk(Text(3000));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedMemoryFaults seam(c.faults);
        ChunkUnpacker* u = nullptr;
        ASSERT_EQ(EngCreateUnpacker(&u), c.createStatus);
        if (c.createStatus != 0) {
            EXPECT_EQ(u, nullptr);
            EXPECT_EQ(c.faults.liveBlocks, 0);
            continue;
        }
        std::span<const std::uint8_t> out;
        EXPECT_EQ(EngUnpackChunk(u, chunk, &out), c.unpackStatus);
        EXPECT_EQ(EngDestroyUnpacker(u), c.destroyStatus);
        // A failed unlock or release leaves exactly that block behind.
        EXPECT_EQ(c.faults.liveBlocks, c.destroyStatus != 0 ? 1 : 0);
    }
}

}  // namespace
