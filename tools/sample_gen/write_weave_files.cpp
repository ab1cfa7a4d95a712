// The weave parameter files "PREC\NNNN.BIN": a pattern record for every
// media, resolution and dot depth the sample printer prints with, over the
// head of the sample description. Glossy media print every line in two
// passes of complementary dot columns.
#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "tools/sample_gen/sample_writer.h"
#include "weave/weave_context.h"
#include "weave/weave_file_set.h"

namespace vbsample {
namespace {

constexpr int kGlossyWeaveMedia = 2;

std::vector<weave::PatternTarget> Targets(const SamplePrinter& p)
{
    std::vector<weave::PatternTarget> targets;
    std::vector<std::tuple<int, int, int, int>> seen;
    for (const auto& media : p.media)
        for (const auto& res : p.resolutions)
            for (int bits : {1, 2}) {
                const int x = res.x * media.dotFactorX;
                const int y = res.y * media.lineFactorY;
                const auto key = std::make_tuple(static_cast<int>(media.weaveMediaType), x, y, bits);
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
                targets.push_back({media.weaveMediaType, x, y, bits, media.weaveMediaType == kGlossyWeaveMedia});
            }
    return targets;
}

std::string FileName(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "PREC\\%04d.BIN", number);
    return name;
}

// A fuzz seed is the file set as records {uint16 number, uint32 size, bytes}.
std::vector<uint8_t> SeedOf(const std::map<int, std::vector<uint8_t>>& files)
{
    std::vector<uint8_t> seed;
    for (const auto& [number, bytes] : files) {
        seed.push_back(static_cast<uint8_t>(number & 0xFF));
        seed.push_back(static_cast<uint8_t>(number >> 8));
        const auto size = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) seed.push_back(static_cast<uint8_t>(size >> (8 * i)));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    }
    return seed;
}

void WriteWeaveFiles(const SamplePrinter& printer, const SampleFolders& folders)
{
    const weave::HeadLayout head{printer.weaveHead.nozzleResolution, printer.weaveHead.nozzles,
                                 printer.weaveHead.topMargin360};
    const auto targets = Targets(printer);
    weave::WeaveFileSet printerSet = weave::StandardFileSet(head, targets);
    printerSet.modeFlags[weave::kModeCarriageReturn] = printer.weaveHead.carriageReturnAfterPlane ? 1 : 0;
    printerSet.modeFlags[weave::kModeAbsoluteMove] = printer.weaveHead.absolutePositions ? 1 : 0;
    const auto files = weave::WriteWeaveFileSet(printerSet);
    for (const auto& [number, bytes] : files) WriteSampleFile(folders.InPrinter(FileName(number)), bytes);

    // Seeds of the parameter-file fuzz target: one head at 720 dpi, plain and
    // interleaved, one and two bits per pixel.
    const weave::PatternTarget seeds[] = {{0, 720, 720, 2, false}, {0, 720, 720, 1, true}};
    for (size_t i = 0; i < std::size(seeds); ++i) {
        const auto one = weave::WriteWeaveFileSet(weave::StandardFileSet(head, {&seeds[i], 1}));
        WriteFuzzSeed(folders, "weave_parameters", "set" + std::to_string(i), SeedOf(one));
    }
    // A seed with the phase set of the phase order and a tail row of the
    // extended band, both made of the standard pattern's own phases.
    auto set = weave::StandardFileSet(head, {&seeds[0], 1});
    const weave::PhaseRow& row = set.phaseRows[set.patterns[0].firstId];
    const auto g0 = row.groups[0];
    auto phase = [g0](int16_t step, int16_t passes, int16_t endCode) {
        return std::vector<int16_t>{g0, 0, 0, 0, 0, -1, step, -1, -1, passes, endCode, -1, 0, 0, 0};
    };
    set.phaseSets = {{set.patterns[0].firstId,
                      {phase(-1, -1, 100), phase(-1, 4, 100), phase(-4, -2, -1), phase(-1, -1, 0), phase(-4, -2, 0),
                       phase(-4, -2, 0)}},
                     {-1, {}}};
    set.patterns[0].secondId = 0;
    set.tailRows[0] = weave::TailRow{{g0, 0, 0, 0}, -1, -1, 0, -1};
    WriteFuzzSeed(folders, "weave_parameters", "phase_order_and_tail", SeedOf(weave::WriteWeaveFileSet(set)));
    // The same with the bottom's end code -304 (its own masks, read from the
    // saved index), and a plain set whose bottom is found by the transition
    // search (end code 100).
    set.phaseSets[0].rows[3][10] = -304;
    WriteFuzzSeed(folders, "weave_parameters", "phase_order_end_code_304", SeedOf(weave::WriteWeaveFileSet(set)));
    auto search = weave::StandardFileSet(head, {&seeds[1], 1});
    for (auto& entry : search.phaseRows) entry.second.bottomEnd = 100;
    WriteFuzzSeed(folders, "weave_parameters", "bottom_transition_search", SeedOf(weave::WriteWeaveFileSet(search)));
}

SampleWriter weave_writer{"weave parameter files", &WriteWeaveFiles};

}  // namespace
}  // namespace vbsample
