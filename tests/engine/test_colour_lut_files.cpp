/*
 * Checks the readers that turn colour LUT chunks, in the fixed and the tagged layout, into the
 * state of a LUT colour engine. A test fills in a spec, has the project's writer turn it into
 * bytes, feeds these to a reader and compares the engine and its table descriptor with the spec.
 * Grids carry node bytes computed from their index, so a misplaced node or channel shows up.
 * Malformed and shortened chunks have to come back as kBadData. Settings such as pixel layout, ink
 * set and colour mode are fixed when the engine is created, before the read, because they decide
 * which blocks are used and whether the black-only axis is rewritten.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"

namespace {

// An engine to read into, disposed at the end of the test.
struct Engine {
    LutColorEngine* e = nullptr;
    // The defaults stand for colour input on a colour ink set. Pixel layout 0 gives grey input,
    // ink set 0 the grey ink set, and colour mode 2 makes the tagged reader ask for "cgry".
    explicit Engine(int pixelLayout = 3, int inkSet = 1, int colourMode = 4)
    {
        ColorParams cp{};
        cp.colorMode = colourMode;
        EngineParams ep{};
        ep.halftoneType = 1;
        ep.pixelLayout = pixelLayout;
        ep.inkSetType = inkSet;
        int32_t first = -1;
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor. A failed creation is recorded and the test runs on.
        EXPECT_EQ(CcLutCreate(&cp, &ep, 0, &first, &e), 0);
    }
    // Disposal is checked here for every engine, including one whose reader has just refused a
    // chunk.
    ~Engine() { EXPECT_EQ(CcLutDispose(e), 0); }
    TableDescriptor& d() { return *e->descriptor; }
};

// Spreads n positions over 0 to 255 with integer division, so Axis(3) is 0, 127, 255 and Axis(4)
// is 0, 85, 170, 255. The ends are exact, as the readers want a last position of 255. n must be at
// least 2, since n = 1 would divide by zero.
std::vector<uint8_t> Axis(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i) p.push_back(static_cast<uint8_t>(i * 255 / (n - 1)));
    return p;
}

// A grid whose node bytes tell their own index and channel.
LutGridSpec Grid(int inputs, int n, int channels, int n4 = 0)
{
    LutGridSpec g;
    g.inputs = inputs;
    g.channels = channels;
    for (int a = 0; a < 3; ++a) g.positions[a] = Axis(n);
    // The three colour axes share one length, so 3 inputs of 3 positions give 27 nodes. A fourth
    // input has its own length n4 and multiplies that count.
    size_t nodes = static_cast<size_t>(n) * n * n;
    if (inputs == 4) {
        g.positions[3] = Axis(n4);
        nodes *= static_cast<size_t>(n4);
    }
    // The byte wraps at 256: node 1, channel 2 holds 7 + 6 + 1 = 14, while node 124, channel 2
    // holds 875 mod 256 = 107.
    for (size_t i = 0; i < nodes; ++i)
        for (int c = 0; c < channels; ++c) g.nodes.push_back(static_cast<uint8_t>(i * 7 + c * 3 + 1));
    g.channelIds = {1, 2, 3, 0};
    return g;
}

TEST(ColourLutFiles, FixedHeaderFields)
{
    FixedLutSpec layout;
    layout.format = '2';
    layout.grid = Grid(3, 3, 4);
    layout.grid.kind = 2;
    layout.primarySaturation[0] = 11;
    layout.hueShift[2] = -5;
    layout.adjustBias = -3;
    layout.secondarySaturation[1] = 7;
    layout.percentAt0 = 300;   // big-endian 01 2C
    layout.percentAt255 = -2;  // big-endian FF FE
    layout.headerWords[0] = 0x1234;
    layout.headerWords[3] = -300;
    layout.extraBlock = {8, 0, 0, 0, 1, 0, 0x21, 0x03};
    const auto chunk = CcWriteLutFixed(layout);
    // The raw bytes are checked before the read, because a writer and a reader that swapped bytes
    // in the same way would still agree with each other.
    EXPECT_EQ(chunk[48], 0x01);
    EXPECT_EQ(chunk[49], 0x2C);
    Engine eng;
    ASSERT_EQ(CcReadLutFixed(*eng.e, chunk), 0);
    TableDescriptor& d = eng.d();
    EXPECT_EQ(d.lutKind, 1u);  // kind 2 is stored as 1
    EXPECT_EQ(d.outputChannels, 4u);
    EXPECT_EQ(d.densityPercentAt0, 300);
    EXPECT_EQ(d.densityPercentAt255, -2);
    EXPECT_EQ(d.headerWords[0], 0x1234);
    EXPECT_EQ(d.headerWords[3], -300);
    EXPECT_EQ(d.gridSize[3], 1u);
    // The middle position of Axis(3) is 255 / 2 rounded down.
    EXPECT_EQ(d.nodePositions[2][1], 127);
    EXPECT_EQ(eng.e->primarySaturation[0], 11);
    EXPECT_EQ(eng.e->hueShift[2], -5);
    EXPECT_EQ(eng.e->adjustBias, -3);
    EXPECT_EQ(eng.e->secondarySaturation[1], 7);
    EXPECT_EQ(eng.e->blackChannel, 3);  // the last channel
    EXPECT_EQ(d.kindOverride, -1);
    EXPECT_EQ(d.curveRecord, nullptr);  // fixed formats carry none
    ASSERT_NE(d.screenIdRecord, nullptr);
    ASSERT_EQ(d.screenIdSize, 8u);
    EXPECT_EQ(d.screenIdRecord[6], 0x21);
    ASSERT_EQ(TdLutBytes(d), layout.grid.nodes.size());
    EXPECT_TRUE(std::equal(layout.grid.nodes.begin(), layout.grid.nodes.end(), d.lut));
    EXPECT_EQ(d.compositeGrey, 1u);  // colour input
}

TEST(ColourLutFiles, FourInputFixedTable)
{
    FixedLutSpec layout;
    layout.format = kLutFormatFourInput;
    layout.grid = Grid(4, 3, 5, 4);
    layout.grid.kind = 4;  // black in channel 5 needs six channels
    Engine eng(4);
    // The refusal and the good read below use the same engine, so a refused chunk must not keep it
    // from taking a valid one.
    EXPECT_EQ(CcReadLutFixed(*eng.e, CcWriteLutFixed(layout)), eng_status::kBadData);
    layout.grid = Grid(4, 3, 6, 4);
    // Uneven positions on the fourth axis show that it is read from the chunk and not computed
    // from its length.
    layout.grid.positions[3] = {0, 40, 90, 255};
    layout.grid.kind = 4;
    ASSERT_EQ(CcReadLutFixed(*eng.e, CcWriteLutFixed(layout)), 0);
    EXPECT_EQ(eng.d().outputChannels, 6u);  // from byte 76
    EXPECT_EQ(eng.d().gridSize[3], 4u);     // from byte 75
    EXPECT_EQ(eng.d().nodePositions[3][1], 40);
    EXPECT_EQ(eng.d().nodePositions[3][2], 90);
    EXPECT_EQ(eng.e->blackChannel, 5);
    EXPECT_EQ(TdLutBytes(eng.d()), size_t{3 * 3 * 3 * 4 * 6});
}

TEST(ColourLutFiles, FixedBlackOnlyGreyAxis)
{
    // Grey input: the diagonal keeps only black, from the mono data; kind 3
    // with a colour ink set divides it by the ink-limit curve.
    FixedLutSpec layout;
    layout.format = '1';
    layout.grid = Grid(3, 3, 4);
    layout.grid.kind = 3;
    layout.percentAt0 = 120;
    layout.percentAt255 = 100;
    layout.mono = {0, 128, 255};
    Engine eng(0, 1);
    ASSERT_EQ(CcReadLutFixed(*eng.e, CcWriteLutFixed(layout)), 0);
    TableDescriptor& d = eng.d();
    EXPECT_EQ(d.compositeGrey, 0u);
    // v = 128: P = (25500 + (127^2 x 20 + 1) / 255) / 100 = 267,
    // v' = (255 x 128 + 133) / 267 = 122; v = 0 stays 0, 255 stays 255.
    const uint8_t expected[3] = {0, 122, 255};
    for (int m = 0; m < 3; ++m) {
        // A node's index is (first x 3 + second) x 3 + third, so the diagonal lies at nodes 0, 13
        // and 26, four bytes each.
        const uint8_t* node = d.lut + static_cast<size_t>((m * 3 + m) * 3 + m) * 4;
        EXPECT_EQ(node[0], 0) << m;
        EXPECT_EQ(node[2], 0) << m;
        EXPECT_EQ(node[3], expected[m]) << m;
    }
    // Off the diagonal the grid is as written.
    EXPECT_EQ(d.lut[4 * 1 + 2], layout.grid.nodes[4 * 1 + 2]);
}

TEST(ColourLutFiles, TaggedBlocks)
{
    TaggedLutSpec layout;
    layout.clut = Grid(3, 4, 4);
    layout.clut->channelIds = {1, 0, 3, 0};  // the last id 0 carries black
    // The values within each block differ from one another, so an entry stored in the wrong place
    // fails its check below.
    layout.dncn = std::array<uint8_t, 4>{4, 5, 6, 9};
    layout.hucn = std::array<int8_t, 3>{-1, 2, -3};
    layout.chcn = int8_t{-7};
    layout.cdbg = std::array<int16_t, 2>{140, 110};
    layout.mdbg = std::array<int16_t, 2>{90, 80};
    layout.encd = std::array<uint8_t, 4>{3, 5, 1, 7};
    layout.cspc = std::array<int16_t, 9>{1, -2, 3, 4, 5, 6, 7, 8, -9};
    layout.gama = int16_t{180};
    // One byte per channel for each step of the grid's diagonal: 4 positions x 4 channels = 16.
    layout.cgry = std::vector<uint8_t>(16, 9);
    CurveRecordSpec egry;
    egry.channels = 4;
    egry.nodeLevels = {0, 100, 255};
    for (int i = 0; i < 12; ++i) egry.values.push_back(static_cast<uint16_t>(1000 + i));
    layout.egry = egry;
    const auto chunk = CcWriteLutTagged(layout);
    for (int inkSet : {1, 0}) {
        Engine eng(3, inkSet);
        // Set before the read, because the reader passes both values on to the descriptor, where
        // they are checked below.
        eng.e->interiorId = 801;
        eng.e->rowVariant = 2;
        ASSERT_EQ(CcReadLutTagged(*eng.e, chunk), 0) << inkSet;
        TableDescriptor& d = eng.d();
        // "cdbg" serves colour ink sets, "mdbg" the grey one.
        EXPECT_EQ(d.densityPercentAt0, inkSet ? 140 : 90);
        EXPECT_EQ(d.densityPercentAt255, inkSet ? 110 : 80);
        EXPECT_EQ(eng.e->blackChannel, 3);
        EXPECT_EQ(d.channelIds[1], 0);
        // Entries beyond the grid's four channels read as 255, which cannot be mistaken for id 0,
        // the black one.
        EXPECT_EQ(d.channelIds[4], 255);
        // The four "encd" bytes 3, 5, 1, 7 go, in order, to the kind override, encoding B, the
        // curve record's flag and encoding A.
        EXPECT_EQ(d.kindOverride, 3);
        EXPECT_EQ(d.encodingB, 5);
        EXPECT_EQ(d.encodingA, 7);
        EXPECT_EQ(eng.e->primarySaturation[2], 6);
        EXPECT_EQ(eng.e->hueShift[0], -1);
        EXPECT_EQ(eng.e->adjustBias, -7);
        EXPECT_EQ(eng.e->matrixA[1], -2);
        EXPECT_EQ(eng.e->matrixA[8], -9);
        EXPECT_EQ(eng.e->lutGamma, 180);
        EXPECT_EQ(d.interiorDotTableId, 801);
        EXPECT_EQ(d.rowVariant, 2);
        ASSERT_NE(d.curveRecord, nullptr);
        EXPECT_EQ(d.curveRecord->curveFlag, 1);
        EXPECT_EQ(d.curveRecord->nodeCount, 3u);
        EXPECT_EQ(d.curveRecord->nodeLevels[1], 100);
        // The last of 4 channels x 3 levels = 12 values, so the whole table must have been read.
        EXPECT_EQ(d.curveRecord->values[11], 1011);
        EXPECT_EQ(eng.e->greyRemap[0], 255);  // no "gmcn"
    }
}

TEST(ColourLutFiles, TaggedEdgeCases)
{
    TaggedLutSpec layout;
    layout.clut = Grid(3, 3, 4);
    layout.clut->channelIds = {1, 2, 3, 4};  // no black id
    CurveRecordSpec egry;
    egry.channels = 1;
    egry.nodeLevels = {0, 255};
    egry.values = {0, 4080};
    layout.egry = egry;
    {
        // No channel id 0: the black channel stays as it was (0 for a fresh
        // engine); "egry" without "encd" has curve flag -1.
        Engine eng;
        ASSERT_EQ(CcReadLutTagged(*eng.e, CcWriteLutTagged(layout)), 0);
        EXPECT_EQ(eng.e->blackChannel, 0);
        ASSERT_NE(eng.d().curveRecord, nullptr);
        EXPECT_EQ(eng.d().curveRecord->curveFlag, -1);
    }
    {
        // Colour mode 2 with composite grey needs "cgry".
        Engine eng(3, 1, 2);
        EXPECT_EQ(CcReadLutTagged(*eng.e, CcWriteLutTagged(layout)), eng_status::kBadData);
        // The layout is shared by the steps of this test: the chunk refused above becomes valid
        // once "cgry" is added, with 3 positions x 4 channels = 12 bytes.
        layout.cgry = std::vector<uint8_t>(12, 40);
        layout.gmcn = std::vector<uint8_t>(256, 17);
        Engine again(3, 1, 2);
        ASSERT_EQ(CcReadLutTagged(*again.e, CcWriteLutTagged(layout)), 0);
        EXPECT_EQ(again.e->greyData[11], 40);
        EXPECT_EQ(again.e->greyRemap[0], 17);
    }
    {
        // Without "clut" the grid is empty.
        TaggedLutSpec empty;
        empty.gama = int16_t{100};
        Engine eng;
        ASSERT_EQ(CcReadLutTagged(*eng.e, CcWriteLutTagged(empty)), 0);
        EXPECT_EQ(eng.d().gridSize[0], 0u);
        EXPECT_EQ(TdLutBytes(eng.d()), 0u);
    }
}

TEST(ColourLutFiles, AuxiliaryChunks)
{
    Engine eng;
    const std::array<int16_t, 9> m{16384, -2, 3, 4, 16384, 6, -7, 8, 16384};
    const auto gama = CcWriteClutGamaChunk(m, 120);
    ASSERT_EQ(CcReadClutGamaChunk(*eng.e, gama), 0);
    EXPECT_EQ(eng.e->clutGamma, 120);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(eng.e->matrixB[i], m[i]) << i;
    // The nine values sit 2 bytes apart from block byte 4.
    const size_t block = EngReadLE32(gama.data() + 28);
    EXPECT_EQ(static_cast<int16_t>(EngReadLE16(gama.data() + block + 4 + 2 * 6)), -7);

    // Each reader insists on its own block: the gamma reader refuses a chunk with only "clut", and
    // the grid reader one with only "gama".
    const auto onlyClut = CcWriteTaggedChunk({{"clut", std::vector<uint8_t>(18, 0)}});
    EXPECT_EQ(CcReadClutGamaChunk(*eng.e, onlyClut), eng_status::kBadData);
    EXPECT_EQ(CcReadClutChunk(*eng.e, CcWriteTaggedChunk({{"gama", {100, 0}}}), *eng.e->clutA), eng_status::kBadData);

    LutGridSpec g = Grid(3, 5, 3);
    // Only the second axis changes, and it keeps five positions: the axes must be equally long but
    // may be spaced differently.
    g.positions[1] = {0, 20, 60, 200, 255};
    ASSERT_EQ(CcReadClutChunk(*eng.e, CcWriteClutChunk(g), *eng.e->clutA), 0);
    const ClutRecord& r = *eng.e->clutA;
    EXPECT_EQ(r.outputChannels, 3);
    EXPECT_EQ(r.gridSize[2], 5);
    EXPECT_EQ(r.nodePositions[1][2], 60);
    // Node 124 is the last of 5 x 5 x 5, and channel 2 its last byte.
    EXPECT_EQ(r.nodes[3 * 124 + 2], g.nodes[3 * 124 + 2]);
}

TEST(ColourLutFiles, MalformedChunksAreRefused)
{
    // The writers put down what the spec says without refusing it, so bad grids can be built by
    // editing a valid spec.
    auto fixed = [](auto edit) {
        FixedLutSpec s;
        s.grid = Grid(3, 3, 4);
        edit(s);
        return CcWriteLutFixed(s);
    };
    auto tagged = [](auto edit) {
        TaggedLutSpec s;
        s.clut = Grid(3, 3, 4);
        edit(s);
        return CcWriteLutTagged(s);
    };
    std::vector<uint8_t> hugeCount = tagged([](auto&) {});
    // Byte 20 belongs to the block count, which now claims more blocks than the chunk holds.
    hugeCount[20] = 0xFF;
    std::vector<uint8_t> blockPastEnd = tagged([](auto&) {});
    // This is the third byte of the first block's little-endian offset, so the offset becomes at
    // least 127 x 65536 = 8323072.
    blockPastEnd[28 + 2] = 0x7F;
    std::vector<uint8_t> extraPastEnd = fixed([](auto& s) { s.extraBlock = {1, 2, 3, 4}; });
    extraPastEnd[20] = 200;
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
        bool isTagged;
    } cases[] = {
        {"positions not rising", fixed([](auto& s) {
             // Equal neighbours count as not rising.
             s.grid.positions[1] = {0, 200, 200};
         }),
         false},
        {"last position below 255", fixed([](auto& s) {
             s.grid.positions[0] = {0, 100, 254};
         }),
         false},
        {"unequal axes", fixed([](auto& s) {
             s.grid = Grid(3, 3, 4);
             s.grid.positions[2] = Axis(4);
         }),
         false},
        {"17 channels", fixed([](auto& s) { s.grid = Grid(3, 2, 17); }), false},
        {"65 nodes", fixed([](auto& s) { s.grid = Grid(3, 65, 1); }), false},
        {"one node", fixed([](auto& s) { s.grid.positions[0] = s.grid.positions[1] = s.grid.positions[2] = {0}; }),
         false},
        {"extra block past the end", extraPastEnd, false},
        {"tagged positions not rising", tagged([](auto& s) {
             s.clut->positions[0] = {0, 0, 255};
         }),
         true},
        {"tagged 0 channels", tagged([](auto& s) {
             s.clut->channels = 0;
             s.clut->nodes.clear();
         }),
         true},
        {"block count past the end", hugeCount, true},
        {"block offset past the end", blockPastEnd, true},
        {"egry values past the end", tagged([](auto& s) {
             CurveRecordSpec r;
             // Two channels at two levels need four values, but only three are written.
             r.channels = 2;
             r.nodeLevels = {0, 255};
             r.values = {1, 2, 3};
             s.egry = r;
         }),
         true},
    };
    for (const auto& c : cases) {
        // A new engine for each case, so that nothing left by one refusal can decide the next.
        Engine eng;
        const int status = c.isTagged ? CcReadLutTagged(*eng.e, c.chunk) : CcReadLutFixed(*eng.e, c.chunk);
        EXPECT_EQ(status, eng_status::kBadData) << c.name << " " << c.chunk.size();
    }
    // Every cut of a valid chunk is refused without reading past it.
    for (const auto& full : {fixed([](auto&) {}), tagged([](auto& s) { s.mlut = std::vector<uint8_t>(3, 1); })}) {
        // Tries lengths 0, 7, 14 and so on, stopping short of the full chunk, which would be
        // valid.
        for (size_t cut = 0; cut + 1 < full.size(); cut += 7) {
            // The cut gets a buffer of its own, so a reader that runs on does not find the rest of
            // the valid chunk there. The one spare byte stays outside the span.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[cut + 1]);
            std::copy(full.begin(), full.begin() + static_cast<long>(cut), copy.get());
            Engine eng(0);
            const std::span<const uint8_t> chunk(copy.get(), cut);
            // Byte 15 is the format character, '5' for tagged chunks. It is taken from the full
            // chunk because the shortest cuts end before it.
            const int status = full[15] == '5' ? CcReadLutTagged(*eng.e, chunk) : CcReadLutFixed(*eng.e, chunk);
            EXPECT_EQ(status, eng_status::kBadData) << "cut " << cut << " of " << full.size();
        }
    }
}

}  // namespace

namespace {

TEST(ColourLutFiles, FourInputBlackOnlyAxes)
{
    // Grey input on four-input tables: the black axis (C = M = Y = 0) keeps
    // black alone. Tagged tables of four channels take the "mlut" values;
    // fixed tables send the last channel through the inverse ink-limit
    // curve, which with 100 % limits is the identity.
    TaggedLutSpec tagged;
    tagged.clut = Grid(4, 3, 4, 3);
    tagged.clut->channelIds = {1, 2, 3, 0};
    tagged.mlut = std::vector<uint8_t>{10, 20, 30};
    Engine eng(0, 0);
    ASSERT_EQ(CcReadLutTagged(*eng.e, CcWriteLutTagged(tagged)), 0);
    const TableDescriptor& d = eng.d();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(d.lut[4 * n + 0], 0) << n;
        // The grid was written with 10, 17, 24 here, so the second and third nodes prove that
        // "mlut" replaced it.
        EXPECT_EQ(d.lut[4 * n + 3], 10 * (n + 1)) << n;
    }
    // The black axis varies fastest: nodes 0 to 2 have C = M = Y = 0, and node 3 is the first with
    // another ink input.
    EXPECT_EQ(d.lut[4 * 3 + 1], tagged.clut->nodes[4 * 3 + 1]);  // the next node is as written

    FixedLutSpec fixed;
    fixed.format = kLutFormatFourInput;
    fixed.grid = Grid(4, 3, 4, 3);
    Engine grey(0, 0);
    ASSERT_EQ(CcReadLutFixed(*grey.e, CcWriteLutFixed(fixed)), 0);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(grey.d().lut[4 * n + 1], 0) << n;
        // Black comes back as written, 10, 17, 24, while channel 1, written as 4, 11, 18, is
        // cleared.
        EXPECT_EQ(grey.d().lut[4 * n + 3], fixed.grid.nodes[4 * n + 3]) << n;
    }
}

}  // namespace
