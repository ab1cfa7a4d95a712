/*
 * Builds, feeds, runs and releases a row error-diffusion engine behind a table of untyped entry
 * points. Creation checks the parameters, copies them and the converter tables into one locked
 * block and answers the id of the first data chunk wanted. Each set-up step takes the chunk last
 * asked for and names the next one; for the grey kind these are the id list, the matrix and the
 * dot table. Band calls are refused until the set-up has marked the engine ready, and then go to
 * the output routine of its sub-kind. The writers at the end produce chunks in the layouts read
 * here.
 */
#include "screening/row_engine.h"

#include <cstring>
#include <memory>

#include "engine/dot_curves.h"
#include "engine/engine_status.h"
#include "screening/row_dot_tables.h"
#include "screening/row_kernels.h"
#include "screening/row_ordered_dither.h"

using namespace eng_status;

namespace {

// The terminator has to appear among this many values.
constexpr int kIdListMaxValues = 15;
// Bytes before the entries in the two matrix layouts, tagged and plain.
constexpr size_t kMatrixTaggedHeader = 32;
constexpr size_t kMatrixPlainHeader = 4;
// A screen-id record that names its dot table: size 4 and the dot-table tag.
constexpr uint8_t kScreenIdObsolete[6] = {0x04, 0x00, 0x00, 0x00, 0xFE, 0xFF};
// Expected at byte 8 of the record, after its size, version and id.
constexpr uint8_t kScreenIdTag[4] = {0xFB, 0x69, 0xF7, 0xDC};

// Releases the engine's own block (after its slots): the first failure.
int ReleaseEngine(RowDiffusionEngine* engine)
{
    // The slot records live inside the engine block, so the slots have to be freed while that
    // block is still locked.
    EngFirstError first;
    first.Note(HtRowFreeSlots(engine->slots));
    // Copied out because the engine, which holds this handle, must not be read once its block is
    // unlocked.
    const EngBlock raw = engine->raw;
    // A block that will not unlock is not freed; the answer is then the first failure noted, which
    // may come from the slots.
    if (EngUnlock(raw) != 0) {
        first.Note(kUnlockFailed);
        return first.Status();
    }
    if (EngFree(raw) != 0) first.Note(kFreeFailed);
    return first.Status();
}

// Failure after the engine block exists: release everything, clear the
// caller's word and answer status.
int Refuse(RowDiffusionEngine* engine, RowDiffusionEngine** out, int status)
{
    (void)ReleaseEngine(engine);
    *out = nullptr;
    return status;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero
// is ruled out separately.
bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Facade adapters.
int OpsCreate(const EngineParams* params, HtConverterPair converters, int32_t reserved, int32_t* firstRequest,
              void** engine)
{
    // Starts as null and is passed on whatever the status, so the caller's pointer is null after a
    // failed creation.
    RowDiffusionEngine* out = nullptr;
    const int status = HtRowCreate(params, converters, reserved, firstRequest, &out);
    *engine = out;
    return status;
}
int OpsInitStep(void* engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    return HtRowInitStep(static_cast<RowDiffusionEngine*>(engine), chunk, nextRequest);
}
int OpsProcess(void* engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes, int32_t outputStride,
               int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall, int32_t line,
               int32_t reserved1, int32_t reserved2)
{
    return HtRowProcess(static_cast<RowDiffusionEngine*>(engine), inputRows, outputPlanes, outputStride, pixelPhase,
                        width, startColumn, rowsPerCall, line, reserved1, reserved2);
}
int OpsDispose(void* engine) { return HtRowDispose(static_cast<RowDiffusionEngine*>(engine)); }

// The functions must stay in the order of the HtEngineOps members, as the list is positional.
constexpr HtEngineOps kRowEngineOps{&OpsCreate, &OpsInitStep, &OpsProcess, &OpsDispose};

}  // namespace

// Two-bit dots work with ink set 0 or 5, one-bit dots with 0 alone; other ink sets give -1. Any
// other dot depth gives 0, which HtRowCreate lets through because it refuses negative kinds only.
int32_t HtRowSubKind(int32_t dotBits, int32_t inkSetType)
{
    if (dotBits == 2 && inkSetType == 5) return kRowSubKindFourInk;
    if (dotBits == 1 || dotBits == 2) return inkSetType == 0 ? kRowSubKindGrey : -1;
    return 0;
}

// Checks that need no memory come first and return directly. Once the block exists, every refusal
// goes through Refuse, which frees it and clears out. firstRequest may already be written by then,
// so the status must be looked at first.
int HtRowCreate(const EngineParams* params, HtConverterPair converters, int32_t reserved, int32_t* firstRequest,
                RowDiffusionEngine** out)
{
    if (out == nullptr || firstRequest == nullptr) return kBadParam;
    *out = nullptr;
    if (reserved != 0) return kBadThirdArg;
    if (params == nullptr) return kBadFirstArg;
    if (converters.first == nullptr) return kBadSecondArg;
    if (params->halftoneType != 1 && params->halftoneType != 3) return kBadFirstArg;
    if (params->inkSetType != 0 && params->inkSetType != 5) return kBadFirstArg;
    // The kept width is one above the caller's and the error rows add 80
    // values; widths beyond what a buffer can address are refused.
    if (params->lineWidth < 0 || params->lineWidth > (INT32_MAX / 4) - 128) return kBadFirstArg;

    const EngBlock raw = EngAlloc(sizeof(RowDiffusionEngine), 1);
    if (raw == nullptr) return kAllocFailed;
    void* data = EngLock(raw);
    if (data == nullptr) {
        (void)EngFree(raw);
        return kLockFailed;
    }
    // Starts the object's lifetime inside the raw block; the handle is then stored in the object
    // so that disposal can find it.
    RowDiffusionEngine* engine = std::construct_at(static_cast<RowDiffusionEngine*>(data));
    engine->raw = raw;
    *out = engine;

    engine->params = *params;
    const EngineParams& p = engine->params;
    // Pixel layout 0 and ink set 0 belong together: either both are 0 or neither is.
    if ((p.pixelLayout == 0) != (p.inkSetType == 0)) return Refuse(engine, out, kBadFirstArg);

    // Copied by value, so the set-up steps read the engine's own descriptors and not the caller's.
    engine->tables[0] = *static_cast<const TableDescriptor*>(converters.first);
    *firstRequest = engine->tables[0].firstHalftoneRequest;
    engine->tableCount = 1;
    if (converters.second != nullptr) {
        engine->tables[1] = *static_cast<const TableDescriptor*>(converters.second);
        engine->tableCount = 2;
    }

    // Changes the engine's copy, which p refers to, so the set-up steps see the widened value when
    // they size the error rows.
    engine->params.lineWidth += 1;
    HtRowClearSlots(engine->slots);

    // A replication code of -1 is accepted only together with this one pair-select code.
    if (p.replicationCode == -1 && p.pairSelectCode != kRowPairSelectCode) return Refuse(engine, out, kBadParam);
    engine->subKind = HtRowSubKind(p.dotBits, p.inkSetType);
    if (engine->subKind < 0) return Refuse(engine, out, kBadParam);
    if (p.pixelLayout == 1 || p.pixelLayout == 7) return Refuse(engine, out, kBadFirstArg);
    return kOk;
}

// Looks for the -1 that ends the list before storing anything, so idList is untouched on failure.
// The values 5, 7, -1 give 5 and 7 with -1 in all later places; ids beyond the array's size are
// dropped.
int HtReadIdList(std::span<const uint8_t> chunk, int16_t (&idList)[kRowIdListSize])
{
    int end = -1;
    for (int i = 0; i < kIdListMaxValues && EngHasBytes(chunk, 2 * size_t(i), 2); ++i) {
        if (static_cast<int16_t>(EngReadLE16(chunk.data() + 2 * i)) == -1) {
            end = i;
            break;
        }
    }
    if (end < 0) return kBadData;
    for (int i = 0; i < kRowIdListSize; ++i)
        idList[i] = i < end ? static_cast<int16_t>(EngReadLE16(chunk.data() + 2 * i)) : int16_t{-1};
    return kOk;
}

// Picks a list place from 1 to 4 by the ratio of the two resolutions; place 0 is never chosen. The
// order of the tests matters: 1440 x 720 is 2:1 but must give 3, so it comes before the general
// case. Otherwise 720 x 720 gives 1, 2880 x 1440 gives 2, 2880 x 720 gives 3 and 360 x 720 gives
// 4.
int HtSelectMatrixEntry(int32_t h, int32_t v)
{
    // Wider type so that four times a large resolution cannot overflow.
    const int64_t x = h, y = v;
    if (x == 1440 && y == 720) return 3;
    if (x >= 4 * y) return 3;
    if (x == 2 * y || x > y) return 2;
    if (2 * x == y) return 4;
    return 1;
}

int HtSelectMatrixId(const int16_t (&idList)[kRowIdListSize], int32_t h, int32_t v, int32_t* id)
{
    const int16_t value = idList[HtSelectMatrixEntry(h, v)];
    // The list was filled up with -1, so a place past its end is caught here too.
    if (value == -1) return kBadData;
    *id = value;
    return kOk;
}

// Gives count error rows of width values plus a margin on both sides. A count of 0 or less, or a
// negative width, is accepted and allocates nothing.
int HtRowAllocLineBuffers(RowDiffusionEngine& engine, int count, int32_t width)
{
    if (count > kRowMaxLineBuffers) return kTooManyLineBuffers;
    if (count <= 0 || width < 0) return kOk;
    const size_t bytes = (size_t(width) + 2 * kRowErrorMargin) * sizeof(int32_t);
    // Rows that fit together in 65535 bytes share one block: three rows of 20000 bytes do, four
    // get a block each.
    if (bytes * size_t(count) <= 65535) {
        BufferSlot& first = engine.slots[kRowSlotErrorRow];
        if (const int s = EngAllocSlot(first, bytes * size_t(count), 1)) return s;
        auto* base = static_cast<uint8_t*>(first.data);
        // The later slots point into the first slot's block and carry a null handle, so that block
        // has one owner.
        for (int i = 1; i < count; ++i)
            (void)HtSetBufferSlot(engine.slots[kRowSlotErrorRow + i], base + bytes * size_t(i), nullptr,
                                  static_cast<int32_t>(bytes));
        return kOk;
    }
    for (int i = 0; i < count; ++i)
        if (const int s = EngAllocSlot(engine.slots[kRowSlotErrorRow + i], bytes, 1)) return s;
    return kOk;
}

// Accepts two layouts and widens the 16-bit entries to 32 bits. The engine's matrix fields are set
// last, after every check and the allocation have passed.
int HtRowReadMatrix(RowDiffusionEngine& engine, std::span<const uint8_t> chunk)
{
    uint64_t width = 0, height = 0, levels = 0;
    size_t from = 0;
    if (EngHasBytes(chunk, 0, kMatrixTaggedHeader) && std::memcmp(chunk.data() + 4, kRowMatrixTag, 4) == 0) {
        // A tagged matrix states its level count itself; it need not equal width times height.
        levels = EngReadLE32(chunk.data() + 16);
        width = EngReadLE32(chunk.data() + 20);
        height = EngReadLE32(chunk.data() + 24);
        from = kMatrixTaggedHeader;
    } else {
        if (!EngHasBytes(chunk, 0, kMatrixPlainHeader)) return kBadData;
        // A byte cannot hold 256, so 255 stands for it.
        width = chunk[0] == 255 ? 256 : chunk[0];
        height = chunk[1] == 255 ? 256 : chunk[1];
        // A plain 16 x 16 matrix therefore has 256 levels, which HtRowBuildLevelThresholds uses as
        // its scale.
        levels = width * height;
        from = kMatrixPlainHeader;
    }
    // The kernels take the column modulo the width by masking.
    if (!PowerOfTwo(width) || height == 0 || width > 65536 || height > 65536) return kBadData;
    const uint64_t entries = width * height;
    // The bound keeps the entry count and its size in 32-bit words within an int32, and the chunk
    // must really hold all the entries.
    if (entries > uint64_t(INT32_MAX) / 4 || !EngHasBytes(chunk, from, size_t(entries) * 2)) return kBadData;

    BufferSlot& slot = engine.slots[kRowSlotMatrix];
    // A matrix is loaded once; a second one is refused while the slot still holds a block.
    if (slot.raw != nullptr) return kBadData;
    const size_t entryBytes = size_t(entries) * sizeof(uint32_t);
    // The spare bytes sit behind the entries in the same block and get their own slot below,
    // without a handle of its own.
    if (const int s = EngAllocSlot(slot, entryBytes + kRowMatrixSpareBytes, 0)) return s;
    auto* out = static_cast<uint32_t*>(slot.data);
    const uint8_t* p = chunk.data() + from;
    for (size_t i = 0; i < entries; ++i) out[i] = EngReadLE16(p + 2 * i);
    (void)HtSetBufferSlot(engine.slots[kRowSlotMatrixSpare], static_cast<uint8_t*>(slot.data) + entryBytes, nullptr,
                          kRowMatrixSpareBytes);
    engine.matrixWidth = static_cast<int32_t>(width);
    engine.matrixHeight = static_cast<int32_t>(height);
    engine.matrixEntries = static_cast<int32_t>(entries);
    engine.matrixLevels = static_cast<uint32_t>(levels);
    return kOk;
}

// The descriptor's own dot-table id wins. Otherwise the id comes from the screen-id record: size
// 4, version 1 at byte 4, id at byte 6, tag at byte 8. The id bytes 2C 01 mean 300; zero and
// negative ids are refused.
int HtRowNextRequest12(RowDiffusionEngine& engine, int32_t* request)
{
    const TableDescriptor& td = engine.tables[0];
    if (td.interiorDotTableId > 0) {
        *request = td.interiorDotTableId;
        return kOk;
    }
    // Without a dot-table id the set-up would end with nothing to screen
    // with, so it is refused.
    const uint8_t* r = td.screenIdRecord;
    const std::span<const uint8_t> record(r, r != nullptr ? td.screenIdSize : 0u);
    if (r == nullptr || !EngHasBytes(record, 0, 8)) return kBadData;
    if (std::memcmp(r, kScreenIdObsolete, 6) == 0) return kBadData;
    if (!EngHasBytes(record, 0, 12) || EngReadLE32(r) != 4 || std::memcmp(r + 8, kScreenIdTag, 4) != 0) return kBadData;
    const int16_t version = static_cast<int16_t>(EngReadLE16(r + 4));
    if (version != 1) return kBadData;
    const int16_t id = static_cast<int16_t>(EngReadLE16(r + 6));
    if (id <= 0) return kBadData;
    *request = id;
    return kOk;
}

// Runs one step per call. The later steps depend on the earlier ones: the thresholds of step 3
// need the matrix levels and the row curve that step 2 stored.
int HtRowLoadStep12(RowDiffusionEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    const EngineParams& p = engine.params;
    if (p.halftoneType != 1 && p.halftoneType != 3) return kBadParam;
    // Counted before the work, so a step that fails is not repeated by the next call, and a fourth
    // call is refused.
    ++engine.setupStep;
    switch (engine.setupStep) {
    case 1:
        if (const int s = HtReadIdList(chunk, engine.idList)) return s;
        if (const int s = HtSelectMatrixId(engine.idList, p.resolutionX, p.resolutionY, nextRequest)) return s;
        // One error row is enough here; its width is the one already raised by HtRowCreate.
        return HtRowAllocLineBuffers(engine, 1, p.lineWidth);
    case 2:
        // The next request is settled before the matrix is read, so it can be set even when this
        // step then fails.
        if (const int s = HtRowNextRequest12(engine, nextRequest)) return s;
        if (const int s = HtRowReadMatrix(engine, chunk)) return s;
        return HtRowBuiltinCurve12(engine.rowCurve, p.resolutionX, p.resolutionY, engine.curveFlag, p.dotBits);
    case 3:
        *nextRequest = -1;
        if (const int s = HtRowReadDotTable12(engine, chunk)) return s;
        // The curve set works on the stored tables, so it goes after reading them and before the
        // thresholds are derived from them.
        if (const int s = EngApplyCurveSet256(engine.dotTable1, engine.dotTable2, engine.tables[0])) return s;
        if (const int s = HtRowBuildLevelThresholds(engine)) return s;
        // Set last, as HtRowProcess takes it as proof that all tables are in place.
        engine.ready = 1;
        return kOk;
    default: return kBadData;
    }
}

int HtRowInitStep(RowDiffusionEngine* engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (engine == nullptr || nextRequest == nullptr) return kBadParam;
    switch (engine->subKind) {
    case kRowSubKindGrey: return HtRowLoadStep12(*engine, chunk, nextRequest);
    case kRowSubKindFourInk: return HtRowLoadStep10(*engine, chunk, nextRequest);
    default: return kBadParam;
    }
}

int HtRowProcess(RowDiffusionEngine* engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                 int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                 int32_t line, int32_t reserved1, int32_t reserved2)
{
    if (engine == nullptr) return kBadParam;
    if (engine->subKind != kRowSubKindGrey && engine->subKind != kRowSubKindFourInk) return kBadParam;
    // Band calls need the tables of a complete set-up.
    if (engine->ready != 1) return kBadParam;
    if (engine->subKind == kRowSubKindFourInk)
        return HtRowOutput10(*engine, inputRows, outputRows, outputStride, pixelPhase, width, startColumn, rowsPerCall,
                             line, reserved1, reserved2);
    return HtRowOutput12(*engine, inputRows, outputRows, outputStride, pixelPhase, width, startColumn, rowsPerCall,
                         line, reserved1, reserved2);
}

// Null is accepted as nothing to do. After a successful call the pointer is dead, since the engine
// lies in the block just freed.
int HtRowDispose(RowDiffusionEngine* engine)
{
    if (engine == nullptr) return kOk;
    if (engine->raw == nullptr) return kNoOwnBlock;
    return ReleaseEngine(engine);
}

// Writes the ids as given and adds no terminator: the caller must include the -1 that HtReadIdList
// looks for.
std::vector<uint8_t> HtRowWriteIdList(std::span<const int16_t> ids)
{
    std::vector<uint8_t> out(2 * ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EngWriteLE16(out.data() + 2 * i, static_cast<uint16_t>(ids[i]));
    return out;
}

// Sizes of 256 and above are all stored as 255 and read back as 256, so larger matrices need the
// tagged form. entries should hold width times height values, or the reader refuses the chunk.
std::vector<uint8_t> HtRowWriteMatrixPlain(int width, int height, std::span<const uint16_t> entries)
{
    std::vector<uint8_t> out(kMatrixPlainHeader + 2 * entries.size(), 0);
    out[0] = static_cast<uint8_t>(width >= 256 ? 255 : width);
    out[1] = static_cast<uint8_t>(height >= 256 ? 255 : height);
    for (size_t i = 0; i < entries.size(); ++i) EngWriteLE16(out.data() + kMatrixPlainHeader + 2 * i, entries[i]);
    return out;
}

// Carries the level count and full 32-bit sizes; header bytes not written here stay 0.
std::vector<uint8_t> HtRowWriteMatrixTagged(uint32_t levels, uint32_t width, uint32_t height,
                                            std::span<const uint16_t> entries)
{
    std::vector<uint8_t> out(kMatrixTaggedHeader + 2 * entries.size(), 0);
    std::memcpy(out.data() + 4, kRowMatrixTag, 4);
    EngWriteLE32(out.data() + 16, levels);
    EngWriteLE32(out.data() + 20, width);
    EngWriteLE32(out.data() + 24, height);
    for (size_t i = 0; i < entries.size(); ++i) EngWriteLE16(out.data() + kMatrixTaggedHeader + 2 * i, entries[i]);
    return out;
}

// The table is a constant with static lifetime, so callers may keep the pointer and must not free
// it.
const HtEngineOps* HtRowEngineOps() { return &kRowEngineOps; }
