#include "weave/weave_file_set.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace weave {

namespace {

std::vector<int16_t> RecordValues(const PatternRecordA& r)
{
    return {r.mediaType, r.resX,         r.resY,         r.sequenceMode,     r.dotSelector,
            r.firstId,   r.dotSizeCode,  r.bitsPerPixel, r.nozzleResolution, r.secondId,
            r.weaveByte, r.edgeSelector, r.inkModeByte};
}

std::vector<int16_t> RowValues(const PhaseRow& r)
{
    return {r.groups[0], r.groups[1],  r.groups[2],   r.groups[3], r.topStep,           r.topMasks,   r.bodySteps,
            r.bodyMasks, r.bottomStep, r.bottomMasks, r.bottomEnd, r.columnPhases,      r.group4,     r.columnOverride,
            r.bodyEnd,   r.topPasses,  r.edgeReplace, r.blankSkip, r.topMarginOverride, r.edgeReserve};
}

}  // namespace

std::map<int, std::vector<uint8_t>> WriteWeaveFileSet(const WeaveFileSet& set)
{
    std::map<int, std::vector<uint8_t>> files;
    files[kPrecPrintParams] = WriteCounted(set.printParams);
    files[kPrecModeFlags] = WriteCounted(set.modeFlags);
    std::vector<std::vector<int16_t>> records;
    for (const auto& r : set.patterns) records.push_back(RecordValues(r));
    const auto patterns = WriteRecords(kPatternARecordLength, records);
    files[kPrecPatternA0] = patterns;
    files[kPrecPatternA1] = patterns;
    files[kPrecPatternA3] = patterns;
    const int rows = set.phaseRows.empty() ? 0 : set.phaseRows.rbegin()->first + 1;
    std::vector<std::vector<int16_t>> table;
    for (int id = 0; id < rows; ++id) {
        const auto it = set.phaseRows.find(id);
        table.push_back(RowValues(it != set.phaseRows.end() ? it->second : PhaseRow{{1, 0, 0, 0}}));
    }
    files[kPrecPhaseRows] = WriteTable(20, table);
    files[kPrecStepLists] = WriteKeyedList(set.stepLists);
    files[kPrecMaskLists] = WriteKeyedList(set.maskLists);
    if (!set.headRows.empty()) files[kPrecHeadRows] = WriteTable(14, set.headRows);
    files[kPrecRemapFirst] = WriteRemapList(set.remapFirst);
    files[kPrecRemapSecond] = WriteRemapList(set.remapSecond);
    if (!set.tailRows.empty()) {
        std::vector<std::vector<int16_t>> tail;
        const int count = set.tailRows.rbegin()->first + 1;
        for (int id = 0; id < count; ++id) {
            const auto it = set.tailRows.find(id);
            const TailRow r = it != set.tailRows.end() ? it->second : TailRow{{1, 0, 0, 0}};
            tail.push_back(
                {r.groups[0], r.groups[1], r.groups[2], r.groups[3], r.steps, r.masks, r.endCode, r.columnOverride});
        }
        files[kPrecTailRows] = WriteTable(8, tail);
    }
    if (!set.phaseSets.empty()) files[kPrecPhaseSet] = WritePhaseSet(set.phaseSets);
    files[kPrecSplit1Bit] = WriteValues(StandardSplitTables(1));
    files[kPrecSplit2Bit] = WriteValues(StandardSplitTables(2));
    return files;
}

WeaveFileSet StandardFileSet(const HeadLayout& head, std::span<const PatternTarget> targets)
{
    if (head.nozzles < 3 || head.nozzles % 2 == 0) throw std::invalid_argument("an odd nozzle count of 3 or more");
    WeaveFileSet set;
    // Run byte 253, top margin, the unused pair, bit-mask remap rules, no
    // alternative margin, no top offset, pattern file A, no head-row offsets,
    // edge modes off, -, plane-shift resolution of the printer, no shifts.
    set.printParams = {253, static_cast<int16_t>(head.topMargin360), 0, 0, 1, -1, 0, 0, -1, 0, -1, 0, 0};
    // One-byte colour select (unused), no carriage return, split left offset
    // with trimming, newer raster commands, relative moves, two-byte feeds,
    // positions in dots of the raster resolution, no pass-end command, the
    // long weave command and the dot size at page start, no direction
    // command, seven colour codes.
    set.modeFlags = {0, 0, 0, 1, 0, 0, 1, 0, 2, 1, 0, 0};

    const auto n = static_cast<int16_t>(head.nozzles);
    const auto half = static_cast<int16_t>((head.nozzles - 1) / 2 | 1);  // odd
    // The bottom phase after the body advances one line a pass; end code 102
    // gives it (mask kind x pitch) passes plus one for each line still below
    // the head beyond the first pitch, which reaches every line left.
    constexpr int16_t kBottomEnd = 102;
    PhaseRow single;
    single.groups[0] = n;
    single.bottomEnd = kBottomEnd;
    set.phaseRows[1] = single;

    // Interleaved rows, one per pitch and dot depth: the mask list holds the
    // pitch passes of one column followed by the pitch passes of the other,
    // so that the two passes reaching a line print complementary columns.
    std::map<std::tuple<int, int>, int> interleaveRows;
    int nextRow = 2;
    for (const auto& target : targets) {
        PatternRecordA record;
        record.mediaType = static_cast<int16_t>(target.mediaType);
        record.resX = static_cast<int16_t>(target.resX);
        record.resY = static_cast<int16_t>(target.resY);
        record.sequenceMode = static_cast<int16_t>(target.sequenceMode);
        record.bitsPerPixel = static_cast<int16_t>(target.bitsPerPixel);
        record.nozzleResolution = static_cast<int16_t>(head.nozzleResolution);
        record.dotSizeCode = static_cast<int16_t>(target.bitsPerPixel == 2 ? 0x10 : 0x00);
        record.weaveByte = 1;
        record.firstId = 1;
        if (target.interleave) {
            const int pitch = target.resY / head.nozzleResolution;
            const auto key = std::make_tuple(pitch, target.bitsPerPixel);
            auto it = interleaveRows.find(key);
            if (it == interleaveRows.end()) {
                const int maskId = 100 + nextRow;
                const uint16_t a = target.bitsPerPixel == 2 ? 0xCCCC : 0xAAAA;
                const uint16_t b = target.bitsPerPixel == 2 ? 0x3333 : 0x5555;
                KeyedEntry masks{maskId, {}};
                for (int i = 0; i < pitch; ++i) masks.values.push_back(static_cast<int16_t>(a));
                for (int i = 0; i < pitch; ++i) masks.values.push_back(static_cast<int16_t>(b));
                set.maskLists.push_back(masks);
                PhaseRow row;
                row.groups[0] = half;
                row.groups[1] = half;
                row.topMasks = static_cast<int16_t>(maskId);
                row.bodyMasks = static_cast<int16_t>(maskId);
                row.columnOverride = 1;  // mask the columns, keep the line width
                row.bottomEnd = kBottomEnd;
                set.phaseRows[nextRow] = row;
                it = interleaveRows.emplace(key, nextRow++).first;
            }
            record.firstId = static_cast<int16_t>(it->second);
        }
        set.patterns.push_back(record);
    }
    return set;
}

}  // namespace weave
