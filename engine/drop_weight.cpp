// Drop-weight linearisation: option 514, the rank table, the weight tables,
// the drop-weight curves and the linearisation curves.
#include "engine/drop_weight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/colour_lut_files.h"
#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"

namespace {

using namespace eng_status;

constexpr double kMinWeight = 0.5;
constexpr double kMaxWeight = 1.49609375;

// A stored 128 means a drop weight of exactly 1.0. Nothing is clamped here, so a value above 255
// gives more than kMaxWeight.
double StoredWeight(uint16_t v) { return v / 256.0 + 0.5; }

// Maximum of a table from its scale flag and shift; false for other flags.
bool Maximum(int flag, int shift, int32_t& out)
{
    // The shift limit keeps 256 << 16 well inside int32. With shift 4, flag 0 gives 4080 and flag
    // 1 gives 4095.
    if (shift < 0 || shift > 16) return false;
    if (flag == 0)
        out = 255 << shift;
    else if (flag == 1)
        out = (256 << shift) - 1;
    else
        return false;
    return true;
}

// Does no bounds check itself: the callers check the whole range with EngHasBytes before their
// loops. Any width other than 2 reads a single byte, so the width must be validated first too.
int32_t ReadValue(std::span<const uint8_t> c, size_t at, int bytes)
{
    return bytes == 2 ? EngReadLE16(c.data() + at) : c[at];
}

// Level n of a table of `levels` levels as the 256-level table keeps it.
int SourceLevel(int n, int levels) { return levels == 512 ? 2 * n : n; }

bool LevelsValid(int levels) { return levels == 256 || levels == 512; }

// One table stored level by level (values of all sizes together) from at.
int ReadLevelMajor(std::span<const uint8_t> c, size_t at, int sizes, int levels, int bytes, WeightTable& t)
{
    // Levels and sizes are checked before they are multiplied for the bounds test, and the size
    // limit also keeps the writes to present and amount inside their arrays.
    if (!LevelsValid(levels)) return kBadData;
    if (sizes < 1 || sizes > kWeightSizesMax) return kBadData;
    if (!EngHasBytes(c, at, size_t(sizes) * size_t(levels) * size_t(bytes))) return kBadData;
    t.levels = 256;
    t.sizes = sizes;
    for (int s = 0; s < sizes; ++s) t.present[s] = 1;
    // The result has 256 levels whatever the source has. A 512-level source gives its even levels,
    // so level 255 comes from source level 510 and source level 511 is not used.
    for (int n = 0; n < 256; ++n)
        for (int s = 0; s < sizes; ++s)
            t.amount[n][s] =
                ReadValue(c, at + (size_t(SourceLevel(n, levels)) * size_t(sizes) + size_t(s)) * size_t(bytes), bytes);
    return kOk;
}

// Needs t.sizes of at least 1, because sizes - 1 would wrap to a huge count at zero; both callers
// have checked that by then. The last weight needs just its own 2 bytes, not a full stride.
int ReadWeights(std::span<const uint8_t> c, size_t at, size_t stride, WeightTable& t)
{
    if (!EngHasBytes(c, at, stride * size_t(t.sizes - 1) + 2)) return kBadData;
    for (int s = 0; s < t.sizes; ++s) t.weight[s] = EngReadLE16(c.data() + at + stride * size_t(s));
    return kOk;
}

// A full list drops the key without reporting an error. A key may be added twice; TableOf stops at
// the first match, so the earlier pair wins.
void AddKey(WeightTables& w, int32_t key, int32_t table)
{
    if (w.keyCount >= kWeightTablesMax) return;
    w.keys[w.keyCount][0] = key;
    w.keys[w.keyCount][1] = table;
    ++w.keyCount;
}

// Reads the per-ink layout. Directory entries that name the same offset share one table, and
// w.keys maps inks to tables.
int ReadTable4(std::span<const uint8_t> c, WeightTables& w)
{
    if (c.size() < 48) return kBadData;
    const int levels = EngReadLE16(c.data() + 18);
    const int bits = EngReadLE16(c.data() + 20);
    // Any bit depth other than 8 or 16 becomes 0 bytes, which the next test refuses.
    const int bytes = bits == 16 ? 2 : (bits == 8 ? 1 : 0);
    int32_t maximum = 0;
    if (bytes == 0 || !Maximum(EngReadLE16(c.data() + 24), EngReadLE16(c.data() + 22), maximum)) return kBadData;
    if (!LevelsValid(levels)) return kBadData;
    const int tables = EngReadLE16(c.data() + 32);
    const int entries = EngReadLE16(c.data() + 34);
    if (tables > 16 || entries < 1 || entries > 16 || !EngHasBytes(c, 48, 8 * size_t(entries))) return kBadData;
    // Runs parallel to w.tables: offsets[i] is where table i was read from. Entries with offsets
    // 200, 500, 200 therefore get tables 0, 1, 0, and the third entry reads no table data.
    uint32_t offsets[16];
    for (int i = 0; i < entries; ++i) {
        const size_t at = 48 + 8 * size_t(i);
        const uint8_t ink = c[at];
        const uint32_t offset = EngReadLE32(c.data() + at + 1);
        int index = 0;
        while (index < w.count && offsets[index] != offset) ++index;
        if (index == w.count) {
            if (w.count >= 16) return kBadData;
            WeightTable& t = w.tables[w.count];
            if (!EngHasBytes(c, offset, 96)) return kBadData;
            t.sizes = EngReadLE16(c.data() + offset + 8);
            if (t.sizes < 1 || t.sizes > kWeightSizesMax) return kBadData;
            // Here the values of one size lie together as a column, unlike in ReadLevelMajor. With
            // 512 levels of 2 bytes a column is 1024 bytes, so size 1 at kept level 3 (source
            // level 6) is at offset + 96 + 1024 + 12.
            const size_t column = size_t(levels) * size_t(bytes);
            if (!EngHasBytes(c, size_t(offset) + 96, column * size_t(t.sizes))) return kBadData;
            if (!EngHasBytes(c, size_t(offset) + 16, size_t(t.sizes))) return kBadData;
            t.levels = 256;
            t.maximum = maximum;
            for (int s = 0; s < t.sizes; ++s) {
                // A size marked 0 still takes up its column in the chunk, so it is read like the
                // others; CcBuildLinearisationCurves then leaves it out of the sums.
                t.present[s] = c[offset + 16 + size_t(s)];
                for (int n = 0; n < 256; ++n)
                    t.amount[n][s] = ReadValue(
                        c, size_t(offset) + 96 + column * size_t(s) + size_t(SourceLevel(n, levels)) * size_t(bytes),
                        bytes);
            }
            if (int s = ReadWeights(c, size_t(offset) + 32, 4, t); s != kOk) return s;
            // The table is counted after all its checks have passed, and its offset becomes
            // visible to the search above at the same moment.
            offsets[w.count++] = offset;
        }
        // Inks above 11 are filed under the any-channel key. Since the first match wins, such an
        // entry takes precedence over the table 0 fallback added after the loop.
        AddKey(w, ink > 11 ? kAnyChannelKey : ink, index);
    }
    // Every other key takes table 0.
    AddKey(w, kAnyChannelKey, 0);
    return kOk;
}

// Reads two tables stored back to back, the one for the any-channel key first and the one for key
// 0 behind it. This layout gives no weights to read.
int ReadTable2(std::span<const uint8_t> c, WeightTables& w)
{
    if (c.size() < 32) return kBadData;
    const int sizes1 = c[16], sizes0 = c[17];
    const int levels = EngReadLE16(c.data() + 18);
    const int width1 = c[20], width0 = c[21];
    if (sizes0 > sizes1 || (width0 != 1 && width0 != 2) || (width1 != 1 && width1 != 2)) return kBadData;
    WeightTable& t0 = w.tables[0];
    WeightTable& t1 = w.tables[1];
    if (int s = ReadLevelMajor(c, 32, sizes1, levels, width1, t1); s != kOk) return s;
    // Computed after the first table has been read, because that call validates the level count.
    // It must use the stored level count, not the 256 kept: 3 sizes of 512 levels at 2 bytes put
    // the second table at 32 + 3072 = 3104.
    const size_t after = 32 + size_t(sizes1) * size_t(levels) * size_t(width1);
    if (int s = ReadLevelMajor(c, after, sizes0, levels, width0, t0); s != kOk) return s;
    t0.maximum = width0 == 1 ? 255 : 65535;
    t1.maximum = width1 == 1 ? 255 : 65535;
    w.count = 2;
    AddKey(w, 0, 0);
    AddKey(w, kAnyChannelKey, 1);
    return kOk;
}

int ChannelOf(const HeadLayout& l, int32_t key)
{
    for (int c = 0; c < l.channelCount; ++c)
        if (l.channelKeys[c] == key) return c;
    return -1;
}

// Two passes let an exact key win over the any-channel key wherever the two stand in the list. The
// result is null when neither is there.
const WeightTable* TableOf(const WeightTables& w, int32_t key)
{
    for (int i = 0; i < w.keyCount; ++i)
        if (w.keys[i][0] == key) return &w.tables[w.keys[i][1]];
    for (int i = 0; i < w.keyCount; ++i)
        if (w.keys[i][0] == kAnyChannelKey) return &w.tables[w.keys[i][1]];
    return nullptr;
}

}  // namespace

// Fills the context from the engine and the option bytes, and answers 0, 1 or 2 rather than an
// engine status. The curve set and its valid flag are kept as pointers into the engine's
// descriptor, so later steps write straight to it and the descriptor must outlive the context.
int CcReadLinearisationParams(DropWeightContext& ctx, int32_t* firstRequest, const LutColorEngine& e,
                              const uint8_t* params)
{
    *firstRequest = -1;
    ctx.rankCurveId = e.rankCurveId;
    ctx.weightTableId = e.descriptor->interiorDotTableId;
    std::memcpy(ctx.weaveName, e.weaveName, sizeof(ctx.weaveName));
    std::memcpy(ctx.inkSetName, e.inkSetName, sizeof(ctx.inkSetName));
    // The fixed-size copies do not guarantee a terminator, so the last place is forced to zero
    // before the names are used as strings.
    ctx.weaveName[15] = ctx.inkSetName[15] = '\0';
    ctx.inkSetType = e.engineParams.inkSetType;
    ctx.dotBits = e.engineParams.dotBits;
    ctx.curveSet = e.descriptor->curveSet;
    ctx.curveSetValid = &e.descriptor->curveSetValid;
    if (ctx.weaveName[0] == '\0') return 2;
    // Byte 1 holds the rank count plus one, and the ranks start at byte 3: a value of 7 means 6
    // ranks in bytes 3 to 8.
    const int n = params[1] - 1;
    if (n < 1 || n > kMaxRanks) return 1;
    ctx.rankCount = n;
    bool any = false;
    for (int k = 0; k < n; ++k) {
        ctx.ranks[k] = params[3 + k];
        any = any || ctx.ranks[k] != 0;
    }
    ctx.state = kDropLayout;
    // With all ranks zero there is nothing to linearise: the context is finished at once, no chunk
    // is requested and the curve set's valid flag stays as it was.
    if (!any) {
        ctx.state = kDropFinished;
        return 0;
    }
    *firstRequest = kHeadLayoutChunk;
    return 0;
}

int CcBuildRankTable(DropWeightContext& ctx)
{
    const HeadLayout& l = ctx.layout;
    // The ranks are ordered by size, then row, then head. This equality keeps the index below
    // inside them, as long as the head positions are less than l.heads.
    if (ctx.rankCount != l.heads * l.rows * l.sizes) return kBadData;
    const int32_t w = l.weightsPerChannel;
    for (int32_t s = 0; s < l.sizes; ++s)
        for (int32_t r = 0; r < l.rows; ++r)
            for (int32_t c = 0; c < l.channelCount; ++c) {
                // Starting at half the divisor rounds the mean to the nearest integer: ranks 10
                // and 13 give (1 + 23) / 2 = 12. The divisor w must not be zero, which
                // CcDropWeightInitStep checks before calling.
                int32_t sum = w / 2;
                for (int32_t k = 0; k < w; ++k) sum += ctx.ranks[(s * l.rows + r) * l.heads + l.headPositions[c][k]];
                ctx.rankTable[r][c][s] = sum / w;
            }
    // With one dot bit all sizes take the rank of the reference size. Working in place is fine
    // because the reference entry is overwritten with itself.
    if (ctx.dotBits == 1) {
        if (l.referenceSize >= l.sizes) return kBadData;
        for (int32_t r = 0; r < l.rows; ++r)
            for (int32_t c = 0; c < l.channelCount; ++c)
                for (int32_t s = 0; s < l.sizes; ++s) ctx.rankTable[r][c][s] = ctx.rankTable[r][c][l.referenceSize];
    }
    return kOk;
}

// Clears w, then picks a reader by chunk type. The single-table layouts are stored under the
// any-channel key, so TableOf finds them for whatever key it is given.
int CcReadWeightTable(std::span<const uint8_t> c, WeightTables& w)
{
    w = WeightTables{};
    const int type = EngDotTableFormat(c);
    if (type == kDotTableBare) {
        WeightTable& t = w.tables[0];
        if (int s = ReadLevelMajor(c, 0, 3, 256, 1, t); s != kOk) return s;
        t.maximum = 255;
        w.count = 1;
        AddKey(w, kAnyChannelKey, 0);
        return kOk;
    }
    if (type == 4) return ReadTable4(c, w);
    if (type == 2) return ReadTable2(c, w);
    if (type != 0 && type != 3) return kBadDotTableLayout;
    if (c.size() < 32) return kBadData;
    WeightTable& t = w.tables[0];
    const int sizes = EngReadLE16(c.data() + 16);
    const int levels = EngReadLE16(c.data() + 18);
    int bytes = 1;
    t.maximum = 255;
    if (type == 3) {
        const int bits = EngReadLE16(c.data() + 20);
        if (bits != 8 && bits != 16) return kBadData;
        bytes = bits / 8;
        if (!Maximum(EngReadLE16(c.data() + 24), EngReadLE16(c.data() + 22), t.maximum)) return kBadData;
    }
    // Has to run before ReadWeights, which relies on the t.sizes set here and on the sizes and
    // levels validated here.
    if (int s = ReadLevelMajor(c, 32, sizes, levels, bytes, t); s != kOk) return s;
    // The weights begin 4 bytes after the table data, 2 bytes apart. For 3 sizes, 512 levels and 2
    // bytes they are at 3108, 3110 and 3112.
    if (int s = ReadWeights(c, 36 + size_t(sizes) * size_t(levels) * size_t(bytes), 2, t); s != kOk) return s;
    w.count = 1;
    AddKey(w, kAnyChannelKey, 0);
    return kOk;
}

// Answers its own codes 1, 2 and 3, which CcDropWeightInitStep passes on unchanged. An entry is a
// key followed by one 16-bit offset per size, counted from the start of the chunk.
int CcReadDropWeightCurves(std::span<const uint8_t> c, DropWeightCurves& out)
{
    out = DropWeightCurves{};
    if (c.size() < 32 || std::memcmp(c.data(), kDotCurveSignature, 8) != 0) return 3;
    if (EngReadLE16(c.data() + 8) != 1 || EngReadLE16(c.data() + 14) != 1 || EngReadLE16(c.data() + 16) != 2) return 1;
    const int entries = c[18], sizes = c[19], kind = c[20];
    if (entries > kDropCurveEntriesMax || sizes < 1 || sizes > kDropCurveSizesMax || kind > 1) return 1;
    const size_t stride = 2 + 2 * size_t(sizes);
    if (!EngHasBytes(c, 32, stride * size_t(entries))) return 1;
    out.entries = entries;
    out.sizes = sizes;
    for (int e = 0; e < entries; ++e) {
        const uint8_t* d = c.data() + 32 + stride * size_t(e);
        out.keys[e] = EngReadLE16(d);
        for (int s = 0; s < sizes; ++s) {
            const size_t at = EngReadLE16(d + 2 + 2 * s);
            double* weight = out.weight[e][s];
            // Kind 0 stores a weight for each of the 256 ranks and takes them as they are, without
            // the clamp used for kind 1.
            if (kind == 0) {
                if (!EngHasBytes(c, at, 512)) return 1;
                for (int r = 0; r < 256; ++r) weight[r] = StoredWeight(EngReadLE16(c.data() + at + 2 * size_t(r)));
                continue;
            }
            // Kind 1 stores two points of a straight line that is extended past both ends and
            // clamped. Points (50, 1.0) and (150, 1.25) give 1.125 at rank 100; rank 255 would
            // give 1.5125 and is held at 1.49609375.
            if (!EngHasBytes(c, at, 8)) return 1;
            const double x0 = EngReadLE16(c.data() + at), x1 = EngReadLE16(c.data() + at + 4);
            const double y0 = StoredWeight(EngReadLE16(c.data() + at + 2));
            const double y1 = StoredWeight(EngReadLE16(c.data() + at + 6));
            // Equal ranks would make the slope below divide by zero.
            if (x0 == x1) return 2;
            for (int r = 0; r < 256; ++r)
                weight[r] = std::clamp(y0 + (r - x0) * (y1 - y0) / (x1 - x0), kMinWeight, kMaxWeight);
        }
    }
    return 0;
}

// For each input level this finds the table level whose nominal ink amount equals the amount
// really printed at that input once the drop weights are applied. Curve values are levels times
// 256, matching the shift of 8. The valid flag is set after the last entry, so an early error
// return does not set it.
int CcBuildLinearisationCurves(DropWeightContext& ctx)
{
    CurveSet& set = *ctx.curveSet;
    const HeadLayout& l = ctx.layout;
    const DropWeightCurves& dw = ctx.curves;
    set.shift = 8;
    set.count = 0;
    for (int e = 0; e < dw.entries; ++e) {
        const int32_t key = dw.keys[e];
        const int channel = ChannelOf(l, key);
        // Curves for keys the head layout lacks are skipped, so the set can end up with fewer
        // curves than the chunk has entries.
        if (channel < 0) continue;
        if (set.count >= kCurveSetMax) return kBadData;
        const WeightTable* t = TableOf(ctx.weights, key);
        if (!t) return kBadData;
        // Every size the table weighs needs a drop weight.
        if (t->sizes > dw.sizes) return kBadData;
        double x[kWeightSizesMax];
        for (int s = 0; s < t->sizes; ++s) {
            if (s >= l.sizes) return kBadData;
            const int32_t rank = ctx.rankTable[l.weaveRow][channel][s];
            // The rank indexes the 256 weights of a drop-weight curve, so it has to be in range
            // before the lookup.
            if (rank < 0 || rank > 255) return kBadData;
            x[s] = dw.weight[e][s][rank];
        }
        double nominal[256], actual[256];
        double total = 0;
        for (int n = 0; n < 256; ++n) {
            nominal[n] = actual[n] = 0;
            for (int s = 0; s < t->sizes; ++s) {
                if (!t->present[s]) continue;
                const double amount = double(t->weight[s]) * t->amount[n][s];
                nominal[n] += amount;
                actual[n] += amount * x[s];
            }
            total += nominal[n];
        }
        // Tables without weights give no amounts to match.
        if (total == 0) return kBadData;
        int32_t* curve = set.curves[set.count];
        for (int n = 0; n < 256; ++n) {
            const double v = actual[n];
            // Besides giving 0 for amounts below the first level, this guarantees that the
            // downward search stops at level 0 at the latest.
            if (v < nominal[0]) {
                curve[n] = 0;
                continue;
            }
            // Searching from the top finds the highest level not above v, so nominal[b + 1] is
            // greater than nominal[b] and the division is sound even with flat stretches. Between
            // nominal[100] = 1000 and nominal[101] = 1010, v = 1004 gives trunc(102.4 + 0.5) +
            // 25600 = 25702. Amounts at or above the top level give 255 * 256 = 65280.
            int b = 255;
            while (nominal[b] > v) --b;
            if (b == 255)
                curve[n] = 65280;
            else if (v == nominal[b])
                curve[n] = b * 256;
            else
                curve[n] =
                    static_cast<int32_t>(std::trunc((v - nominal[b]) / (nominal[b + 1] - nominal[b]) * 256 + 0.5)) +
                    b * 256;
        }
        set.keys[set.count] = key;
        ++set.count;
    }
    *ctx.curveSetValid = 1;
    return kOk;
}

// Acts when the layout has exactly one of the keys 12 and 13 and the set has no curve for key 0
// yet: that key's curve is then copied under key 0. In other cases the set is left as it is.
int CcAddBlackFallback(DropWeightContext& ctx)
{
    const bool has12 = ChannelOf(ctx.layout, 12) >= 0;
    const bool has13 = ChannelOf(ctx.layout, 13) >= 0;
    if (has12 == has13) return kOk;
    CurveSet& set = *ctx.curveSet;
    if (EngFindCurve(set, 0)) return kOk;
    if (set.count <= 0 || set.count >= kCurveSetMax) return kBadData;
    const int32_t* source = EngFindCurve(set, has12 ? 12 : 13);
    if (!source) return kBadData;
    std::memcpy(set.curves[set.count], source, sizeof(set.curves[0]));
    set.keys[set.count] = 0;
    ++set.count;
    return kOk;
}

// On failure *out stays null and *firstRequest is -1. Success can also leave *firstRequest at -1,
// when all ranks are zero and no chunk is needed.
int CcDropWeightOpen(LutColorEngine& e, int32_t* firstRequest, DropWeightContext** out)
{
    *out = nullptr;
    *firstRequest = -1;
    const auto* params = static_cast<const uint8_t*>(CcGetOption(e.colorParams, eng_option::kLinearisationParams));
    if (!params) return kBadParam;
    EngBlock block = nullptr;
    DropWeightContext* ctx = nullptr;
    if (int s = EngAllocRecord(block, ctx); s != kOk) return s;
    // Must be set before the parameters are read, because the failure path closes the context and
    // CcDropWeightClose releases it through this handle.
    ctx->ownBlock = block;
    if (CcReadLinearisationParams(*ctx, firstRequest, e, params) != 0) {
        (void)CcDropWeightClose(ctx);
        *firstRequest = -1;
        return kBadParam;
    }
    *out = ctx;
    return kOk;
}

// Takes the chunk requested by the previous call, or by CcDropWeightOpen for the first one, and
// puts the next id into *next, with -1 for no request. The order is head layout, weight table,
// drop-weight curves. A step that fails to read its chunk leaves the state where it was.
int CcDropWeightInitStep(DropWeightContext& ctx, int32_t* next, std::span<const uint8_t> chunk)
{
    *next = -1;
    switch (ctx.state) {
    case kDropLayout: {
        if (int s = CcReadHeadLayoutTable(chunk, ctx.inkSetType, ctx.inkSetName, ctx.weaveName, ctx.layout); s != 0)
            return s;
        // Has to come before CcBuildRankTable, which divides by weightsPerChannel. Clearing the
        // flag marks the curve set as not valid for this layout.
        if (ctx.layout.noLinearisation || ctx.layout.weightsPerChannel == 0) {
            *ctx.curveSetValid = 0;
            ctx.state = kDropFinished;
            return kOk;
        }
        if (int s = CcBuildRankTable(ctx); s != kOk) return s;
        if (ctx.weightTableId < 0) return kBadData;
        ctx.state = kDropWeights;
        *next = ctx.weightTableId;
        return kOk;
    }
    case kDropWeights:
        if (int s = CcReadWeightTable(chunk, ctx.weights); s != kOk) return s;
        if (ctx.rankCurveId < 0) return kBadData;
        ctx.state = kDropCurves;
        *next = ctx.rankCurveId;
        return kOk;
    case kDropCurves:
        if (int s = CcReadDropWeightCurves(chunk, ctx.curves); s != 0) return s;
        if (int s = CcBuildLinearisationCurves(ctx); s != kOk) return s;
        ctx.state = kDropFinished;
        return CcAddBlackFallback(ctx);
    // Further calls after the end do nothing and request nothing.
    case kDropFinished: return kOk;
    default: return kBadParam;
    }
}

// Accepts null. The handle is copied to a local first because it is stored in the very record
// being released.
int CcDropWeightClose(DropWeightContext* ctx)
{
    if (!ctx) return kOk;
    EngBlock own = ctx->ownBlock;
    return CcReleaseBlock(own);
}
