// Single blocks worked by hand from the band rules: the dot codes and every
// error cell of both rows after one call, with the generator's words chosen.
// The block sits at column 20; cells 2 to 39 start at 0 (plus the incoming
// errors), every other cell holds a guard value that must survive.
#include <vector>

#include "kernel_rig.h"

namespace {

using kerntest::Cell;
using kerntest::Rig;

constexpr int kX = 20;

struct HandCase {
    const char* name;
    HtDiffuse2BitKernel* twoBit;
    HtDiffuse1BitKernel* oneBit;
    int32_t t1, t2, t3;
    std::vector<int16_t> matrix;  // TL, BL, TR, BR
    int32_t threshold;
    uint32_t draw;  // the first word the kernel draws
    std::vector<Cell> incoming[2];
    int codes[4];  // TL, TR, BL, BR
    std::vector<Cell> expected[2];
};

const std::vector<int16_t> kNoLargeDots = {32767, 32767, 32767, 32767};

// Arithmetic of each case (e >> n rounds toward minus infinity):
const HandCase kCases[] = {
    // S = 200, band 1, c = 1, J = 20: e = 200 - 4080 = -3880, e>>3 = -485,
    // e>>4 = -243 to x-5, x+4, x+6 and KB; no wide shares (S > 128, c != 0).
    // Small pass: TR holds code 2, so v = 200 - 4080; the quarter rule with
    // g = -970 to x-1 and, through C0, x.
    {"1x1 band 1, negative error",
     &HtDiffuse2Bit1x1Ink4,
     nullptr,
     50,
     50,
     0,
     kNoLargeDots,
     0,
     0x12345650u,
     {{}, {}},
     {0, 2, 0, 0},
     {{{15, -243}, {17, -485}, {19, -485}, {20, -485}, {21, -485}, {24, -243}, {26, -243}}, {{19, -970}, {20, -970}}}},
    // S = 4000, band 5, T = 1000. Medium: TL -1 (e0), TR 1000 - 1 - 1 = 998
    // (e0>>3 + e0>>2 = -2, where 3e0>>3 = -1), BL 1247 gets code 2 (e2 =
    // -2833), BR 1000 - 1 + 249 - 89 - 709 = 450. x-1 = -709 + 89, x = -798 +
    // 56, x+1 = -620 + 112. Small: TR 1375 gets code 1 (-2705), BL filled
    // (698 - 4080), BR -379.
    {"1x1 band 5, negative incoming error",
     &HtDiffuse2Bit1x1Ink4,
     nullptr,
     1000,
     1000,
     0,
     kNoLargeDots,
     1000,
     0x11111110u,
     {{{kX, -1001}}, {}},
     {0, 1, 2, 0},
     {{{19, -620}, {20, -742}, {21, -508}}, {{19, -740}, {20, -1000}, {21, -835}}}},
    // Full block: every pixel code 2 (the small pass adds nothing to a code
    // 2); the incoming 800 goes on as g = 200 to x-1, x (and x+2, KT).
    {"1x1 full block",
     &HtDiffuse2Bit1x1Ink8,
     nullptr,
     4080,
     4080,
     0,
     kNoLargeDots,
     0,
     0x5u,
     {{{kX, 400}, {kX + 1, 400}}, {}},
     {2, 2, 2, 2},
     {{{19, 200}, {20, 200}}, {}}},
    // S = 4000 > 2688, band 5. BR holds a matrix dot. Medium (r AND 3 = 0):
    // TL -1, TR 999, BL 1123 -> code 2 (-2957), BR filled 758 - 4080 =
    // -3322: u = -416 - 831, C0 = -370 - 740 - 831, C1 = -370 - 1247.
    // Small (r AND 3 = 3): TR 1250 -> code 1 (-2830), BL filled -2934, BR
    // filled -4979: u = -1245; C0 = -367 - 734 - 1245, C1 = -367 - 1245.
    {"1x2 band 5, filled BR",
     &HtDiffuse2Bit1x2Ink4,
     nullptr,
     1000,
     1000,
     100,
     {32767, 32767, 32767, 0},
     1000,
     0x77777300u,
     {{{kX, -1001}}, {}},
     {0, 1, 2, 3},
     {{{19, -740}, {20, -1941}, {21, -1617}}, {{19, -734}, {20, -2346}, {21, -1612}}}},
    // S = 2800, band 4, T = 800. Medium (r AND 2 set): TL 600, TR 500, BL
    // 975 -> code 2 (-3105), even split s1 = s2 = -777 - 389, BR -329; x-1 =
    // 75 - 1166. Small (r AND 2 clear): TR 1050 -> code 1 (-3030), BL filled
    // -3963: s1 = -1982, s2 = -991; BR -1574; x-1 = 87 - 991.
    {"2x1 band 4, BL split",
     &HtDiffuse2Bit2x1Ink4,
     nullptr,
     700,
     700,
     0,
     kNoLargeDots,
     800,
     0x55555520u,
     {{{kX, -100}, {kX + 1, -500}}, {}},
     {0, 1, 2, 0},
     {{{19, -1091}, {20, -472}, {21, -431}}, {{19, -904}, {20, -890}, {21, -693}}}},
    // S = 8000, band 12, T = 1000. Medium: TL 999, TR 2373 -> code 2
    // (-1707), BL 1946 -> code 2 (-2134), BR 1221 -> code 2 (-2859). Small:
    // TL 2000 -> code 1 (-2080), the rest filled: TR -2860, BL -3575, BR
    // -4321.
    {"4x1 band 12",
     &HtDiffuse2Bit4x1Ink4,
     nullptr,
     2000,
     2000,
     0,
     kNoLargeDots,
     1000,
     0x1234u,
     {{{kX, -1001}}, {}},
     {1, 2, 2, 2},
     {{{19, -467}, {20, -959}, {21, -1182}}, {{19, -782}, {20, -1547}, {21, -1863}}}},
    // S = 40, spread A1, c = 1, J = 20: V = -4040; V>>4 = -253, V>>5 =
    // -127, V>>6 = -64, the four far cells ((V>>3) + (V>>5)) >> 2 = -158.
    // Small: TR holds code 2, V = -4040 <= T + J: plain spread, 3, 4 =
    // -758 to KT, x-4, x-2 and x+4, V>>3 = -505 to x.
    {"4x1 spread A1",
     &HtDiffuse2Bit4x1Ink8,
     nullptr,
     10,
     10,
     0,
     kNoLargeDots,
     0,
     0x25u,
     {{}, {}},
     {0, 2, 0, 0},
     {{{3, -127},
       {5, -127},
       {7, -127},
       {9, -158},
       {11, -158},
       {13, -191},
       {15, -191},
       {17, -191},
       {19, -253},
       {20, -253},
       {21, -189},
       {24, -253},
       {26, -253},
       {28, -191},
       {30, -158},
       {32, -158},
       {34, -127},
       {36, -127},
       {38, -127}},
      {{16, -758}, {18, -758}, {20, -505}, {24, -758}}}},
    // S = 2000, band 4, T = 600, split bit set in both passes. Medium: TL
    // 400, TR 300, BL 675 -> code 2 (-3405), u = -852 - 426, BR -691; x-1 =
    // 50 - 1278. Small: TR 750 -> code 1 (-3330), BL filled -4288, u = -1072
    // - 536, BR -1463; x-1 = 62 - 1608.
    {"1x1 band 4, BL split",
     &HtDiffuse2Bit1x1Ink4,
     nullptr,
     500,
     500,
     0,
     kNoLargeDots,
     600,
     0x33333320u,
     {{{kX, -100}, {kX + 1, -400}}, {}},
     {0, 1, 2, 0},
     {{{19, -1228}, {20, -599}, {21, -513}}, {{19, -1546}, {20, -902}, {21, -719}}}},
    // S = 1000, band 3, T = 300. Medium (r AND 1): TL 750 against 300 + 1920
    // stays empty, TR 530 -> code 2 (-3550), BL -358, BR -541. Small (no
    // raise, no filled test): TR 343 -> code 1 on code 2 = 3 (-3737), BL
    // -592, BR -771.
    {"1x2 band 3, raised TL",
     &HtDiffuse2Bit1x2Ink4,
     nullptr,
     250,
     250,
     0,
     kNoLargeDots,
     300,
     0x44444410u,
     {{{kX, 500}}, {}},
     {0, 3, 0, 0},
     {{{19, -90}, {20, -158}, {21, -226}}, {{19, -148}, {20, -245}, {21, -341}}}},
    // S = 720, band 2, T = 100. Medium: TL 180 -> code 2 (-3900), TR -1283,
    // BL -1116, BR -1944; x-4 += BL>>3, x-2 = BL>>3, x-1 = x+3 = BR>>3.
    // Small: TL holds code 2, V = 720 - 4080 <= T: plain spread, 2, 3 = -1455
    // to x-1, 3 = -420 to x.
    {"2x1 band 2",
     &HtDiffuse2Bit2x1Ink4,
     nullptr,
     180,
     180,
     0,
     kNoLargeDots,
     100,
     0x12345600u,
     {{}, {}},
     {2, 0, 0, 0},
     {{{16, -140}, {18, -140}, {19, -243}, {20, -243}, {21, -522}, {23, -243}}, {{19, -1260}, {20, -420}}}},
    // S = 200, band 1, c = 0, J = 0: the four-ink kernel takes form 2 (one
    // range down), D = -3880, q = -243 everywhere.
    {"2x1 band 1, pick 0 (four inks)",
     &HtDiffuse2Bit2x1Ink4,
     nullptr,
     50,
     50,
     0,
     kNoLargeDots,
     0,
     0x00000100u,
     {{}, {}},
     {2, 0, 0, 0},
     {{{9, -243},
       {11, -243},
       {13, -243},
       {15, -243},
       {17, -243},
       {19, -243},
       {20, -243},
       {21, -243},
       {24, -243},
       {26, -243},
       {28, -243},
       {30, -243},
       {32, -243}},
      {{19, -1455}, {20, -485}}}},
    // The same block in the eight-ink kernel keeps form 3: h = -485 to x-5,
    // x-1, x+4.
    {"2x1 band 1, pick 0 (eight inks)",
     &HtDiffuse2Bit2x1Ink8,
     nullptr,
     50,
     50,
     0,
     kNoLargeDots,
     0,
     0x10u,
     {{}, {}},
     {2, 0, 0, 0},
     {{{13, -243}, {15, -485}, {17, -243}, {19, -485}, {20, -243}, {21, -243}, {24, -485}, {26, -243}, {28, -243}},
      {{19, -1455}, {20, -485}}}},
    // S = 12000, band 13, T = 2000, r AND 2 set: BL (set) sends 2, 3 to BR
    // and x-1. Both passes alike (the small pass counts TL, TR, BL filled):
    // TL -1080, TR -1620, BL -1755, BR 1868.
    {"4x1 band 13, BL direction",
     &HtDiffuse2Bit4x1Ink4,
     nullptr,
     3000,
     3000,
     0,
     kNoLargeDots,
     2000,
     0x1232u,
     {{}, {}},
     {2, 2, 2, 0},
     {{{19, -659}, {20, 247}, {21, 13}}, {{19, -659}, {20, 247}, {21, 13}}}},
    // S = 600, spread A7 (63/64 of V = -3480 as written), c = 3. Small: BR
    // holds code 2, V = -3480: plain spread, 3, 4 = -653.
    {"4x1 spread A7",
     &HtDiffuse2Bit4x1Ink4,
     nullptr,
     150,
     150,
     0,
     kNoLargeDots,
     0,
     0x103u,
     {{}, {}},
     {0, 0, 0, 2},
     {{{15, -109}, {17, -218}, {19, -327}, {20, -273}, {21, -273}, {24, -544}, {26, -435}, {28, -218}},
      {{16, -653}, {18, -653}, {20, -435}, {24, -653}}}},
    // One-bit, S = 400, sub-band 1d, c = 2, J = 24: V = -3680, s4 = -230,
    // s3 = -460, s1 = -1840.
    {"1-bit band 1d",
     nullptr,
     &HtDiffuse1Bit2x1Ink8,
     0,
     0,
     100,
     kNoLargeDots,
     0,
     0x16u,
     {{}, {}},
     {0, 0, 1, 0},
     {{}, {{15, -230}, {17, -460}, {19, -460}, {20, -460}, {24, -1840}}}},
    // S = 600, band 2 (above 576), c = 2, J = 8: e = -3480 to x-3 e>>4,
    // x-1 e>>3, x e>>4 + e>>2 = -1088, x+2 and x+4 e>>3, KT e>>2. Small: BL
    // holds code 2, v = -3480: quarter rule g = -870.
    {"1x1 band 2",
     &HtDiffuse2Bit1x1Ink4,
     nullptr,
     150,
     150,
     0,
     kNoLargeDots,
     0,
     0x00000120u,
     {{}, {}},
     {0, 0, 2, 0},
     {{{17, -218}, {19, -435}, {20, -1088}, {24, -435}}, {{19, -870}, {20, -870}}}},
    // S = 240, band 1, c = 3 then c = 1: V = -3840, s3 = -480 to x-3, x-1,
    // x+4 and the pending cells; the small pass places its dot without a
    // discount.
    {"1x2 band 1",
     &HtDiffuse2Bit1x2Ink8,
     nullptr,
     60,
     60,
     0,
     kNoLargeDots,
     0,
     0x00000130u,
     {{}, {}},
     {0, 1, 0, 2},
     {{{17, -480}, {19, -480}, {20, -480}, {21, -480}, {24, -480}},
      {{17, -480}, {19, -480}, {20, -480}, {21, -480}, {24, -480}}}},
    // S = 8000, band 6, T = 1500. Medium: TL 999, TR 2373 -> code 2 (-1707),
    // BL 1946 -> code 2 (-2134), BR 1221. Small: TL 2000 -> code 1 (-2080),
    // TR filled -2860, BL filled -3575, BR -241.
    {"1x2 band 6",
     &HtDiffuse2Bit1x2Ink4,
     nullptr,
     2000,
     2000,
     0,
     kNoLargeDots,
     1500,
     0x99999990u,
     {{{kX, -1001}}, {}},
     {1, 2, 2, 0},
     {{{19, -467}, {20, -449}, {21, -162}}, {{19, -782}, {20, -1037}, {21, -843}}}},
    // The 2:1 bands 5 and 6 have the same values and shares as the 1:2 band
    // 6, so the same block gives the same cells.
    {"2x1 band 6",
     &HtDiffuse2Bit2x1Ink8,
     nullptr,
     2000,
     2000,
     0,
     kNoLargeDots,
     1500,
     0x99999990u,
     {{{kX, -1001}}, {}},
     {1, 2, 2, 0},
     {{{19, -467}, {20, -449}, {21, -162}}, {{19, -782}, {20, -1037}, {21, -843}}}},
    // S = 1000, band 8, T = 300. Medium: TL 450 -> code 2 (-3630), TR
    // -1099, BL -479, BR -1818; x-2 -114, x-1 -60 - 114, x -60 - 228, x+1
    // -228, x+3 -227 - 69 - 90 - 114, x+4 -138 - 114. Small: TL filled
    // (-3830), TR -1068, BL -496, BR -1907.
    {"4x1 band 8",
     &HtDiffuse2Bit4x1Ink4,
     nullptr,
     250,
     250,
     0,
     kNoLargeDots,
     300,
     0x5555u,
     {{{kX, 200}, {kX + 1, -100}}, {}},
     {2, 0, 0, 0},
     {{{18, -114}, {19, -174}, {20, -288}, {21, -228}, {23, -500}, {24, -252}},
      {{18, -120}, {19, -182}, {20, -301}, {21, -239}, {23, -520}, {24, -254}}}},
    // One-bit, S = 720, band 2, J = 0: the values and shares of the two-bit
    // 2:1 band 2 above (TL dot, x-4 += BL>>3, x+3 += BR>>3).
    {"1-bit band 2",
     nullptr,
     &HtDiffuse1Bit2x1Ink4,
     0,
     0,
     180,
     kNoLargeDots,
     100,
     0x20u,
     {{}, {}},
     {1, 0, 0, 0},
     {{}, {{16, -140}, {18, -140}, {19, -243}, {20, -243}, {21, -522}, {23, -243}}}},
    // One-bit, S = 1200, band 3, T = 50: TL -701, TR 36, BL 133 -> dot
    // (-3947), BR 300 - 88 - 176 + 4 - 494 - 987 = -1441. x-2 = -494,
    // x-1 = x+3 = -181, C0 = -494 - 181, C1 = -987 - 181.
    {"1-bit band 3",
     nullptr,
     &HtDiffuse1Bit2x1Ink4,
     0,
     0,
     300,
     kNoLargeDots,
     50,
     0x777u,
     {{}, {{kX, -1001}}},
     {0, 0, 1, 0},
     {{}, {{18, -494}, {19, -181}, {20, -675}, {21, -1168}, {23, -181}}}},
};

TEST(HybridKernelBlocks, HandWorkedSingleBlocks)
{
    for (const HandCase& c : kCases) {
        Rig rig(64);
        rig.Span(kX, 1);
        rig.SetLevel(9, c.t1, c.t2, c.t3);
        rig.Flat(0, 9);
        rig.matrix = c.matrix;
        rig.matrix.resize(6, 0);
        rig.ctx->matrix.entries = rig.matrix.data();
        rig.SetThreshold(c.threshold);
        kerntest::PlantDraws(rig.ctx->generator, {c.draw});
        for (int r : {0, 1}) {
            rig.ZeroCells(r, 2, 39);
            for (const Cell& in : c.incoming[r]) rig.E(r, in.column) = in.value;
        }
        if (c.twoBit)
            rig.Run(c.twoBit);
        else
            rig.Run1(c.oneBit);
        const std::vector<int> codes = c.twoBit ? rig.BlockCodes(0) : rig.BlockDots(0);
        EXPECT_EQ(codes, std::vector<int>(c.codes, c.codes + 4)) << c.name;
        for (int r : {0, 1}) {
            for (int col = -30; col < rig.pageWidth + 30; ++col) {
                int32_t want = col >= 2 && col <= 39 ? 0 : kerntest::kGuard;
                for (const Cell& e : c.expected[r])
                    if (e.column == col) want = e.value;
                EXPECT_EQ(rig.E(r, col), want) << c.name << ": row " << r << ", cell " << col;
            }
            // One byte of tail: (2 mod 16 + 3) / 4 or (2 mod 32 + 7) / 8.
            EXPECT_EQ(rig.out[r][1], 0xEE) << c.name << ": byte after the tail, row " << r;
        }
    }
}

}  // namespace

namespace {

// The history raises a pixel's threshold by Q after a recent dot at a pixel
// of its mask. Band 5 of the 1:1 kernel, two blocks at T = 2000: block 0
// (TL 3000, the others 200) gives TL a medium dot and leaves H = 1 and KT =
// -52 - 25 = -77. Block 1's TL value is 2500 - 77 = 2423: above T, but
// below T + Q when Q = 31 x 32 + 192 = 1184; with Q = 192 the raised
// threshold 2192 is still below it.
TEST(HybridKernelBlocks, HistoryRaisesTheThresholdAfterADot)
{
    struct Case {
        uint32_t draw;   // the call's first word; block 1's medium pass sees draw >> 12
        bool secondDot;  // medium dot at block 1's TL
    };
    const Case cases[] = {{0x1001F000u, false}, {0x10000000u, true}};
    for (const Case& c : cases) {
        Rig rig(64);
        rig.Span(kX, 2);
        rig.SetThreshold(2000);
        rig.SetLevel(1, 3000, 3000, 0);
        rig.SetLevel(2, 200, 200, 0);
        rig.SetLevel(3, 2500, 2500, 0);
        rig.SetLevel(4, 300, 300, 0);
        rig.Detailed(0, 1, 2, 2, 2);
        rig.Detailed(1, 3, 4, 4, 4);
        rig.ZeroCells(0, -30, rig.pageWidth + 29);
        rig.ZeroCells(1, -30, rig.pageWidth + 29);
        kerntest::PlantDraws(rig.ctx->generator, {c.draw});
        rig.Run(&HtDiffuse2Bit1x1Ink4);
        EXPECT_GE(rig.Code(0, 0), 2) << std::hex << c.draw;
        EXPECT_EQ(rig.Code(0, 2) >= 2, c.secondDot) << std::hex << c.draw;
    }
}

}  // namespace

namespace {

// In the 1:1 kernel a block of bands 1, 2 or 7 sets the countdown to 5 and
// then runs the quarter rule without counting down: a light block without a
// dot followed by empty blocks passes its error on through five of them and
// the sixth forgets it.
TEST(HybridKernelBlocks, LightBlockRestartsTheFullCountdown)
{
    for (HtDiffuse2BitKernel* kernel : {&HtDiffuse2Bit1x1Ink4, &HtDiffuse2Bit1x1Ink8}) {
        Rig rig(64);
        rig.Span(kX, 8);
        rig.SetThreshold(30000);  // no dot: the quarter rule runs
        rig.SetLevel(5, 50, 50, 0);
        rig.Flat(0, 5);
        for (int r : {0, 1})
            for (int c = -30; c < rig.pageWidth + 30; ++c) rig.E(r, c) = 1000;
        rig.Run(kernel);
        for (int r : {0, 1}) {
            // Block 5 (the fifth empty block) still spreads: E[x-2] = C0 != 0.
            EXPECT_NE(rig.E(r, kX + 10 - 2), 0) << "row " << r;
            for (int b = 6; b < 8; ++b) {
                EXPECT_EQ(rig.E(r, kX + 2 * b - 2), 0) << "row " << r << ", block " << b;
                EXPECT_EQ(rig.E(r, kX + 2 * b - 1), 0) << "row " << r << ", block " << b;
            }
        }
    }
}

}  // namespace
