// Fuzz target of the dot table and dot curve readers: every input is read
// into the band-screening slots for several ink sets and both table indexes,
// through the single-table and monochrome readers, and as a dot curve table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    auto slots = std::make_unique<InkDotSlot[]>(kInkDotSlotCount);
    auto scratch = std::make_unique<DotTableScratch>();
    const std::span<InkDotSlot, kInkDotSlotCount> view(slots.get(), kInkDotSlotCount);
    for (int inkSet : {1, 3, 9}) {
        for (int t : {0, 1}) {
            int extra = 0;
            EngLoadDotTables(chunk, t, *scratch, view, inkSet, extra);
        }
    }
    auto table = std::make_unique<DotLevelTable>();
    auto second = std::make_unique<DotLevelTable>();
    EngLoadDotTable3(chunk, *table);
    auto tables = std::make_unique<DotLevelTable[]>(8);
    const std::span<DotLevelTable, 8> eight(tables.get(), 8);
    int32_t weights[3];
    int32_t slotWeights[kInkDotSlotCount][3];
    int flag = 0;
    EngReadDotTable3Mono(chunk, 9, eight, weights);
    EngReadDotTable3Screen(chunk, weights, *table, *second);
    EngReadInkDotTablesMono(chunk, 9, eight, weights);
    EngReadInkDotTablesScreenMono(chunk, 1, slotWeights, view, 1, flag);
    auto record = std::make_unique<DotCurveRecord>();
    if (EngReadDotCurveTable(chunk, *record) == 0) {
        const int32_t inputs[3] = {0, 128, 255};
        for (const auto& entry : record->entries)
            if (entry.key >= 0) EngMapDotCurves(*record, inputs, entry.key);
    }
    return 0;
}
