/*
 * Tests the colour engine that turns RGB, CMYK or grey input into ink amounts, in three layers.
 * The first compares the interpolation with a slow reference written here, on random grids from
 * fixed seeds. The second feeds small generated chunks through the set-up: Params holds the job,
 * Session owns the engine, and RunSetUp creates it, hands over chunk 0 and then whichever chunk
 * the engine asks for until it answers -1. The third does the same with the chunks of a sample
 * printer and checks that the results behave like a plausible separation.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"
#include "engine/packed_chunk.h"
#include "engine/print_mode_table.h"
#include "support/test_paths.h"

namespace {

using eng_test_seam::MemoryFaults;
using eng_test_seam::ScopedMemoryFaults;

// ---------------------------------------------------------------------------
// Reference tetrahedral interpolation, written from the definition: the cell
// is found by a linear scan, the tetrahedron by explicit comparisons of the
// three fractions (six cases), and the output is the weighted mean of its
// four corners with the cell width of axis 1 as the unit.
struct RefGrid {
    // Nodes per axis; an axis beyond the inputs has one node at position 0.
    int n[4];
    std::vector<int> pos[4];
    int channels;
    std::vector<uint8_t> nodes;
    // Axis 1 varies slowest and axis 4 fastest, with the channels of a node side by side. This
    // order must match the engine's, since Descriptor hands over the same bytes.
    int Node(int i1, int i2, int i3, int i4, int c) const
    {
        return nodes[static_cast<size_t>((((i1 * n[1] + i2) * n[2] + i3) * n[3] + i4) * channels + c)];
    }
};

// Returns the upper node of the cell, at least 1, so that k - 1 is a valid lower node. A level
// that lies on a node belongs to the cell below it: on {0, 128, 255}, 128 gives 1 and 129 gives 2,
// while 0 gives 1 because the scan starts there. The axis needs two nodes or more.
int RefCell(const std::vector<int>& p, int x)
{
    for (size_t k = 1; k < p.size(); ++k)
        if (p[k] >= x) return static_cast<int>(k);
    return static_cast<int>(p.size()) - 1;
}

// Weighted corner sum of the tetrahedron at axis-4 node i4 (not divided).
long RefSum(const RefGrid& g, const int x[3], int i4, int c, int& width)
{
    int k[3];
    for (int a = 0; a < 3; ++a) k[a] = RefCell(g.pos[a], x[a]);
    // The width of the axis-1 cell is the common unit. It goes back to the caller because the sum
    // still has to be divided by it.
    width = g.pos[0][k[0]] - g.pos[0][k[0] - 1];
    int f[3];
    for (int a = 0; a < 3; ++a) {
        const int lo = g.pos[a][k[a] - 1];
        const int hi = g.pos[a][k[a]];
        // Axes 2 and 3 are rescaled to that unit and truncated: with a width of 128, level 10 in a
        // cell from 0 to 64 becomes 10 x 128 / 64 = 20. An exact match with the engine depends on
        // this truncation.
        f[a] = a == 0 ? x[0] - lo : (x[a] - lo) * width / (hi - lo);
    }
    // The largest fraction picks the axis to walk first. On a tie more than one case fits, and
    // they give the same sum, because a corner where the walks differ has weight 0.
    int first, second, third;
    if (f[0] >= f[1] && f[1] >= f[2]) {
        first = 0;
        second = 1;
        third = 2;
    } else if (f[0] >= f[2] && f[2] >= f[1]) {
        first = 0;
        second = 2;
        third = 1;
    } else if (f[1] >= f[0] && f[0] >= f[2]) {
        first = 1;
        second = 0;
        third = 2;
    } else if (f[1] >= f[2] && f[2] >= f[0]) {
        first = 1;
        second = 2;
        third = 0;
    } else if (f[2] >= f[0] && f[0] >= f[1]) {
        first = 2;
        second = 0;
        third = 1;
    } else {
        first = 2;
        second = 1;
        third = 0;
    }
    // The walk goes from the lowest corner of the cell to the highest, one axis at a time. The
    // four weights add up to the width, so four equal corners of 200 give 200 x width.
    int idx[3] = {k[0] - 1, k[1] - 1, k[2] - 1};
    long sum = static_cast<long>(width - f[first]) * g.Node(idx[0], idx[1], idx[2], i4, c);
    idx[first] += 1;
    sum += static_cast<long>(f[first] - f[second]) * g.Node(idx[0], idx[1], idx[2], i4, c);
    idx[second] += 1;
    sum += static_cast<long>(f[second] - f[third]) * g.Node(idx[0], idx[1], idx[2], i4, c);
    idx[third] += 1;
    sum += static_cast<long>(f[third]) * g.Node(idx[0], idx[1], idx[2], i4, c);
    return sum;
}

int Ref3(const RefGrid& g, int x1, int x2, int x3, int c)
{
    const int x[3] = {x1, x2, x3};
    int w = 0;
    const long s = RefSum(g, x, 0, c, w);
    return static_cast<int>(s / w);
}

int Ref4(const RefGrid& g, int a, int b, int cc, int d, int c)
{
    const int x[3] = {a, b, cc};
    const int k4 = RefCell(g.pos[3], d);
    int w = 0;
    // Both ends of the axis-4 cell are summed with the same three inputs, so w has the same value
    // after either call.
    const long lower = RefSum(g, x, k4 - 1, c, w);
    const long upper = RefSum(g, x, k4, c, w);
    const int lo = g.pos[3][k4 - 1];
    const int hi = g.pos[3][k4];
    // The two sums are blended before the single division. Dividing each by w first would truncate
    // more than once and could lose a level.
    return static_cast<int>((upper * (d - lo) + lower * (hi - d)) / (static_cast<long>(hi - lo) * w));
}

// The ends 0 and 255 are fixed so that each byte level falls in some cell. Drawn duplicates are
// rejected, which keeps the cell widths above 0 for the divisions in RefSum. There are 254 inner
// levels, so n must not pass 256 or the loop would not end.
std::vector<int> RandomAxis(std::mt19937& rng, int n)
{
    std::vector<int> p{0, 255};
    std::uniform_int_distribution<int> pick(1, 254);
    while (static_cast<int>(p.size()) < n) {
        const int v = pick(rng);
        if (std::find(p.begin(), p.end(), v) == p.end()) p.push_back(v);
    }
    std::sort(p.begin(), p.end());
    return p;
}

RefGrid RandomGrid(std::mt19937& rng, int inputs, const int (&n)[4], int channels)
{
    RefGrid g;
    g.channels = channels;
    for (int a = 0; a < 4; ++a) {
        g.n[a] = a < inputs ? n[a] : 1;
        g.pos[a] = a < inputs ? RandomAxis(rng, n[a]) : std::vector<int>{0};
    }
    const size_t count = static_cast<size_t>(g.n[0]) * g.n[1] * g.n[2] * g.n[3] * channels;
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < count; ++i) g.nodes.push_back(static_cast<uint8_t>(byte(rng)));
    return g;
}

// A descriptor over the reference grid's bytes.
struct Descriptor {
    // The lut pointer refers to the bytes member of the same object, so a copy of a Descriptor
    // would still read the bytes of the first one.
    TableDescriptor d{};
    std::vector<uint8_t> bytes;
    explicit Descriptor(const RefGrid& g) : bytes(g.nodes)
    {
        d.outputChannels = static_cast<uint32_t>(g.channels);
        for (int a = 0; a < 4; ++a) {
            d.gridSize[a] = static_cast<uint32_t>(g.n[a]);
            for (size_t i = 0; i < g.pos[a].size(); ++i) d.nodePositions[a][i] = static_cast<uint8_t>(g.pos[a][i]);
        }
        d.lut = bytes.data();
    }
};

TEST(LutColourEngine, TetrahedralInterpolationMatchesReference)
{
    std::mt19937 rng(20261226);
    std::uniform_int_distribution<int> level(0, 255);
    // The shapes go from a single cell to 17 nodes per axis; the uneven one would expose swapped
    // axis strides.
    const int shapes[][4] = {{2, 2, 2, 1}, {5, 5, 5, 1}, {9, 4, 7, 1}, {17, 17, 17, 1}};
    for (const auto& n : shapes) {
        const RefGrid g = RandomGrid(rng, 3, n, 4);
        Descriptor desc(g);
        for (int t = 0; t < 400; ++t) {
            const int x[3] = {level(rng), level(rng), level(rng)};
            uint8_t out[4];
            CcInterpTetra3Point(desc.d, static_cast<uint8_t>(x[0]), static_cast<uint8_t>(x[1]),
                                static_cast<uint8_t>(x[2]), out);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out[c], Ref3(g, x[0], x[1], x[2], c))
                    << "grid " << n[0] << "x" << n[1] << "x" << n[2] << " at " << x[0] << "," << x[1] << "," << x[2];
        }
        // At every node the output is the node itself.
        uint8_t out[4];
        // The point takes the second node on axis 1, the first on axis 2 and the last on axis 3,
        // so both ends of an axis are met exactly.
        CcInterpTetra3Point(desc.d, static_cast<uint8_t>(g.pos[0][1]), static_cast<uint8_t>(g.pos[1][0]),
                            static_cast<uint8_t>(g.pos[2][g.n[2] - 1]), out);
        EXPECT_EQ(out[2], g.Node(1, 0, g.n[2] - 1, 0, 2));
    }
}

TEST(LutColourEngine, FourInputInterpolationMatchesReference)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 255);
    const int n[4] = {5, 4, 6, 7};
    const RefGrid g = RandomGrid(rng, 4, n, 4);
    Descriptor desc(g);
    for (int t = 0; t < 1000; ++t) {
        const int x[4] = {level(rng), level(rng), level(rng), level(rng)};
        uint8_t out[4];
        CcInterpTetra4(desc.d, static_cast<uint8_t>(x[0]), static_cast<uint8_t>(x[1]), static_cast<uint8_t>(x[2]),
                       static_cast<uint8_t>(x[3]), out);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(out[c], Ref4(g, x[0], x[1], x[2], x[3], c)) << x[0] << "," << x[1] << "," << x[2] << "," << x[3];
    }
}

// ---------------------------------------------------------------------------
// Set-up through the chunk protocol on a small data set made with the writers.

using DataSet = std::map<int32_t, std::vector<uint8_t>>;

std::vector<uint8_t> TextChunk(const std::string& s) { return {s.begin(), s.end()}; }

LutGridSpec RgbGrid()
{
    // Three nodes per axis; channels C, M, Y, K: cyan from red's absence and
    // so on, black from the minimum (a crude but monotone separation).
    LutGridSpec g;
    g.inputs = 3;
    g.channels = 4;
    // The id 0 stands at index 3, where the nodes hold black; the set-up test expects that index
    // in blackChannel.
    g.channelIds = {1, 2, 3, 0};
    g.kind = 1;
    const uint8_t levels[3] = {0, 128, 255};
    for (auto& p : g.positions) p.clear();
    for (int a = 0; a < 3; ++a) g.positions[a] = {0, 128, 255};
    for (int r = 0; r < 3; ++r)
        for (int gg = 0; gg < 3; ++gg)
            for (int b = 0; b < 3; ++b) {
                // Full red (255, 0, 0) becomes {0, 255, 255, 0}, and the grey node (128, 128, 128)
                // becomes {0, 0, 0, 127}, since the common part moves to black entirely.
                const int c = 255 - levels[r], m = 255 - levels[gg], y = 255 - levels[b];
                const int k = std::min({c, m, y});
                g.nodes.insert(g.nodes.end(), {static_cast<uint8_t>(c - k), static_cast<uint8_t>(m - k),
                                               static_cast<uint8_t>(y - k), static_cast<uint8_t>(k)});
            }
    return g;
}

TaggedLutSpec RgbLut()
{
    TaggedLutSpec s;
    s.clut = RgbGrid();
    s.cdbg = std::array<int16_t, 2>{100, 100};
    s.cgry = std::vector<uint8_t>(12, 0);
    s.gama = int16_t{150};
    return s;
}

// One row that fits the job in Params: 720 in both directions, media selector 1, and HYB, P101 and
// M4 at list positions 1, 1 and 4, the numbers Params gives as halftone type, media code and
// colour mode. Tests change the row or the job to see the set-up fail or ask for other chunks.
PrintModeTableSpec Modes(int32_t lutId = 120)
{
    PrintModeTableSpec t;
    PrintModeRowSpec r;
    r.mainLutId = lutId;
    r.dotTableIds[0] = 801;
    r.dotTableIds[1] = 811;
    r.halftoneId = 701;
    r.typeName = "HYB";
    r.mediaName = "P101";
    r.resolutionX = r.resolutionY = 720;
    r.modeName = "M4";
    r.mediaSelector = 1;
    r.transitionWidths[0] = 16;
    r.lacetName = "FINE";
    t.rows = {r};
    t.typeNames = {"NONE", "HYB", "ERR", "ORD"};
    t.mediaNames = {"P000", "P101"};
    t.modeNames = {"M0", "M1", "M2", "M3", "M4"};
    // The first clut id of a row is a base to which one of these is added: 300 becomes 301, or 303
    // with the third.
    t.clutOffsets = {1, 2, 3};
    return t;
}

struct Params {
    ColorParams cp{};
    EngineParams ep{};
    std::vector<OptionPair> options;
    OptionList list{};
    Params()
    {
        cp.colorMode = 4;
        cp.mediaSelector = 1;
        cp.mediaCode = 1;
        ep.halftoneType = 1;
        ep.pixelLayout = 3;
        ep.inkSetType = 1;
        ep.resolutionX = ep.resolutionY = 720;
        ep.dotBits = 2;
    }
    void Option(int32_t key, const void* value)
    {
        options.push_back({key, value});
        list = {static_cast<int32_t>(options.size()), options.data()};
        cp.optionList = &list;
    }
};

// Owns the engine and disposes it at the end of a test. A test that disposes s.e by hand has to
// set it to null, or the destructor would dispose it again. The chunk ids are kept in requests in
// the order asked for.
struct Session {
    LutColorEngine* e = nullptr;
    int status = 0;
    std::vector<int32_t> requests;
    ~Session()
    {
        if (e) {
            EXPECT_EQ(CcLutDispose(e), 0);
        }
    }
};

// Runs the colour set-up loop: chunk 0 first, then every requested chunk.
void RunSetUp(Session& s, const Params& p, const DataSet& data)
{
    int32_t first = -1;
    s.status = CcLutCreate(&p.cp, &p.ep, 0, &first, &s.e);
    if (s.status != 0) return;
    EXPECT_EQ(first, 0);
    int32_t request = 0;
    // The limit of 10 ends the loop if the engine keeps asking.
    while (request != -1 && s.requests.size() < 10) {
        s.requests.push_back(request);
        auto it = data.find(request);
        if (it == data.end()) {
            s.status = -1;
            return;
        }
        // The step takes the chunk asked for last and overwrites request with the next id, or with
        // -1 when nothing more is needed.
        s.status = CcLutInitStep(s.e, it->second, &request);
        if (s.status != 0) return;
    }
}

DataSet BasicSet() { return {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(RgbLut())}}; }

TEST(LutColourEngine, SetUpBuildsTheDescriptor)
{
    Params p;
    Session s;
    RunSetUp(s, p, BasicSet());
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.requests, (std::vector<int32_t>{0, 120}));
    TableDescriptor* d = CcLutGetDescriptor(s.e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mainLutId, 120);
    // This id and the two dot table ids come from the row in Modes. The set-up passes them on in
    // the descriptor without requesting those chunks itself.
    EXPECT_EQ(d->firstHalftoneRequest, 701);
    EXPECT_EQ(d->interiorDotTableId, 801);
    EXPECT_EQ(d->edgeDotTableId, 811);
    EXPECT_EQ(d->transitionWidths[0], 16);
    EXPECT_EQ(d->tableVersion, 510);
    EXPECT_EQ(d->gains[2], 1.0f);
    EXPECT_EQ(s.e->blackChannel, 3);
    EXPECT_STREQ(s.e->weaveName, "FINE");
    // Grey curve: black of the diagonal. White gets none, black full; in
    // between the grid is linear in 128-level steps: (255 - i) - max(0, ...).
    EXPECT_EQ(d->greyCurve[255], 0);
    EXPECT_EQ(d->greyCurve[0], 255);
    EXPECT_EQ(d->greyCurve[128], 127);
    for (int i = 1; i < 255; ++i) EXPECT_GE(d->greyCurve[i - 1], d->greyCurve[i]) << i;
    EXPECT_EQ(CcLutSetGains(d, 0.8f, 0.9f, 1.0f, 1.1f), 0);
    EXPECT_EQ(d->gains[0], 0.8f);
    EXPECT_EQ(d->gains[3], 1.1f);
    EXPECT_EQ(CcTableKind(d, 1), 1);
    EXPECT_EQ(CcTableKind(d, 2), -1);
}

TEST(LutColourEngine, AuxiliaryChunkOrder)
{
    static const uint8_t on = 1, off = 0, third = 3;
    // The main LUT 120 is expected last, after the auxiliary chunks in the order of the row. The
    // first clut is skipped unless option 272 is present and not 0; the other two follow the row
    // alone in these cases, where -1 means none.
    const struct {
        const char* name;
        int32_t clutIds[3];
        const uint8_t* option272;
        const uint8_t* option288;
        std::vector<int32_t> requests;
    } cases[] = {
        {"no auxiliary chunks", {-1, -1, -1}, &on, nullptr, {0, 120}},
        {"clut A with option 272 takes the first offset", {300, -1, -1}, &on, nullptr, {0, 301, 120}},
        {"option 288 = 3 takes the third offset", {300, -1, -1}, &on, &third, {0, 303, 120}},
        {"clut A without option 272", {300, 310, -1}, nullptr, nullptr, {0, 310, 120}},
        {"option 272 of 0", {300, -1, 320}, &off, nullptr, {0, 320, 120}},
        {"all three", {300, 310, 320}, &on, nullptr, {0, 301, 310, 320, 120}},
    };
    LutGridSpec clut = RgbGrid();
    const std::array<int16_t, 9> identity{16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    for (const auto& c : cases) {
        PrintModeTableSpec modes = Modes();
        std::copy(std::begin(c.clutIds), std::end(c.clutIds), modes.rows[0].clutIds);
        DataSet data = {{0, TextChunk(CcWritePrintModeTable(modes))},
                        {120, CcWriteLutTagged(RgbLut())},
                        {301, CcWriteClutChunk(clut)},
                        {303, CcWriteClutChunk(clut)},
                        {310, CcWriteClutChunk(clut)},
                        {320, CcWriteClutGamaChunk(identity, 100)}};
        Params p;
        // A null pointer leaves the option out, which is a different case from passing a value of
        // 0.
        if (c.option272) p.Option(272, c.option272);
        if (c.option288) p.Option(288, c.option288);
        Session s;
        RunSetUp(s, p, data);
        EXPECT_EQ(s.status, 0) << c.name;
        EXPECT_EQ(s.requests, c.requests) << c.name;
    }
}

TEST(LutColourEngine, CreateRewritesModes)
{
    // Create alone does the rewriting, so no chunk is fed. The wanted values are read from the
    // engine's own copies of the parameters. Grey input outranks the colour mode asked for: layout
    // 0 turns mode 4 into 0.
    const struct {
        const char* name;
        int halftoneType, pixelLayout, colourMode, greyMode;
        int wantType, wantMode, wantSelector;
    } cases[] = {
        {"halftone type 0 is 3 with colour mode 2", 0, 3, 4, 0, 3, 2, 4},
        {"grey input forces mode 0", 1, 0, 4, 0, 1, 0, 0},
        {"grey mode 4", 1, 3, 5, 4, 1, 0, 0},
        {"grey mode 1", 1, 3, 5, 1, 1, 5, 4},
        {"colour mode 6", 1, 3, 6, 0, 1, 6, 6},
    };
    for (const auto& c : cases) {
        Params p;
        p.ep.halftoneType = c.halftoneType;
        p.ep.pixelLayout = c.pixelLayout;
        p.cp.colorMode = c.colourMode;
        p.cp.greyMode = c.greyMode;
        LutColorEngine* e = nullptr;
        int32_t first = -1;
        ASSERT_EQ(CcLutCreate(&p.cp, &p.ep, 0, &first, &e), 0) << c.name;
        EXPECT_EQ(e->engineParams.halftoneType, c.wantType) << c.name;
        EXPECT_EQ(e->colorParams.colorMode, c.wantMode) << c.name;
        EXPECT_EQ(e->modeSelector, c.wantSelector) << c.name;
        EXPECT_EQ(CcLutDispose(e), 0);
    }
}

TEST(LutColourEngine, SetUpFailures)
{
    TaggedLutSpec kindless = RgbLut();
    kindless.clut->kind = 0;
    static const int32_t scale = 900;
    // An empty chunk counts as a bad parameter, unlike contents that cannot be used, which give
    // kBadData.
    const struct {
        const char* name;
        DataSet data;
        const void* option768;
        int status;
    } cases[] = {
        {"row with main LUT id 0", {{0, TextChunk(CcWritePrintModeTable(Modes(0)))}}, nullptr, eng_status::kBadData},
        {"malformed table", {{0, TextChunk("no marker here")}}, nullptr, eng_status::kBadData},
        {"LUT of kind 0",
         {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(kindless)}},
         nullptr,
         eng_status::kBadData},
        {"LUT of kind 0 with option 768",
         {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(kindless)}},
         &scale,
         eng_status::kBadData},
        {"empty chunk", {{0, {}}}, nullptr, eng_status::kBadParam},
    };
    for (const auto& c : cases) {
        Params p;
        if (c.option768) p.Option(768, c.option768);
        Session s;
        RunSetUp(s, p, c.data);
        EXPECT_EQ(s.status, c.status) << c.name;
    }
    // No matching row: a different resolution.
    Params p;
    p.ep.resolutionX = 1440;
    Session s;
    RunSetUp(s, p, BasicSet());
    EXPECT_EQ(s.status, eng_status::kBadData);
}

TEST(LutColourEngine, CurveRecordWithoutFlagFailsTheDensityScale)
{
    TaggedLutSpec lut = RgbLut();
    CurveRecordSpec egry;
    egry.channels = 4;
    egry.nodeLevels = {0, 255};
    egry.values.assign(8, 100);
    lut.egry = egry;
    static const int32_t scale = 512;
    static const int32_t unchanged = 1024;
    // The LUT has an egry record but no encd entry. A scale of 1024 is a factor of 1 and passes;
    // 512 asks for a real change and is refused.
    for (const int32_t* value : {&scale, &unchanged}) {
        Params p;
        // Colour mode 4 would drop the curve record in the RGB adjustment
        // pass; colour mode 2 selects the same row and keeps it.
        p.cp.colorMode = 2;
        p.Option(768, value);
        Session s;
        RunSetUp(s, p, {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(lut)}});
        EXPECT_EQ(s.status, *value == 1024 ? 0 : eng_status::kBadData) << *value;
    }
}

TEST(LutColourEngine, DensityScaleHalvesTheGrid)
{
    static const int32_t scale = 512;  // one half
    Params p;
    p.Option(768, &scale);
    Session s;
    RunSetUp(s, p, BasicSet());
    ASSERT_EQ(s.status, 0);
    // Both checks below come to 128: 255 x 512 + 512 is 131072, and shifted right by 10 that is
    // 128.
    const TableDescriptor& d = *s.e->descriptor;
    // Node (0, 0, 0) is black: {0, 0, 0, 255} -> 255 x 512 / 1024 rounded = 128.
    EXPECT_EQ(d.lut[3], 128);
    // The grey curve goes through the inverse of the halved ink curve: with
    // 100 % limits r[i] = i, so map[i] = (512 i + 512) >> 10.
    EXPECT_EQ(d.greyCurve[0], (512 * 255 + 512) >> 10);
}

TEST(LutColourEngine, ReadyLinearisationEndsTheSetUp)
{
    // A valid record with one curve for key 0, and records the reader must
    // refuse: a bad marker, a stated total beyond the bytes given, a curve
    // that runs past the stated total.
    std::vector<uint8_t> ready(32 + 8 + 512 + 128, 0);
    // The total is 680 bytes: a 32-byte header, one 8-byte directory entry, 256 values of two
    // bytes, and 128 bytes that stay 0.
    EngWriteLE32(ready.data(), static_cast<uint32_t>(ready.size()));
    EngWriteLE32(ready.data() + 8, 400);
    EngWriteLE32(ready.data() + 16, 256);
    EngWriteLE32(ready.data() + 20, 12);
    EngWriteLE32(ready.data() + 24, 1);
    // The directory entry: the curve starts at 40, right after the entry itself, and belongs to
    // key 0.
    EngWriteLE32(ready.data() + 32, 40);
    EngWriteLE32(ready.data() + 36, 0);
    for (int i = 0; i < 256; ++i) EngWriteLE16(ready.data() + 40 + 2 * i, static_cast<uint16_t>(i * 16));
    std::vector<uint8_t> bad = ready;
    // The marker 400 has the low byte 144, so clearing that byte makes it 256.
    bad[8] = 0;
    std::vector<uint8_t> curvePastTotal = ready;
    // The curve now starts at 680 - 511 = 169 and would end at 169 + 512 = 681, one byte past the
    // total.
    EngWriteLE32(curvePastTotal.data() + 32, static_cast<uint32_t>(ready.size() - 511));
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        uint32_t size;
        int valid;
    };
    const auto whole = static_cast<uint32_t>(ready.size());
    const Case cases[] = {
        {"valid", &ready, whole, 1},
        {"bad marker", &bad, whole, 0},
        {"stated total beyond the bytes given", &ready, whole - 1, 0},
        {"fewer bytes than a header", &ready, 31, 0},
        {"curve past the total", &curvePastTotal, whole, 0},
    };
    for (const Case& c : cases) {
        // The option pairs the address with a size of its own, so a case can state 31 bytes while
        // the buffer keeps its 680.
        const ReadyLinearisationOption option{c.bytes->data(), c.size};
        Params p;
        p.Option(560, &option);
        Session s;
        RunSetUp(s, p, BasicSet());
        // A refused record does not fail the set-up: the status stays 0, two chunks are requested
        // as with a valid one, and curveSetValid tells that there are no curves to use.
        ASSERT_EQ(s.status, 0) << c.what;
        EXPECT_EQ(s.requests.size(), 2u) << c.what;
        const TableDescriptor& d = *s.e->descriptor;
        EXPECT_EQ(d.curveSetValid, c.valid) << c.what;
        if (c.valid == 1) {
            EXPECT_EQ(d.curveSet->count, 1);
            EXPECT_EQ(d.curveSet->shift, 4);
            EXPECT_EQ(d.curveSet->curves[0][255], 255 * 16);
        }
    }
}

TEST(LutColourEngine, FourInputGreyCurveRunsBackwards)
{
    TaggedLutSpec lut;
    LutGridSpec g;
    g.inputs = 4;
    g.channels = 4;
    g.channelIds = {1, 2, 3, 0};
    g.kind = 1;
    for (int a = 0; a < 4; ++a) g.positions[a] = {0, 255};
    // The lowest bit of n is the node index on axis 4, the fastest axis.
    for (int n = 0; n < 16; ++n) {
        // Black follows the fourth input only.
        const uint8_t k = (n & 1) ? 255 : 0;
        g.nodes.insert(g.nodes.end(), {0, 0, 0, k});
    }
    lut.clut = g;
    lut.cdbg = std::array<int16_t, 2>{100, 100};
    Params p;
    p.ep.pixelLayout = 4;
    Session s;
    RunSetUp(s, p, {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(lut)}});
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = *s.e->descriptor;
    // greyCurve[255 - i] is the black output at (0, 0, 0, i) = i.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d.greyCurve[255 - i], i) << i;
}

TEST(LutColourEngine, KindThreeGreyCurveNeverZeroBelowWhite)
{
    TaggedLutSpec lut = RgbLut();
    lut.clut->kind = 3;
    for (size_t i = 3; i < lut.clut->nodes.size(); i += 4) lut.clut->nodes[i] = 0;  // no black anywhere
    Params p;
    Session s;
    RunSetUp(s, p, {{0, TextChunk(CcWritePrintModeTable(Modes()))}, {120, CcWriteLutTagged(lut)}});
    ASSERT_EQ(s.status, 0);
    // The interpolated black is 0 at every level, so these ones come from a floor of 1 below
    // white; white itself is exempt.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(s.e->descriptor->greyCurve[i], 1) << i;
    EXPECT_EQ(s.e->descriptor->greyCurve[255], 0);
}

TEST(LutColourEngine, MemoryFailuresLeaveNothingBehind)
{
    const DataSet data = BasicSet();
    // Fail each allocation and each lock of create and set-up in turn.
    for (int n = 1; n <= 12; ++n) {
        for (bool lock : {false, true}) {
            MemoryFaults faults;
            (lock ? faults.failLockAt : faults.failAllocAt) = n;
            {
                // Declared before the session, so the guard is still in force when the session
                // goes out of scope.
                ScopedMemoryFaults guard(faults);
                Params p;
                Session s;
                RunSetUp(s, p, data);
                // Once n passes the number of calls that the set-up makes, nothing fails and the
                // status is 0, so success is accepted here as well.
                if (s.status != 0) {
                    EXPECT_TRUE(s.status == eng_status::kAllocFailed || s.status == eng_status::kLockFailed)
                        << n << " " << s.status;
                }
                // A failed set-up may leave an engine behind. It is disposed here because the
                // block count is read before the session's destructor runs; clearing the pointer
                // keeps that destructor from doing it again.
                if (s.e) {
                    EXPECT_EQ(CcLutDispose(s.e), 0);
                    s.e = nullptr;
                }
                EXPECT_EQ(faults.liveBlocks, 0) << (lock ? "lock " : "alloc ") << n;
            }
        }
    }
    // A failing release during dispose is reported and the rest still goes.
    MemoryFaults faults;
    faults.failFreeAt = 2;
    ScopedMemoryFaults guard(faults);
    Params p;
    Session s;
    RunSetUp(s, p, data);
    ASSERT_EQ(s.status, 0);
    const int before = faults.freeCalls;
    // Counting from the calls made so far makes the first release of the dispose the failing one.
    faults.failFreeAt = before + 1;
    EXPECT_EQ(CcLutDispose(s.e), eng_status::kFreeFailed);
    s.e = nullptr;
    // At least six release calls during the dispose show that it went on past the first, which
    // failed.
    EXPECT_GT(faults.freeCalls, before + 5);
}

// ---------------------------------------------------------------------------
// The sample printer's halftone data sets.

namespace sample {

// The id replaces the last digits before the extension: 120 gives Vozo120.bin and 7 gives
// Vozo007.bin. Chunk 0 keeps the name as it stands.
std::vector<uint8_t> LoadChunk(const char* folder, int32_t id)
{
    std::string name = "Vozo000.bin";
    if (id != 0) {
        const std::string digits = std::to_string(id);
        name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    }
    const auto path = vbtest::SampleDir() / "printer" / folder / name;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Chunks may be stored packed; the chunk feed unpacks them.
    ChunkUnpacker* unpacker = nullptr;
    EXPECT_EQ(EngCreateUnpacker(&unpacker), 0);
    std::span<const uint8_t> out;
    EXPECT_EQ(EngUnpackChunk(unpacker, stored, &out), 0) << path;
    // The bytes are copied out before the unpacker is destroyed, so the result does not depend on
    // memory behind the span.
    std::vector<uint8_t> chunk(out.begin(), out.end());
    EngDestroyUnpacker(unpacker);
    return chunk;
}

// Runs the set-up on the chunks of one data-set folder.
void RunSample(Session& s, const Params& p, const char* folder)
{
    int32_t first = -1;
    s.status = CcLutCreate(&p.cp, &p.ep, 0, &first, &s.e);
    int32_t request = 0;
    while (s.status == 0 && request != -1 && s.requests.size() < 10) {
        s.requests.push_back(request);
        const auto chunk = LoadChunk(folder, request);
        // This ASSERT returns from the helper alone; the calling test carries on with its own
        // status check.
        ASSERT_FALSE(chunk.empty()) << folder << " chunk " << request;
        s.status = CcLutInitStep(s.e, chunk, &request);
    }
}

// A plain-paper job at 720 dpi as the halftone wrapper describes it.
Params PlainPaper(int pixelLayout, int inkSet)
{
    Params p;
    p.ep.pixelLayout = pixelLayout;
    p.ep.inkSetType = inkSet;
    p.ep.mediaSelector = 1;
    p.cp.mediaSelector = 1;
    p.cp.mediaCode = 101;
    return p;
}

int Total(const uint8_t* v) { return v[0] + v[1] + v[2] + v[3]; }

TEST(LutColourEngineSample, RgbSeparationIsSensible)
{
    Params p = PlainPaper(3, 1);
    Session s;
    RunSample(s, p, "VpTh2");
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = *CcLutGetDescriptor(s.e);
    ASSERT_EQ(d.outputChannels, 4u);
    uint8_t out[4];
    CcInterpTetra3Point(d, 255, 255, 255, out);
    EXPECT_EQ(Total(out), 0) << "white prints no ink";
    CcInterpTetra3Point(d, 0, 0, 0, out);
    EXPECT_EQ(out[3], 255) << "black prints full black";
    EXPECT_LE(Total(out), 765) << "within the ink limit";
    // A grey ramp from white to black: every ink and the total never fall.
    uint8_t previous[4] = {0, 0, 0, 0};
    // The counter is an int because an unsigned byte would wrap from 0 to 255 and the loop would
    // not end.
    for (int level = 255; level >= 0; --level) {
        const auto l = static_cast<uint8_t>(level);
        CcInterpTetra3Point(d, l, l, l, out);
        for (int c = 0; c < 4; ++c) ASSERT_GE(out[c], previous[c]) << "level " << level << " ink " << c;
        // Greys stay neutral: magenta and yellow balanced against cyan.
        ASSERT_EQ(out[1], out[2]) << level;
        ASSERT_LE(out[1], out[0]) << level;
        std::copy(out, out + 4, previous);
    }
    // Primaries: red is magenta and yellow, blue cyan and magenta, no black.
    CcInterpTetra3Point(d, 255, 0, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_GT(out[1], 200);
    EXPECT_GT(out[2], 200);
    EXPECT_EQ(out[3], 0);
    CcInterpTetra3Point(d, 0, 0, 255, out);
    EXPECT_GT(out[0], 200);
    EXPECT_GT(out[1], 200);
    EXPECT_EQ(out[2], 0);
    // The grey curve gives black from the dark greys on, falling to none at white.
    EXPECT_EQ(d.greyCurve[0], 255);
    EXPECT_EQ(d.greyCurve[255], 0);
    for (int i = 1; i < 256; ++i) EXPECT_LE(d.greyCurve[i], d.greyCurve[i - 1]) << i;
}

TEST(LutColourEngineSample, CmykTableLimitsInk)
{
    Params p = PlainPaper(4, 1);
    Session s;
    RunSample(s, p, "VpTh");
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = *CcLutGetDescriptor(s.e);
    // The calls below need a real fourth axis, so a table with a single node there ends the test.
    ASSERT_GT(d.gridSize[3], 1u);
    uint8_t out[4];
    CcInterpTetra4(d, 0, 0, 0, 0, out);
    EXPECT_EQ(Total(out), 0);
    CcInterpTetra4(d, 0, 0, 0, 255, out);
    EXPECT_EQ(out[3], 255);
    CcInterpTetra4(d, 128, 64, 32, 0, out);  // light inks pass unchanged
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 64);
    EXPECT_EQ(out[2], 32);
    CcInterpTetra4(d, 255, 255, 255, 255, out);
    EXPECT_EQ(out[3], 255);
    // The four inputs ask for 1020 in total; the table has to bring that down to 765, three full
    // inks, with 2 more allowed here.
    EXPECT_LE(Total(out), 765 + 2);
    EXPECT_EQ(d.greyCurve[0], 255);  // reversed: grey level 0 is full black
}

TEST(LutColourEngineSample, GreyJobTakesTheGreyRow)
{
    Params p = PlainPaper(0, 0);
    Session s;
    RunSample(s, p, "VpTh");
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = *CcLutGetDescriptor(s.e);
    EXPECT_EQ(d.outputChannels, 1u);
    // The grey table takes the inverted grey of the wrapper (255 full black).
    // White gives no black, which the curve of a table of kind 1 lifts to 1.
    EXPECT_EQ(d.greyCurve[0], 1);
    EXPECT_EQ(d.greyCurve[255], 255);
    for (int i = 1; i < 256; ++i) EXPECT_GE(d.greyCurve[i], d.greyCurve[i - 1]) << i;
}

TEST(LutColourEngineSample, DotTablesRiseMonotonically)
{
    Params p = PlainPaper(3, 1);
    Session s;
    RunSample(s, p, "VpTh2");
    ASSERT_EQ(s.status, 0);
    const TableDescriptor& d = *CcLutGetDescriptor(s.e);
    for (int32_t id : {d.interiorDotTableId, d.edgeDotTableId}) {
        const auto chunk = LoadChunk("VpTh2", id);
        // The span below has a fixed extent, so the literal 9 there has to equal kInkDotSlotCount.
        auto slots = std::make_unique<InkDotSlot[]>(kInkDotSlotCount);
        auto scratch = std::make_unique<DotTableScratch>();
        int extra = 0;
        ASSERT_EQ(
            EngLoadDotTables(chunk, 1, *scratch, std::span<InkDotSlot, kInkDotSlotCount>(slots.get(), 9), 1, extra), 0)
            << id;
        const DotLevelTable& t = slots[0].tables[1];
        EXPECT_EQ(t.level[0][0], 0) << id;
        EXPECT_GT(t.level[511][2], 3000) << id;
        for (int l = 1; l < kDotLevels; ++l) {
            // Besides rising from level to level, the three columns are ordered within a level:
            // column 0 is the largest and column 2 the smallest, so the bound of kDotFullScale on
            // column 0 holds for the others too.
            for (int c = 0; c < 3; ++c) ASSERT_GE(t.level[l][c], t.level[l - 1][c]) << id << " level " << l;
            ASSERT_GE(t.level[l][0], t.level[l][1]);
            ASSERT_GE(t.level[l][1], t.level[l][2]);
            ASSERT_LE(t.level[l][0], kDotFullScale);
        }
    }
    // Every row of both tables names chunks that exist.
    for (const char* folder : {"VpTh", "VpTh2"}) {
        const auto table = LoadChunk(folder, 0);
        // The buffer has room for kPrintModeMaxRows rows; the checks below look at the first count
        // of them.
        std::vector<PrintModeRow> rows(kPrintModeMaxRows);
        PrintModeTableInfo info{};
        int status = 0;
        const int count = CcReadPrintModeTable(rows, table, info, status);
        ASSERT_GT(count, 0) << folder;
        for (int i = 0; i < count; ++i)
            for (int32_t id : {rows[i].mainLutId, rows[i].halftoneId, rows[i].interiorDotTableId,
                               rows[i].edgeDotTableId, rows[i].rankCurveId})
                ASSERT_FALSE(LoadChunk(folder, id).empty()) << folder << " row " << i << " chunk " << id;
    }
}

}  // namespace sample

}  // namespace
