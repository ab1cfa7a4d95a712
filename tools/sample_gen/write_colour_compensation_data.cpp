// The compensation chunks of the halftone data sets: the ink map (980), the
// head-ID reference (990, IcData text), the head layout (991), the head-ID
// rank curves (at the colour LUTs' mode base + the rows' rank-curve offset)
// and the drop-weight curves (the rows' rank-curve id). Written into every
// folder and under every data-set name the print modes use, next to the
// tables the halftone data writer puts there.
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/head_id_compensation.h"
#include "engine/head_layout_table.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Key byte of the printer's head-ID record that the ink map answers.
constexpr uint8_t kPrinterKey = 1;
// Head rows per head and dot sizes of the two-bit dots.
constexpr uint8_t kNozzleRows = 1;
constexpr uint8_t kDotSizes = 3;
// The one size of one-bit dots is the third column of its dot table.
constexpr uint8_t kOneBitSize = 2;
// Ink ids of the channels of ink-set type 1 in head order (C, M, Y, K) and
// the black head of the grey ink set 0.
constexpr uint8_t kColourKeys[] = {1, 2, 3, 0};
constexpr uint8_t kBlackHead = 3;
// Rank at which a drop is of its nominal weight, and the weight change per rank.
constexpr int kNominalRank = 50;
constexpr double kWeightPerRank = 0.004;
// Head-ID ranks: defaults of the reference (step 2, lowest 30, ranks 0 to 20);
// the difference 0 gives rank 10, the identity curve.
constexpr RankParams kRankDefaults{2, 3, 30, 20, 0};
constexpr int kRanks = 21;
constexpr int kIdentityRank = 10;
constexpr uint8_t kReferenceId = 50;

// Same rule as the halftone data writer: the digits end four characters
// before the end of the data set's name.
std::string ChunkName(std::string_view dataSet, int32_t id)
{
    std::string name(dataSet);
    const std::string digits = std::to_string(id);
    if (name.size() < digits.size() + 4) throw std::runtime_error("data-set name too short");
    name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    return name;
}

std::vector<uint8_t> InkMap(const SamplePrinter& p)
{
    InkMapGroupSpec g;
    g.key = kPrinterKey;
    for (int head = 0; head < p.inkCount; ++head) g.channels.push_back(static_cast<uint8_t>(head));
    return CcWriteInkMap({g});
}

std::string Reference(const SamplePrinter& p)
{
    IcDataSpec s;
    s.inkNum = p.inkCount;
    s.idRows = {std::vector<int>(static_cast<size_t>(p.inkCount), kReferenceId)};
    s.defaults = kRankDefaults;
    IcDataSpec::ModeRow row;
    row.kind = "single";
    row.references = {{'n', 1}};
    s.modeRows = {row};
    return CcWriteIcData(s);
}

// Rank r darkens (r above 10) or lightens (below) the mid-tones by a power
// curve; the end points stay.
std::vector<uint8_t> RankCurves()
{
    std::vector<std::vector<uint8_t>> curves;
    for (int r = 0; r < kRanks; ++r) {
        const double gamma = 1.0 - (r - kIdentityRank) * 0.03;
        std::vector<uint8_t> c(256);
        for (int i = 0; i < 256; ++i)
            c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, gamma)));
        curves.push_back(c);
    }
    return CcWriteRankCurves(curves);
}

std::vector<uint8_t> HeadLayout(const SamplePrinter& p)
{
    HeadLayoutSpec s;
    s.heads = static_cast<uint8_t>(p.inkCount);
    s.rows = kNozzleRows;
    s.sizes = kDotSizes;
    HeadLayoutSpec::ChannelSet colour;
    colour.inkSetType = 1;
    for (uint8_t head = 0; head < s.heads; ++head) colour.channels.push_back({kColourKeys[head], head});
    HeadLayoutSpec::ChannelSet grey;
    grey.inkSetType = 0;
    grey.channels.push_back({0, kBlackHead});
    s.channelSets = {colour, grey};
    for (const SampleResolution& r : p.resolutions)
        s.weaves.push_back({std::string(r.keyword), static_cast<uint8_t>(kOneBitSize << 4)});
    return CcWriteHeadLayoutTable(s);
}

// The drop weight of every size grows with the rank around the nominal
// rank (stored as (weight - 0.5) x 256: 128 is 1.0).
std::vector<uint8_t> DropWeightCurves()
{
    DotCurveTableSpec layout;
    layout.kind = 0;
    for (uint8_t key : kColourKeys) {
        DotCurveTableSpec::Entry e;
        e.key = key;
        for (auto& curve : e.curves)
            for (int rank = 0; rank < 256; ++rank) {
                const double weight = std::clamp(1.0 + (rank - kNominalRank) * kWeightPerRank, 0.5, 1.49609375);
                curve.push_back(static_cast<uint16_t>(std::lround((weight - 0.5) * 256)));
            }
        layout.entries.push_back(e);
    }
    return EngWriteDotCurveTable(layout);
}

// A small weight table: 256 levels of three growing sizes and their weights.
std::vector<uint8_t> WeightTableSeed()
{
    DotTableSingleSpec t;
    t.values.levels = 256;
    for (int l = 0; l < 256; ++l)
        t.values.rows.push_back({static_cast<uint16_t>(8 * l), static_cast<uint16_t>(4 * l), static_cast<uint16_t>(l)});
    t.weights = {10, 24, 48};
    return EngWriteDotTableSingle(t);
}

void WriteCompensationData(const SamplePrinter& p, const SampleFolders& folders)
{
    const SampleHalftoneIds& ids = p.halftone;
    std::set<int32_t> rankCurveIds;
    for (int32_t lut : {ids.cmykLut, ids.greyLut, ids.rgbLut})
        rankCurveIds.insert(lut / 1000 * 1000 + ids.dropWeightCurves);
    for (int32_t id : rankCurveIds)
        if (id == ids.dropWeightCurves || id == kInkMapChunk || id == kHeadIdReferenceChunk || id == kHeadLayoutChunk)
            throw std::runtime_error("rank curves collide with another chunk");
    const std::string reference = Reference(p);
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> chunks = {
        {kInkMapChunk, InkMap(p)},
        {kHeadIdReferenceChunk, std::vector<uint8_t>(reference.begin(), reference.end())},
        {kHeadLayoutChunk, HeadLayout(p)},
        {ids.dropWeightCurves, DropWeightCurves()},
    };
    const std::vector<uint8_t> rankCurves = RankCurves();
    for (const char* folder : {"VpTh\\", "VpTh2\\"})
        for (std::string_view dataSet : {p.halftoneDataSet, p.halftoneDataSetOther}) {
            auto path = [&](int32_t id) { return folders.InPrinter(std::string(folder) + ChunkName(dataSet, id)); };
            for (const auto& [id, bytes] : chunks) WriteSampleFile(path(id), bytes);
            for (int32_t id : rankCurveIds) WriteSampleFile(path(id), rankCurves);
        }
    // Seeds of the compensation fuzz target: a byte naming the chunk the
    // rest stands for (the order of the target's roles), then the chunk.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds = {
        {"ink_map", InkMap(p)},
        {"ic_data", std::vector<uint8_t>(reference.begin(), reference.end())},
        {"rank_curves", rankCurves},
        {"raw_reference", CcWriteRawHeadIdReference(1, {50, 52, 48, 51})},
        {"head_layout", HeadLayout(p)},
        {"weight_table", WeightTableSeed()},
        {"drop_weights", DropWeightCurves()},
    };
    const uint8_t roles[] = {0, 1, 2, 1, 4, 5, 6};
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::vector<uint8_t> seed = {roles[i]};
        seed.insert(seed.end(), seeds[i].second.begin(), seeds[i].second.end());
        WriteFuzzSeed(folders, "colour_compensation", seeds[i].first, seed);
    }
}

}  // namespace

static SampleWriter compensation_writer{"colour compensation data", &WriteCompensationData};

}  // namespace vbsample
