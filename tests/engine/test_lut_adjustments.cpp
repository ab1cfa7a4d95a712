/*
 * Checks what happens to the colour table between reading it and using it: the steps on single
 * cyan, magenta and yellow values, the combined gamma and matrix stage, and their effect on the
 * grid of a finished descriptor. The first two tests call the arithmetic directly; the rest build
 * a small chunk set, run the whole set-up through RunSetUp and look at the status, the grid or the
 * curve record that results. Neutral settings are expected to give the grid back byte for byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "colour_setup_fixtures.h"
#include "engine/engine_status.h"
#include "engine/lut_adjustments.h"

namespace {

using namespace colour_fixtures;
using eng_status::kBadData;

using Cmy = std::array<int32_t, 3>;

TEST(LutAdjustments, PixelStepsOnCyanMagentaYellow)
{
    const int32_t primary[3] = {50, 50, 50}, full[3] = {100, 100, 100}, secondary[3] = {50, 50, 50};
    const int32_t huePlus[3] = {50, 50, 50}, hueMinus[3] = {-50, -50, -50}, hueZero[3] = {0, 0, 0};
    // The primary step takes a share of the gap between the strongest ink and the second: 200 -
    // (200 - 100) / 2 = 150. The secondary step takes a share of the gap between the middle ink
    // and the weakest from both stronger inks: 50 % of 100 - 50 is 25, giving 75 and 175. Hue
    // moves that same 25, but on one ink, chosen by the sign. A gap of 0 changes nothing.
    const struct {
        const char* what;
        void (*step)(const int32_t*, int32_t*);
        const int32_t* values;
        Cmy in, out;
    } cases[] = {
        {"primary: cyan strongest", CcReducePrimary, primary, {200, 100, 50}, {150, 100, 50}},
        {"primary: yellow strongest", CcReducePrimary, primary, {10, 20, 100}, {10, 20, 60}},
        {"primary 100 brings it down to the second", CcReducePrimary, full, {200, 120, 50}, {120, 120, 50}},
        {"primary: a tie changes nothing", CcReducePrimary, primary, {200, 200, 50}, {200, 200, 50}},
        {"secondary: cyan weakest", CcReduceSecondary, secondary, {50, 100, 200}, {50, 75, 175}},
        {"secondary: never below 0", CcReduceSecondary, full, {0, 10, 200}, {0, 0, 190}},
        {"hue +50, cyan weakest: magenta loses", CcShiftHue, huePlus, {50, 100, 200}, {50, 75, 200}},
        {"hue -50, cyan weakest: yellow takes the negative step", CcShiftHue, hueMinus, {50, 100, 200}, {50, 100, 175}},
        {"hue +50, yellow weakest: cyan loses", CcShiftHue, huePlus, {100, 200, 50}, {75, 200, 50}},
        {"hue 0 leaves every colour", CcShiftHue, hueZero, {50, 100, 200}, {50, 100, 200}},
        {"grey: saturation ties", CcReducePrimary, full, {80, 80, 80}, {80, 80, 80}},
        {"grey: secondary ties", CcReduceSecondary, full, {80, 80, 80}, {80, 80, 80}},
        {"grey: hue ties", CcShiftHue, huePlus, {80, 80, 80}, {80, 80, 80}},
    };
    for (const auto& c : cases) {
        Cmy v = c.in;
        c.step(c.values, v.data());
        EXPECT_EQ(v, c.out) << c.what;
    }
    // The grey remap takes a neutral colour fully to its remapped level.
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i / 2);
    Cmy grey{80, 80, 80};
    CcRemapGrey(remap, grey.data());
    EXPECT_EQ(grey, (Cmy{40, 40, 40}));
    Cmy colour{0, 100, 50};  // n = 0: unchanged
    CcRemapGrey(remap, colour.data());
    EXPECT_EQ(colour, (Cmy{0, 100, 50}));
}

TEST(LutAdjustments, WorkMatrixRowsSumTo4096)
{
    // A = 16384 x identity, so the product is B itself.
    const int32_t a[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    // The excess of a row over 4096 is shared out in rounded thirds. Row 1 exceeds by 1, whose
    // third rounds to 0, so it stays at 4097; row 2 exceeds by 3 and loses 1 per entry; row 3
    // falls short by 6 and gains 2 per entry.
    const int32_t b[9] = {4097, 0, 0, 0, 4099, 0, 0, 0, 4090};
    int64_t p[9];
    CcBuildWorkMatrix(a, b, p);
    EXPECT_EQ((std::array<int64_t, 3>{p[0], p[1], p[2]}), (std::array<int64_t, 3>{4097, 0, 0}));
    EXPECT_EQ((std::array<int64_t, 3>{p[3], p[4], p[5]}), (std::array<int64_t, 3>{-1, 4098, -1}));
    EXPECT_EQ((std::array<int64_t, 3>{p[6], p[7], p[8]}), (std::array<int64_t, 3>{2, 2, 4092}));
    // Entries at their limits: three products of 32767 x 32767 pass 32 bits.
    const int32_t big[9] = {32767, 32767, 32767, 0, 0, 0, 0, 0, 0};
    const int32_t col[9] = {32767, 0, 0, 32767, 0, 0, 32767, 0, 0};
    CcBuildWorkMatrix(big, col, p);
    // The shift leaves 196596; the row's excess of 192500 then takes 64167 off, so p[0] is 132429.
    const int64_t entry = (3 * int64_t{32767} * 32767) >> 14;
    EXPECT_EQ(p[0], entry - (entry - 4096 + 1) / 3);
    GammaMatrixTables t;
    EXPECT_EQ(CcBuildGammaTables(100, 0, t), kBadData);
    EXPECT_EQ(CcBuildGammaTables(0, 100, t), kBadData);
}

// Chunk 0 is the print mode table, whose row names LUT 120, the id under which the table itself is
// stored.
DataSet WithLut(const TaggedLutSpec& lut, int32_t version = 510)
{
    return {{0, Text(CcWritePrintModeTable(Modes(120, 950, version)))}, {120, CcWriteLutTagged(lut)}};
}

TEST(LutAdjustments, NeutralAdjustmentsLeaveTheGrid)
{
    const std::vector<uint8_t> nodes = RgbGrid().nodes;
    for (int32_t colourMode : {4, 2}) {
        for (int32_t version : {510, 400}) {
            Params p;
            p.cp.colorMode = colourMode;
            Session s;
            RunSetUp(s, p, WithLut(RgbLut(150), version));
            ASSERT_EQ(s.status, 0) << colourMode << " " << version;
            const TableDescriptor& d = s.d();
            // The size is asserted first, because the comparison reads nodes.size() bytes from
            // d.lut.
            ASSERT_EQ(TdLutBytes(d), nodes.size());
            EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), d.lut))
                << "colour mode " << colourMode << " version " << version;
        }
    }
}

TEST(LutAdjustments, GammaMatrixStageOfIdentityIsNeutral)
{
    // cspc = 4096 x identity, the clut-gama matrix 16384 x identity, both
    // gammas 100: every level comes back as it went in.
    TaggedLutSpec lut = RgbLut(100);
    lut.cspc = std::array<int16_t, 9>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    PrintModeTableSpec modes = Modes(120, 950);
    modes.rows[0].clutIds[2] = 130;
    for (uint8_t clutGamma : {uint8_t{100}, uint8_t{0}}) {
        // 16384 stands for 1, so the product with cspc is (16384 x 4096) >> 14 = 4096 on the
        // diagonal and the rows need no correction.
        const std::array<int16_t, 9> unit{16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
        const DataSet data = {{0, Text(CcWritePrintModeTable(modes))},
                              {130, CcWriteClutGamaChunk(unit, clutGamma)},
                              {120, CcWriteLutTagged(lut)}};
        Params p;
        static const int32_t gamma100 = 100;
        p.Option(eng_option::kSourceGamma, &gamma100);
        Session s;
        RunSetUp(s, p, data);
        if (clutGamma == 0) {
            EXPECT_EQ(s.status, kBadData) << "a clut gamma of 0 has no inverse";
            continue;
        }
        ASSERT_EQ(s.status, 0);
        const std::vector<uint8_t> nodes = RgbGrid().nodes;
        EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), s.d().lut));
    }
}

TEST(LutAdjustments, ImageAdjustmentSparesTheCorners)
{
    const std::vector<uint8_t> nodes = RgbGrid().nodes;
    Params p;
    p.cp.brightness = 50;
    Session s;
    RunSetUp(s, p, WithLut(RgbLut(150)));
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = s.d();
    const size_t last = nodes.size() - 4;
    EXPECT_TRUE(std::equal(nodes.begin(), nodes.begin() + 4, d.lut)) << "black corner";
    EXPECT_TRUE(std::equal(nodes.begin() + static_cast<long>(last), nodes.end(), d.lut + last)) << "white corner";
    // The grey node in the middle is lighter: brightness +50 takes 128 to
    // about 219, so less black.
    const size_t middle = (9 + 3 + 1) * 4;
    // Node (1, 1, 1) of a 3 x 3 x 3 grid is number 13, and byte 3 of its four is black.
    EXPECT_LT(d.lut[middle + 3], nodes[middle + 3]);
}

TEST(LutAdjustments, CurveRecordFollowsOrIsDropped)
{
    TaggedLutSpec lut = RgbLut(150);
    CurveRecordSpec egry;
    egry.channels = 1;
    egry.nodeLevels = {0, 128, 255};
    egry.values = {0, 2040, 4080};
    egry.gamma = 150;
    lut.egry = egry;
    lut.encd = std::array<uint8_t, 4>{255, 0, 0, 0};  // values on the 4080 scale
    // Colour mode 4 is expected to drop the record and colour mode 2 to keep it; brightness then
    // decides whether the middle node moves.
    const struct {
        int32_t colourMode, brightness;
        bool kept;
    } cases[] = {{4, 0, false}, {2, 0, true}, {2, 50, true}};
    for (const auto& c : cases) {
        Params p;
        p.cp.colorMode = c.colourMode;
        p.cp.brightness = c.brightness;
        Session s;
        RunSetUp(s, p, WithLut(lut));
        ASSERT_EQ(s.status, 0) << c.colourMode;
        const CurveRecord* r = s.d().curveRecord;
        ASSERT_EQ(r != nullptr, c.kept) << "colour mode " << c.colourMode;
        if (!r) continue;
        // Both ends stay fixed even at brightness 50, where the middle node moves.
        EXPECT_EQ(r->values[0], 0);
        EXPECT_EQ(r->values[2], 4080);
        if (c.brightness == 0) {
            EXPECT_EQ(r->values[1], 2040) << "neutral settings keep the curve";
        } else {
            // The middle node re-sampled at the brightened level (about
            // 215 after smoothing): between 2040 and 4080.
            EXPECT_GT(r->values[1], 3000);
            // Level 215 lies 87 / 127 of the way from node 128 to node 255, so the value is near
            // 2040 + 1397 = 3437.
            EXPECT_LT(r->values[1], 4080);
        }
    }
}

TEST(LutAdjustments, ModernTableWithoutGammaIsRefused)
{
    TaggedLutSpec lut = RgbLut(150);
    // WithLut defaults to version 510; at that version this three-input table needs its gama
    // entry.
    lut.gama.reset();
    Params p;
    Session s;
    RunSetUp(s, p, WithLut(lut));
    EXPECT_EQ(s.status, kBadData);
}

}  // namespace
