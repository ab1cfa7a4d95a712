#pragma once
// Line slots in memory and in the spill file, the parameter-file loads and
// the output sink (weave_slots.cpp).
#include <cstddef>
#include <cstdint>

#include "weave/weave_context.h"

namespace weave {

bool SetupSlots(WeaveContext& ctx, int slotCount, uint64_t slotBytes);
LineSlot* FindFreeSlot(WeaveContext& ctx, int line);
LineSlot* LookupSlot(WeaveContext& ctx, int line);
uint8_t* SlotLineAddress(WeaveContext& ctx, LineSlot& slot, int plane);
bool WriteSpilledSlot(WeaveContext& ctx, LineSlot& slot);
const uint8_t* PassLineData(WeaveContext& ctx, int entryIndex, LineSlot& slot, int plane);
// Reads the spilled lines that the current pass prints in `plane` into the
// staging block (pass line f at f x slotBytes), a run of the row's slots
// with one read; false with error 11 when a read fails.
bool ReadBackSlots(WeaveContext& ctx, int plane);
bool LoadParamFile(OutputRecord& out, int number, ParamValues* values);
void FreeParamFile(OutputRecord& out);
bool OutputSink(OutputRecord& out, int commandType, const uint8_t* bytes, size_t count);
uint64_t TotalPhysMemory(const OutputRecord& out);
int RowOf(const WeaveContext& ctx, int line);

}  // namespace weave
