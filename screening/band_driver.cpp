/*
 * Turns the input rows of one band call into dots on the output planes. HtSelectDriver picks an
 * HtDrive instance, which fills a BandState, screens a leading partial block at once, has
 * HtSeparate work through the remaining columns and then screens plane by plane, on the calling
 * thread or on the engine's workers. The steps share the HalftoneContext, and above all its random
 * generator: the band's seed is drawn first and the diffusion planes draw after it in a fixed
 * order, so the dots depend on that order. The threaded path reproduces it by giving later planes
 * generators that are already moved on.
 */
#include "screening/band_driver.h"

#include "engine/engine_status.h"
#include "screening/block_separator.h"
#include "screening/kernel_hook.h"
#include "screening/lead_blocks.h"
#include "screening/line_tables.h"
#include "screening/ordered_dither.h"
#include "screening/page_margins.h"
#include "screening/plane_draws.h"
#include "screening/plane_workers.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// Each order begins with the planes that IsDiffusionPlane names. These draw from one generator in
// turn, so changing their order changes the dots.
constexpr int kPlaneOrder4[4] = {0, 1, 3, 2};
constexpr int kPlaneOrder8OneBit[8] = {4, 5, 6, 0, 1, 3, 7, 2};
constexpr int kPlaneOrder8TwoBit[8] = {4, 5, 6, 0, 1, 2, 3, 7};

// Consulted together with halftoneType: unless that is 1, these planes are dithered like the
// others.
template <int Inks>
constexpr bool IsDiffusionPlane(int k)
{
    return Inks == 4 ? (k == 0 || k == 1) : (k >= 4 && k <= 6);
}

// The mask tables of one call, built from the position list.
template <int Bits>
struct DotMasks {
    static constexpr int kEntries = Bits == 1 ? kDotMaskEntries1Bit : kDotMaskEntries2Bit;
    // All tables start at zero. One-bit groups build m1 only, so their m2 and m3 stay empty.
    uint32_t m1[kEntries] = {};
    uint32_t m2[kEntries] = {};
    uint32_t m3[kEntries] = {};
    uint32_t block[33] = {};

    DotMasks()
    {
        if constexpr (Bits == 1)
            HtBuildDotMasks1Bit(kPositionList1Bit, m1);
        else
            HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        // Entry 32 keeps its zero, so an index one past the last bit selects nothing, where a
        // shift by 32 would be undefined.
        for (int j = 0; j < 32; ++j) block[j] = 1u << j;
    }
};

template <int Bits>
constexpr const int* PositionList()
{
    return Bits == 1 ? kPositionList1Bit : kPositionList2Bit;
}

// The pointers lead into the caller's input rows. The tags stay 0 for CMYK input, whose lookup
// does not use them.
struct LeadInput {
    const uint8_t* pixel[4];  // TL, TR, BL, BR
    uint8_t tag[4];
};

// Gathers the leading block at the cursor: one input column serves both
// block columns, or (pair select) the darker of each row's next two pixels.
template <bool Cmyk>
LeadInput GatherLeadBlock(const uint8_t* cursor[4], int32_t code, const int32_t pattern[9])
{
    LeadInput in{};
    for (int r = 0; r < 2; ++r) {
        const uint8_t* p = cursor[r];
        const uint8_t* t = cursor[2 + r];
        int pick = 0;
        if (code == -1) {
            auto weight = [&](int i) {
                const uint8_t* q = p + 4 * i;
                return Cmyk ? 16 * q[3] + 4 * q[0] + 4 * q[1] + q[2] : 4 * q[1] + 8 * q[2] + q[3];
            };
            // The smaller weight wins and a tie keeps the first pixel. For RGB, bytes 1 to 3 of
            // 10, 20, 30 weigh 40 + 160 + 30 = 230 and 12, 18, 30 weigh 48 + 144 + 30 = 222, so
            // the second pixel is taken.
            pick = weight(1) < weight(0) ? 1 : 0;
        }
        in.pixel[2 * r] = in.pixel[2 * r + 1] = p + 4 * pick;
        // The tag comes from the pixel that was picked, so that colour and screen table belong
        // together.
        if constexpr (!Cmyk) in.tag[2 * r] = in.tag[2 * r + 1] = t[pick];
    }
    // A pair uses up two input pixels. Otherwise a zero first pattern entry leaves the cursors
    // where they are, and the separator reads the same pixel again. The cursors are the band's
    // own, so HtSeparate continues from here.
    const int advance = code == -1 ? 2 : (pattern[0] != 0 ? 1 : 0);
    cursor[0] += 4 * advance;
    cursor[1] += 4 * advance;
    if constexpr (!Cmyk) {
        cursor[2] += advance;
        cursor[3] += advance;
    }
    return in;
}

// Dithers between grid nodes: the offset is added to the 8.8 position before the fraction is
// dropped. Position 640 (node 2.5) gives node 2 with offset 100 (740 >> 8) and node 3 with offset
// 200 (840 >> 8). HtDrive's offsets stay below 256, so a position exactly on a node never moves
// off it.
int32_t NodeOf(const int32_t* coords, uint8_t v, int32_t offset) { return (coords[v] + offset) >> 8; }

// With a second entry the level is the truncated mean, doubled: 100 and 103 give 203 >> 1 = 101,
// stored as 202. For eight inks kRowChannel8 translates the plane number into the channel of the
// entry.
template <int Inks>
void LevelsFromEntries(const uint32_t* e1, const uint32_t* e2, int pixel, LeadBlockLevels& out)
{
    for (int k = 0; k < Inks; ++k) {
        const int channel = Inks == 4 ? k : kRowChannel8[k];
        uint32_t v = HtEntryChannel(e1, channel);
        if (e2 != nullptr) v = (v + HtEntryChannel(e2, channel)) >> 1;
        out.pixel[pixel][k] = static_cast<int32_t>(2 * v);
    }
}

// Byte 0 of an RGB pixel is not read. Nodes 2, 3 and 5 give entry (2 * 64 + 3) * 64 + 5 = 8389;
// with eight inks an entry is two words long, so it starts at word 16778. All four pixels and all
// axes share one noise value.
template <int Inks>
void LookupLeadRgb(const uint8_t* const block[4], const uint8_t tags[4], const int32_t* coords, uint32_t* const luts[2],
                   int32_t noise, LeadBlockLevels& out)
{
    constexpr int words = Inks == 4 ? 1 : 2;
    for (int p = 0; p < 4; ++p) {
        const uint8_t* px = block[p];
        const int32_t index =
            (NodeOf(coords, px[1], noise) * 64 + NodeOf(coords, px[2], noise)) * 64 + NodeOf(coords, px[3], noise);
        const uint32_t* lut = luts[tags[p] == kTagScreenLutA ? 0 : 1];
        LevelsFromEntries<Inks>(lut + std::size_t(index) * words, nullptr, p, out);
    }
}

// Tags play no part here, and table A serves every pixel. Eight inks average two lookups whose
// offsets lie 128 apart: position 576 (node 2.25) with offsets 100 and 228 reads nodes 2 and 3.
// Four inks use the low offset alone.
template <int Inks>
void LookupLeadCmyk(const uint8_t* const block[4], const int32_t* coords, uint32_t* const luts[2], int32_t low,
                    int32_t high, LeadBlockLevels& out)
{
    constexpr int words = Inks == 4 ? 1 : 2;
    auto entry = [&](const uint8_t* px, int32_t offset) {
        const int32_t index = ((NodeOf(coords, px[0], offset) * 32 + NodeOf(coords, px[1], offset)) * 32 +
                               NodeOf(coords, px[2], offset)) *
                                  32 +
                              NodeOf(coords, px[3], offset);
        return luts[0] + std::size_t(index) * words;
    };
    for (int p = 0; p < 4; ++p) {
        const uint32_t* e1 = entry(block[p], low);
        const uint32_t* e2 = Inks == 8 ? entry(block[p], high) : nullptr;
        LevelsFromEntries<Inks>(e1, e2, p, out);
    }
}

// The working state of one band call.
template <int Bits>
struct BandState {
    int32_t region = 0;
    int32_t positions[8] = {};
    int32_t sizeMask = 0;
    // Entries 2k and 2k + 1 are the two output rows of plane k; leadWords is laid out the same
    // way.
    uint8_t* planeRows[16] = {};
    const uint8_t* cursor[4] = {};
    int32_t pattern[9] = {};
    DotMasks<Bits> masks;
    uint32_t leadWords[16] = {};
    // Holds the zones clipped from startColumn while the leading part runs, and from `column`
    // afterwards.
    ZoneLayout clipped{};
    int stepIndex = 0;
    int32_t column = 0;
    int bitIndex = 0;
    int32_t noiseLow = 0;
    int32_t noiseHigh = 0;
};

template <class G, bool Cmyk>
void ScreenLeadingBlock(HalftoneContext& c, BandState<G::kBits>& s)
{
    constexpr int Bits = G::kBits;
    constexpr int Inks = G::kInks;
    const BandParams& b = c.band;
    const int p = b.pixelPhase;
    const LeadInput in = GatherLeadBlock<Cmyk>(s.cursor, b.replicationCode, s.pattern);
    LeadBlockLevels levels{};
    if constexpr (Cmyk) {
        if constexpr (Inks == 4)
            HtLookupLeadCmykInk4(in.pixel, c.gridCoords, c.screenLuts, s.noiseLow, s.noiseHigh, levels);
        else
            HtLookupLeadCmykInk8(in.pixel, c.gridCoords, c.screenLuts, s.noiseLow, s.noiseHigh, levels);
    } else {
        if constexpr (Inks == 4)
            HtLookupLeadRgbInk4(in.pixel, in.tag, c.gridCoords, c.screenLuts, s.noiseLow, levels);
        else
            HtLookupLeadRgbInk8(in.pixel, in.tag, c.gridCoords, c.screenLuts, s.noiseLow, levels);
    }
    // One matrix step belongs to this block. The positions are kept in the band state, so
    // ScreenPlane starts from the advanced ones; phases without a leading block skip this step.
    HtAdvanceMatrixPositions(s.positions, s.sizeMask);
    LeadBlockThresholds thresholds{};
    const int32_t leadColumn = p == 3 ? b.startColumn + 1 : b.startColumn;
    HtLeadTables<G>(leadColumn, levels, s.clipped, c.zones, s.region, c.inkDotSlots, thresholds);
    // Only odd phases come here, so p - 1 is never negative. Phase 3 dithers from mask entry 2 on,
    // and LeadingPart then lets the rest of the band begin at bit 4.
    const uint32_t* m1 = s.masks.m1 + (p - 1);
    if constexpr (Bits == 1) {
        if constexpr (Inks == 4)
            HtDitherLeadBlock1BitInk4(c.matrix.entries, s.positions, s.leadWords, m1, thresholds);
        else
            HtDitherLeadBlock1BitInk8(c.matrix.entries, s.positions, s.leadWords, m1, thresholds);
    } else {
        const uint32_t* m2 = s.masks.m2 + (p - 1);
        const uint32_t* m3 = s.masks.m3 + (p - 1);
        if constexpr (Inks == 4)
            HtDitherLeadBlock2BitInk4(c.matrix.entries, s.positions, s.leadWords, m1, m2, m3, thresholds);
        else
            HtDitherLeadBlock2BitInk8(c.matrix.entries, s.positions, s.leadWords, m1, m2, m3, thresholds);
    }
    HtMergeLead<G>(s.planeRows, p, PositionList<Bits>(), b.rowsPerCall, s.leadWords);
}

// Step 11: the leading part, by pixel phase.
template <class G, bool Cmyk>
void LeadingPart(HalftoneContext& c, BandState<G::kBits>& s)
{
    const BandParams& b = c.band;
    const int p = b.pixelPhase;
    s.column = b.startColumn;
    s.bitIndex = 0;
    s.stepIndex = 0;
    if (p == 0) return;
    // An even phase needs no new block: no input is read and the column stays. An odd phase uses
    // up one column and ends at p + 1. Either way bitIndex is even afterwards: phase 2 gives 2,
    // phase 3 gives 4.
    if (p % 2 == 0) {
        HtMergeLead<G>(s.planeRows, p, PositionList<G::kBits>(), b.rowsPerCall, s.leadWords);
        s.bitIndex = p;
    } else {
        ScreenLeadingBlock<G, Cmyk>(c, s);
        s.column = b.startColumn + 1;
        s.bitIndex = p + 1;
    }
    // Pair select keeps step 0. Other codes enter the step pattern at entry 1 or 2, depending on
    // the phase, and fall back to 0 where that entry is negative.
    if (b.replicationCode == -1) return;
    if (p <= 2)
        s.stepIndex = s.pattern[1] >= 0 ? 1 : 0;
    else
        s.stepIndex = s.pattern[2] >= 0 ? 2 : 0;
}

// Plane k of the band. The dot slots and every table come from the
// engine's context c; a kernel reads `kernel`, which is c itself or a
// plane's own copy of what a kernel reads, with its own generator.
template <class G>
void ScreenPlane(HalftoneContext& c, HalftoneContext& kernel, const BandState<G::kBits>& s, int k)
{
    constexpr int Bits = G::kBits;
    // Only the dot tables go by slot. Positions, block words, output rows and error rows all go by
    // the plane number k.
    const int slot = kPlaneSlotMap[k];
    const InkDotSlot* dots = &c.inkDotSlots[slot];
    uint8_t* const* rows = &s.planeRows[2 * k];
    const uint32_t* lead = &s.leadWords[2 * k];
    const bool diffuse = c.band.halftoneType == 1 && IsDiffusionPlane<G::kInks>(k);
    if (diffuse) {
        // A group whose kernel is not available leaves the plane untouched.
        if constexpr (Bits == 2) {
            if (HtDiffuse2BitKernel* run = kHtKernelTable.twoBit[G::kRatio][G::kInkIndex])
                (void)run(&kernel, &s.clipped, lead, dots, s.region, s.column, s.bitIndex, s.positions[k],
                          c.blockWordRows[k], c.detailMap, rows, c.errorRows.evenRows[k], c.errorRows.oddRows[k],
                          s.masks.block, s.masks.m1, s.masks.m2, s.masks.m3);
        } else if constexpr (G::kRatio == 0) {
            HtBlankPlane1Bit(&c, &s.clipped, lead, dots, s.region, s.column, s.bitIndex, s.positions[k],
                             c.blockWordRows[k], c.detailMap, rows, c.errorRows.oddRows[k], s.masks.block, s.masks.m1);
        } else if (HtDiffuse1BitKernel* run = kHtKernelTable.oneBit2x1[G::kInkIndex]) {
            (void)run(&kernel, &s.clipped, lead, dots, s.region, s.column, s.bitIndex, s.positions[k],
                      c.blockWordRows[k], c.detailMap, rows, c.errorRows.oddRows[k], s.masks.block, s.masks.m1);
        }
        return;
    }
    // Ordered planes get the engine's context itself, also on worker threads, where several of
    // them use it at once. They must therefore not write to shared parts of it.
    if constexpr (Bits == 2)
        HtDitherPlane2Bit(&c, &s.clipped, lead, dots, s.region, s.column, s.positions[k], c.blockWordRows[k],
                          c.detailMap, s.masks.block, rows, s.bitIndex, s.masks.m1, s.masks.m2, s.masks.m3);
    else
        HtDitherPlane1Bit(&c, &s.clipped, lead, dots, s.region, s.column, s.positions[k], c.blockWordRows[k],
                          c.detailMap, s.masks.block, rows, s.bitIndex, s.masks.m1);
}

template <class G>
constexpr std::span<const int> PlaneOrder()
{
    if constexpr (G::kInks == 4)
        return kPlaneOrder4;
    else if constexpr (G::kBits == 1)
        return kPlaneOrder8OneBit;
    else
        return kPlaneOrder8TwoBit;
}

// How the group's kernel draws; null when its diffusion planes draw nothing.
template <class G>
const HtKernelDrawRule* KernelDraws()
{
    if constexpr (G::kBits == 2)
        return kHtKernelTable.twoBit[G::kRatio][G::kInkIndex] != nullptr
                   ? kHtKernelTable.twoBitDraws[G::kRatio][G::kInkIndex]
                   : nullptr;
    else if constexpr (G::kRatio == 0)
        return nullptr;
    else
        return kHtKernelTable.oneBit2x1[G::kInkIndex] != nullptr ? kHtKernelTable.oneBit2x1Draws[G::kInkIndex]
                                                                 : nullptr;
}

// What a kernel reads of the engine's context, copied into a plane's own
// record. Its dot slot, rows and error rows come by pointer into the
// engine's buffers, so the large tables are not copied.
void CopyKernelView(const HalftoneContext& from, HalftoneContext& to)
{
    // A kernel that starts to read another context field needs that field added here; otherwise it
    // works on one thread and finds a stale value in a plane's own record. The generator is left
    // out because ScreenPlanesInParallel sets it. The pointers still lead into the engine's
    // buffers, so the copy serves for this band only.
    to.screenLuts[0] = from.screenLuts[0];
    to.screenLuts[1] = from.screenLuts[1];
    to.lutChannels = from.lutChannels;
    to.inkCount = from.inkCount;
    std::memcpy(to.diffusionThresholds, from.diffusionThresholds, sizeof to.diffusionThresholds);
    to.ratioCode = from.ratioCode;
    to.matrix = from.matrix;
    to.errorRows = from.errorRows;
    to.detailMap = from.detailMap;
    std::memcpy(to.blockWordRows, from.blockWordRows, sizeof to.blockWordRows);
    to.zones = from.zones;
    to.margins = from.margins;
    to.transitions = from.transitions;
    to.rowBounds = from.rowBounds;
    to.rowBoundsWork = from.rowBoundsWork;
    to.band = from.band;
}

// The planes of a band as tasks for the engine's threads: task i runs on
// thread i mod threads, its planes in screening order.
template <class G>
struct PlaneTasks {
    struct Task {
        HalftoneContext* kernel;
        int plane[8];
        int count;
    };
    HalftoneContext* context;
    const BandState<G::kBits>* state;
    int threads;
    int count = 0;
    Task task[8] = {};

    static void Run(void* arg, int thread)
    {
        auto& self = *static_cast<PlaneTasks*>(arg);
        // With 3 threads and 5 tasks, thread 0 runs tasks 0 and 3, thread 1 runs 1 and 4, thread 2
        // runs 2.
        for (int i = thread; i < self.count; i += self.threads) {
            const Task& t = self.task[i];
            for (int p = 0; p < t.count; ++p) ScreenPlane<G>(*self.context, *t.kernel, *self.state, t.plane[p]);
        }
    }
};

// Step 14 on the engine's threads. Every diffusion plane is a task of its
// own; the first keeps the engine's generator, each later one starts its
// own copy where the draws of the planes before it end, and the engine's
// generator takes the last one's state at the end, as if the planes had run
// one after the other. The ordered planes, which draw nothing, share the
// threads left.
template <class G>
void ScreenPlanesInParallel(HalftoneContext& c, const BandState<G::kBits>& s, HtPlaneWorkers& workers)
{
    PlaneTasks<G> tasks{&c, &s, workers.threads(), 0, {}};
    const bool diffusion = c.band.halftoneType == 1;
    const HtKernelDrawRule* draws = KernelDraws<G>();
    int ordered[8];
    int orderedCount = 0;
    MtState* lastGenerator = nullptr;
    for (int k : PlaneOrder<G>()) {
        if (!diffusion || !IsDiffusionPlane<G::kInks>(k)) {
            ordered[orderedCount++] = k;
            continue;
        }
        auto& t = tasks.task[tasks.count];
        t.plane[0] = k;
        t.count = 1;
        // Without draws no kernel moves the generator, so all diffusion planes can share the
        // engine's context.
        if (tasks.count == 0 || draws == nullptr) {
            t.kernel = &c;
        } else {
            const auto& before = tasks.task[tasks.count - 1];
            HalftoneContext& own = workers.PlaneContext(tasks.count - 1);
            CopyKernelView(c, own);
            // Nothing has run yet, so the previous task's generator still stands at that plane's
            // start. Skipping that plane's draws gives the start of this one, and so on down the
            // chain. The skip goes by the previous plane's block words, so separation must be
            // finished, and all copies must be made before Run lets the first plane advance the
            // engine's generator.
            own.generator = before.kernel->generator;
            HtSkipPlaneDraws(own.generator, *draws, s.clipped, c.blockWordRows[before.plane[0]], c.detailMap);
            t.kernel = &own;
            lastGenerator = &own.generator;
        }
        ++tasks.count;
    }
    const int spare = tasks.threads - tasks.count;
    // At least one group is made, even when the diffusion tasks already fill the threads. Eight
    // one-bit inks with diffusion on 6 threads leave 3 spare, and the ordered planes 0, 1, 3, 7, 2
    // are dealt out as {0, 7}, {1, 2} and {3}. The zero case comes first because clamp needs a low
    // bound not above the high one.
    const int groups = orderedCount == 0 ? 0 : std::clamp(spare, 1, orderedCount);
    for (int g = 0; g < groups; ++g) {
        auto& t = tasks.task[tasks.count + g];
        t.kernel = &c;
        t.count = 0;
    }
    for (int j = 0; j < orderedCount; ++j) {
        auto& t = tasks.task[tasks.count + j % groups];
        t.plane[t.count++] = ordered[j];
    }
    tasks.count += groups;
    // The tasks live on this stack frame and the generator is read back below, so Run has to
    // return only after every thread is done.
    workers.Run(&PlaneTasks<G>::Run, &tasks);
    // The next band draws its seed from the engine's generator, so it must stand where the last
    // diffusion plane stopped. Null means that no plane had a generator of its own and the
    // engine's is already right.
    if (lastGenerator != nullptr) c.generator = *lastGenerator;
}

template <class G>
void ScreenPlanes(HalftoneContext& c, const BandState<G::kBits>& s)
{
    if (c.workers != nullptr) {
        ScreenPlanesInParallel<G>(c, s, *c.workers);
        return;
    }
    for (int k : PlaneOrder<G>()) ScreenPlane<G>(c, c, s, k);
}

}  // namespace

template <class G, bool Cmyk>
int HtDrive(HalftoneContext* context)
{
    constexpr int Bits = G::kBits;
    HalftoneContext& c = *context;
    const BandParams& b = c.band;
    BandState<Bits> s;
    const uint32_t seed = HtDrawBandSeed(c.generator);
    if constexpr (Cmyk) {
        // The top seven bits give 0 to 127, and the second offset lies half a node higher, at 128
        // to 255.
        s.noiseLow = static_cast<int32_t>(seed >> 25);
        s.noiseHigh = s.noiseLow + 128;
    } else {
        // The top byte with its lowest bit cleared: an even offset from 0 to 254.
        s.noiseLow = static_cast<int32_t>((seed >> 24) & 0xFE);
    }
    s.region = HtLineZone(b.line, c.rowBoundsWork);
    // Refused before any output is touched, though the seed has already been drawn.
    if (s.region < 0) return eng_status::kBadParam;
    // The blended row tables must be in the dot slots before the leading block and the planes read
    // them.
    if (s.region == kRegionTransition) {
        if constexpr (Bits == 1)
            HtBlendRowTables1Bit(b.line, c.inkDotSlots, c.rowBounds, c.rowBoundsWork);
        else
            HtBlendRowTables2Bit(b.line, c.inkDotSlots, c.rowBounds, c.rowBoundsWork);
    }
    HtMatrixStartPositions(s.positions, c.matrix, b.startColumn, b.line);
    // As a wrap-around mask this holds only for a power-of-two number of cells: 64 x 32 gives
    // 2047, and position 2048 wraps to 0.
    s.sizeMask = c.matrix.width * c.matrix.height - 1;
    HtPlaneRowPointers(s.planeRows, b.outputPlanes, b.outputStride, b.rowsPerCall, c.inkCount);
    HtInputRowPointers(s.cursor, c);
    HtStepPattern(b.replicationCode, s.pattern);
    HtLayoutZones(c);
    if (const int status = HtClipZones<G>(c, b.startColumn, s.clipped)) return status;
    if constexpr (G::kInks == 4)
        HtResetErrorRowsInk4(c);
    else
        HtResetErrorRowsInk8(c);
    // Runs before the separation because it sets the column, step and input cursors from which
    // HtSeparate goes on.
    LeadingPart<G, Cmyk>(c, s);
    // Clipped again because an odd phase has moved the first column on by one; the separator and
    // the planes must start at the same column.
    if (const int status = HtClipZones<G>(c, s.column, s.clipped)) return status;
    if (const int status = HtSeparate<G, Cmyk>(c, s.stepIndex, s.column, s.cursor, s.masks.block)) return status;
    ScreenPlanes<G>(c, s);
    return 0;
}

// The 24 drivers of the dispatch table.
template int HtDrive<Group1Bit1x1Ink4, false>(HalftoneContext*);
template int HtDrive<Group1Bit1x1Ink4, true>(HalftoneContext*);
template int HtDrive<Group1Bit1x1Ink8, false>(HalftoneContext*);
template int HtDrive<Group1Bit1x1Ink8, true>(HalftoneContext*);
template int HtDrive<Group1Bit2x1Ink4, false>(HalftoneContext*);
template int HtDrive<Group1Bit2x1Ink4, true>(HalftoneContext*);
template int HtDrive<Group1Bit2x1Ink8, false>(HalftoneContext*);
template int HtDrive<Group1Bit2x1Ink8, true>(HalftoneContext*);
template int HtDrive<Group2Bit1x1Ink4, false>(HalftoneContext*);
template int HtDrive<Group2Bit1x1Ink4, true>(HalftoneContext*);
template int HtDrive<Group2Bit1x1Ink8, false>(HalftoneContext*);
template int HtDrive<Group2Bit1x1Ink8, true>(HalftoneContext*);
template int HtDrive<Group2Bit1x2Ink4, false>(HalftoneContext*);
template int HtDrive<Group2Bit1x2Ink4, true>(HalftoneContext*);
template int HtDrive<Group2Bit1x2Ink8, false>(HalftoneContext*);
template int HtDrive<Group2Bit1x2Ink8, true>(HalftoneContext*);
template int HtDrive<Group2Bit2x1Ink4, false>(HalftoneContext*);
template int HtDrive<Group2Bit2x1Ink4, true>(HalftoneContext*);
template int HtDrive<Group2Bit2x1Ink8, false>(HalftoneContext*);
template int HtDrive<Group2Bit2x1Ink8, true>(HalftoneContext*);
template int HtDrive<Group2Bit4x1Ink4, false>(HalftoneContext*);
template int HtDrive<Group2Bit4x1Ink4, true>(HalftoneContext*);
template int HtDrive<Group2Bit4x1Ink8, false>(HalftoneContext*);
template int HtDrive<Group2Bit4x1Ink8, true>(HalftoneContext*);

namespace {

// Of the 32 cells 24 hold a driver. The other eight stay null: one-bit dots have groups for only
// two of the four ratio codes.
struct DriverTable {
    // [dot bits - 1][ratio code][ink index][cmyk]
    HtBandDriver entry[2][4][2][2] = {};

    constexpr DriverTable()
    {
        ForEachVariantGroup([this]<class G>() {
            entry[G::kBits - 1][G::kRatio][G::kInkIndex][0] = &HtDrive<G, false>;
            entry[G::kBits - 1][G::kRatio][G::kInkIndex][1] = &HtDrive<G, true>;
        });
    }
};

const DriverTable kDrivers;

}  // namespace

// Null for a value out of range and also for a combination without a driver, so the answer must be
// tested before it is called. Any input model but 4 selects the RGB driver.
HtBandDriver HtSelectDriver(int32_t dotBits, int32_t ratioCode, int32_t inkCount, int32_t inputModel)
{
    if ((dotBits != 1 && dotBits != 2) || ratioCode < 0 || ratioCode > 3 || (inkCount != 4 && inkCount != 8))
        return nullptr;
    return kDrivers.entry[dotBits - 1][ratioCode][inkCount == 8 ? 1 : 0][inputModel == 4 ? 1 : 0];
}

void HtInputRowPointers(const uint8_t* out[4], const HalftoneContext& context)
{
    const uint8_t* const* in = context.band.inputRows;
    if (context.band.rowsPerCall == 2) {
        for (int i = 0; i < 4; ++i) out[i] = in[i];
        return;
    }
    // With one row per call both block rows read the same pixel row and tag row; entries 1 and 3
    // of the input are not looked at.
    out[0] = out[1] = in[0];
    out[2] = out[3] = in[2];
}

// outputPlanes has one pointer per output row, not per plane; the planes of a row follow each
// other at outputStride. With a stride of 600, plane 2 starts 1200 bytes in. An ink count other
// than 4, 6, 7 or 8 leaves every pointer null.
void HtPlaneRowPointers(uint8_t* out[16], uint8_t* const* outputPlanes, int32_t outputStride, int32_t rowsPerCall,
                        int32_t inkCount)
{
    for (int i = 0; i < 16; ++i) out[i] = nullptr;
    if (inkCount != 4 && inkCount != 6 && inkCount != 7 && inkCount != 8) return;
    for (int k = 0; k < inkCount; ++k) {
        // Widened before the multiplication, so a large stride cannot overflow 32 bits.
        const std::ptrdiff_t offset = std::ptrdiff_t{k} * outputStride;
        out[2 * k] = outputPlanes[0] + offset;
        // With one row per call both block rows are drawn into the same output row, and
        // outputPlanes[1] is not read.
        out[2 * k + 1] = rowsPerCall == 2 ? outputPlanes[1] + offset : out[2 * k];
    }
}

// Page width and end column come from the band, so callers vary only the first column.
int HtClipZonesFor(const HalftoneContext& context, int32_t firstColumn, ZoneLayout& out)
{
    return HtClipZoneLayout(context.zones, context.band.pageWidth, firstColumn, context.band.endColumn, out);
}

// The ink count is fixed by the function chosen and must match the tables: four inks read one word
// per entry, eight read two.
void HtLookupLeadRgbInk4(const uint8_t* const block[4], const uint8_t tags[4], const int32_t* gridCoords,
                         uint32_t* const screenLuts[2], int32_t noise, LeadBlockLevels& out)
{
    LookupLeadRgb<4>(block, tags, gridCoords, screenLuts, noise, out);
}

void HtLookupLeadRgbInk8(const uint8_t* const block[4], const uint8_t tags[4], const int32_t* gridCoords,
                         uint32_t* const screenLuts[2], int32_t noise, LeadBlockLevels& out)
{
    LookupLeadRgb<8>(block, tags, gridCoords, screenLuts, noise, out);
}

// noiseHigh is accepted but has no effect with four inks.
void HtLookupLeadCmykInk4(const uint8_t* const block[4], const int32_t* gridCoords, uint32_t* const screenLuts[2],
                          int32_t noiseLow, int32_t noiseHigh, LeadBlockLevels& out)
{
    LookupLeadCmyk<4>(block, gridCoords, screenLuts, noiseLow, noiseHigh, out);
}

void HtLookupLeadCmykInk8(const uint8_t* const block[4], const int32_t* gridCoords, uint32_t* const screenLuts[2],
                          int32_t noiseLow, int32_t noiseHigh, LeadBlockLevels& out)
{
    LookupLeadCmyk<8>(block, gridCoords, screenLuts, noiseLow, noiseHigh, out);
}
