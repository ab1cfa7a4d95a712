// Pages printed with two and four column phases, end to end: the engine's
// stream goes through the virtual printer, whose rebuilt planes must equal
// the pages sent, and through the test decoder, which counts dots delivered
// twice. Each line is printed by K passes, each pass printing every K-th
// pixel (the column phase of its mask) in a block K times narrower.
#include <gtest/gtest.h>

#include <vector>

#include "tools/vprinter/stream_parser.h"
#include "weave/weave_context.h"
#include "weave_test_support.h"

namespace {

using wvtest::Planes;

constexpr int kPitch = 8;  // 720 dpi lines, 90 dpi nozzles

// Body groups {q, (K - 1) q}: mask kind and column phases K, steps of q (odd
// against the pitch), and a mask list of the pitch passes of each column.
weave::WeaveFileSet ColumnPhaseSet(int K, int bits)
{
    const weave::PatternTarget target{0, 720, 720, bits, false};
    weave::WeaveFileSet set = weave::StandardFileSet(weave::HeadLayout{}, {&target, 1});
    const int16_t q = K == 2 ? 7 : 5;
    static constexpr uint16_t kTwo1[] = {0xAAAA, 0x5555};
    static constexpr uint16_t kTwo2[] = {0xCCCC, 0x3333};
    static constexpr uint16_t kFour1[] = {0x8888, 0x4444, 0x2222, 0x1111};
    static constexpr uint16_t kFour2[] = {0xC0C0, 0x3030, 0x0C0C, 0x0303};
    const uint16_t* columns = K == 2 ? (bits == 1 ? kTwo1 : kTwo2) : (bits == 1 ? kFour1 : kFour2);
    weave::KeyedEntry masks{120, {}};
    for (int c = 0; c < K; ++c)
        for (int i = 0; i < kPitch; ++i) masks.values.push_back(static_cast<int16_t>(columns[c]));
    set.maskLists.push_back(masks);
    weave::PhaseRow row;
    row.groups[0] = q;
    row.groups[1] = static_cast<int16_t>((K - 1) * q);
    row.topMasks = 120;
    row.bodyMasks = 120;
    row.bottomEnd = 102;
    set.phaseRows[2] = row;
    set.patterns[0].firstId = 2;
    // The top phase of K x pitch single-line steps starts K x pitch - 8
    // lines above the page: a top margin of 2 K x 8 lines leaves room.
    set.printParams[1] = static_cast<int16_t>(K * 8);
    // Carriage return after each plane: every horizontal move starts at the
    // left edge.
    set.modeFlags[weave::kModeCarriageReturn] = 1;
    return set;
}

// The page set-up the virtual printer needs around the raster commands:
// graphics mode and units of 1/720 inch.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& raster)
{
    std::vector<uint8_t> s = {0x1B, '(', 'G', 1, 0, 1, 0x1B, '(', 'U', 5, 0, 4, 4, 4, 0x40, 0x0B};
    s.insert(s.end(), raster.begin(), raster.end());
    return s;
}

uint8_t Pixel(const Planes& page, int plane, int line, int x, int bits)
{
    const uint8_t byte = page.Line(plane, line)[x * bits / 8];
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return static_cast<uint8_t>((byte >> shift) & ((1 << bits) - 1));
}

TEST(WeaveColumnPhases, TwoAndFourPhaseSplitsThroughTheVirtualPrinter)
{
    for (const int K : {2, 4})
        for (const int bits : {1, 2}) {
            SCOPED_TRACE(std::to_string(K) + " column phases, " + std::to_string(bits) + "-bit");
            wvtest::FakeHost host(weave::WriteWeaveFileSet(ColumnPhaseSet(K, bits)));
            const int bytesPerLine = 24;
            const int lines = 3 * kPitch * 20 + 13;
            WeaveContext* ctx = nullptr;
            const uint16_t flags = static_cast<uint16_t>(0x2060 | (bits == 2 ? 0x80 : 0));
            ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, flags, 0, bytesPerLine, lines, host.init(), nullptr));
            EXPECT_EQ(ctx->params[2].maskKind, K);
            EXPECT_EQ(ctx->params[2].columnPhases, K);
            const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, bytesPerLine, 51, 40)};
            std::string message;
            const bool printed = wvtest::RunPages(ctx, host, pages, 1, &message);
            WvClose(ctx);
            ASSERT_TRUE(printed) << message;

            // The test decoder: every dot once.
            const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, bits, bytesPerLine + 64);
            ASSERT_TRUE(decoded.error.empty()) << decoded.error;
            ASSERT_EQ(decoded.pages.size(), 1u);
            EXPECT_EQ(decoded.pages[0].doubleDots, 0);
            const int margin = 2 * K * 8;  // lines of 720 dpi
            EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], pages[0], 1, margin));

            // The virtual printer: the planes on paper are the page sent.
            std::vector<vprinter::PagePlanes> proofs;
            vprinter::StreamParser parser(
                [&proofs](const vprinter::PageSummary&, const vprinter::PagePlanes& p) { proofs.push_back(p); });
            ASSERT_TRUE(parser.Feed(Framed(host.out()))) << parser.error();
            ASSERT_TRUE(parser.Finish()) << parser.error();
            ASSERT_EQ(proofs.size(), 1u);
            const int pixels = bytesPerLine * 8 / bits;
            int64_t mismatches = 0;
            int64_t dots = 0;
            static constexpr int kEnginePlaneOfPrinter[] = {0, 1, 2, 3};  // black, cyan, magenta, yellow
            for (int printerPlane = 0; printerPlane < 4; ++printerPlane) {
                const int callerPlane = wvtest::MapPlane(1, kEnginePlaneOfPrinter[printerPlane]);
                for (int line = 0; line < lines; ++line)
                    for (int x = 0; x < pixels + 32; ++x) {
                        // One-bit dots reach the paper as the largest dot.
                        uint8_t want = x < pixels ? Pixel(pages[0], callerPlane, line, x, bits) : 0;
                        if (bits == 1 && want) want = 3;
                        const uint8_t got = proofs[0].DotAt(printerPlane, line + margin, x);
                        dots += want != 0;
                        if (got != want && mismatches++ < 3)
                            ADD_FAILURE() << "plane " << printerPlane << " line " << line << " x " << x << ": got "
                                          << int(got) << " want " << int(want);
                    }
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_GT(dots, 0);
        }
}

}  // namespace
