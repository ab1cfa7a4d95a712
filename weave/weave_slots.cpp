// Line slots in memory and in the spill file, the parameter-file loads and
// the output sink.
#include "weave/weave_slots.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/system_info.h"
#include "weave/weave_context.h"
#include "weave/weave_line_store.h"

namespace weave {

int RowOf(const WeaveContext& ctx, int line)
{
    const int r = line % ctx.pitch;
    return r < 0 ? r + ctx.pitch : r;
}

uint64_t TotalPhysMemory(const OutputRecord&) { return vbp::TotalPhysicalMemory(); }

namespace {

template <typename T>
bool TryResize(std::vector<T>& v, size_t n)
{
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        v.clear();
        return false;
    } catch (const std::length_error&) {
        v.clear();
        return false;
    }
}

uint64_t SlotsInMemory(uint64_t slotCount, uint64_t slotBytes, uint64_t memory)
{
    return std::min<uint64_t>(slotCount, memory / slotBytes);
}

}  // namespace

bool SetupSlots(WeaveContext& ctx, int slotCount, uint64_t slotBytes)
{
    if (slotCount <= 0 || slotBytes == 0 || slotCount % ctx.pitch != 0) {
        ctx.error = kWvErrNoMemory;
        return false;
    }
    const uint64_t memory = TotalPhysMemory(ctx.output);
    uint64_t inMemory = SlotsInMemory(static_cast<uint64_t>(slotCount), slotBytes, memory);
    if (inMemory < static_cast<uint64_t>(slotCount)) {
        // Part of the slots go to the spill file: twice the slots, so that a
        // pass can be read back while the next lines are stored, and a staging
        // block that receives the spilled lines of the pass being printed.
        // Spilled data can only be printed through the staging block, so
        // without it the engine cannot run.
        slotCount *= 2;
        const uint64_t perRow = static_cast<uint64_t>(slotCount / ctx.pitch);
        if (!TryResize(ctx.staging, static_cast<size_t>(slotBytes * perRow))) {
            ctx.error = kWvErrNoMemory;
            return false;
        }
        inMemory = SlotsInMemory(static_cast<uint64_t>(slotCount), slotBytes, memory);
    }
    if (!TryResize(ctx.slots, static_cast<size_t>(slotCount))) {
        ctx.error = kWvErrNoMemory;
        return false;
    }
    ctx.slotCount = slotCount;
    ctx.perRow = slotCount / ctx.pitch;
    ctx.slotBytes = slotBytes;
    if (inMemory > 0 && !TryResize(ctx.slotMemory, static_cast<size_t>(inMemory * slotBytes))) inMemory = 0;
    for (uint64_t k = 0; k < inMemory; ++k) {
        LineSlot& slot = ctx.slots[k];
        slot.flags = kSlotFree | kSlotInMemory | (k == 0 ? kSlotOwnsBlock : 0);
        slot.address = ctx.slotMemory.data() + k * slotBytes;
    }
    if (inMemory == static_cast<uint64_t>(slotCount)) return true;
    if (!ctx.spill.Create()) {
        ctx.error = kWvErrNoMemory;
        return false;
    }
    for (uint64_t k = inMemory; k < static_cast<uint64_t>(slotCount); ++k) {
        LineSlot& slot = ctx.slots[k];
        slot.flags = kSlotFree;
        slot.fileOffset = k * slotBytes;
    }
    static constexpr uint8_t kEnd[3] = {'E', 'O', 'F'};
    if (!ctx.spill.Write(static_cast<uint64_t>(slotCount) * slotBytes - 3, kEnd)) {
        ctx.error = kWvErrNoMemory;
        return false;
    }
    return true;
}

LineSlot* FindFreeSlot(WeaveContext& ctx, int line)
{
    const int row = RowOf(ctx, line);
    const int next = (ctx.cursors[static_cast<size_t>(row)] + 1) % ctx.perRow;
    LineSlot& slot = ctx.slots[static_cast<size_t>(row * ctx.perRow + next)];
    if (!(slot.flags & kSlotFree) && SlotComplete(ctx, slot)) slot.flags |= kSlotFree;
    if (!(slot.flags & kSlotFree)) return nullptr;
    ctx.cursors[static_cast<size_t>(row)] = next;
    return &slot;
}

LineSlot* LookupSlot(WeaveContext& ctx, int line)
{
    if (ctx.perRow <= 0) return nullptr;
    const int row = RowOf(ctx, line);
    LineSlot* first = &ctx.slots[static_cast<size_t>(row * ctx.perRow)];
    // Lines of a row take its slots in turn, so the candidate follows from
    // the line of the row's first slot; a scan covers rows whose first slot
    // has not been taken on this page.
    const int64_t distance = (static_cast<int64_t>(line) - first->line) / ctx.pitch;
    int64_t index = distance % ctx.perRow;
    if (index < 0) index += ctx.perRow;
    LineSlot* candidate = first + index;
    if (!(candidate->flags & kSlotFree) && candidate->line == line) return candidate;
    for (int i = 0; i < ctx.perRow; ++i) {
        LineSlot* slot = first + i;
        if (!(slot->flags & kSlotFree) && slot->line == line) return slot;
    }
    return nullptr;
}

uint8_t* SlotLineAddress(WeaveContext& ctx, LineSlot& slot, int plane)
{
    const size_t offset = static_cast<size_t>(plane) * static_cast<size_t>(ctx.stride);
    if (slot.flags & kSlotInMemory) return slot.address + offset;
    return ctx.lineBuffer.data() + offset;
}

bool WriteSpilledSlot(WeaveContext& ctx, LineSlot& slot)
{
    if (!SlotHasDots(ctx, slot)) return true;
    const size_t planesBytes = static_cast<size_t>(ctx.planeCount) * static_cast<size_t>(ctx.stride);
    std::memset(ctx.lineBuffer.data() + planesBytes, 0, static_cast<size_t>(ctx.pad));
    if (!ctx.spill.Write(slot.fileOffset, {ctx.lineBuffer.data(), static_cast<size_t>(ctx.slotBytes)})) {
        ctx.error = kWvErrSpillFile;
        return false;
    }
    return true;
}

namespace {

// The slot an entry reads back for a plane: spilled, holding dots, printed
// by the entry; else null.
LineSlot* SpilledSlotOf(const WeaveContext& ctx, const PassEntry& entry, int plane)
{
    if (entry.flags & kEntryNoLine) return nullptr;
    LineSlot* slot = entry.planeSlots[static_cast<size_t>(plane)];
    if (!slot || (slot->flags & kSlotInMemory) || !SlotHasDots(ctx, *slot)) return nullptr;
    return slot;
}

}  // namespace

bool ReadBackSlots(WeaveContext& ctx, int plane)
{
    PassList& pass = ctx.pass;
    const auto perRow = static_cast<size_t>(ctx.perRow);
    if (ctx.staging.size() < perRow * ctx.slotBytes) {
        ctx.error = kWvErrNoMemory;
        return false;
    }
    for (int f = 0; f < pass.count;) {
        LineSlot* slot = SpilledSlotOf(ctx, pass.entries[static_cast<size_t>(f)], plane);
        if (!slot) {
            ++f;
            continue;
        }
        const size_t rowStart = static_cast<size_t>(RowOf(ctx, slot->line)) * perRow;
        const auto at = static_cast<size_t>(slot - ctx.slots.data());
        if (at < rowStart || at >= rowStart + perRow) return false;
        const size_t i = at - rowStart;
        // The following pass lines of the row took the following slots: the
        // run goes on while each line either reads nothing back or reads
        // exactly the next slot, and stops at the row's end.
        size_t run = 1;
        while (static_cast<size_t>(f) + run < static_cast<size_t>(pass.count) && i + run < perRow) {
            const LineSlot* next = SpilledSlotOf(ctx, pass.entries[static_cast<size_t>(f) + run], plane);
            if (next && next != &ctx.slots[rowStart + i + run]) break;
            ++run;
        }
        uint8_t* area = ctx.staging.data() + static_cast<size_t>(f) * ctx.slotBytes;
        if (!ctx.spill.Read(slot->fileOffset, {area, static_cast<size_t>(run * ctx.slotBytes)})) {
            ctx.error = kWvErrSpillFile;
            return false;
        }
        f += static_cast<int>(run);
    }
    return true;
}

const uint8_t* PassLineData(WeaveContext& ctx, int entryIndex, LineSlot& slot, int plane)
{
    const size_t offset = static_cast<size_t>(plane) * static_cast<size_t>(ctx.stride);
    if (slot.flags & kSlotInMemory) return slot.address + offset;
    return ctx.staging.data() + static_cast<size_t>(entryIndex) * ctx.slotBytes + offset;
}

bool LoadParamFile(OutputRecord& out, int number, ParamValues* values)
{
    FreeParamFile(out);
    if (!out.host.loadParamFile) return false;
    size_t size = 0;
    const uint8_t* block = out.host.loadParamFile(out.host.context, number, &size);
    if (!block) return false;
    out.loadedParamFile = block;
    out.loadedSize = size;
    *values = ParamValues(block, size);
    return true;
}

void FreeParamFile(OutputRecord& out)
{
    if (out.loadedParamFile && out.host.freeParamFile) out.host.freeParamFile(out.host.context, out.loadedParamFile);
    out.loadedParamFile = nullptr;
    out.loadedSize = 0;
}

bool OutputSink(OutputRecord& out, int commandType, const uint8_t* bytes, size_t count)
{
    constexpr int kFormFeed = 11;
    if (commandType == kFormFeed && out.suppressFormFeed != 0) return true;
    if (out.host.writeData && count > 0) out.host.writeData(out.host.context, bytes, count);
    return true;
}

}  // namespace weave
