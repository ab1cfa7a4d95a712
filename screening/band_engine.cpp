/*
 * Runs the life of a band-screening engine, from creation through set-up steps and band calls to
 * disposal. Creation places the engine in a locked block of its own and answers the first chunk to
 * load; each set-up step then consumes a chunk and names the next, until -1 ends the sequence. The
 * field ready guards that order: 0 while loading, 1 when complete, -1 after a failure, and bands
 * are accepted only at 1. A band call stores its arguments in the shared context, checks them
 * there, and hands the context to the driver chosen for the job. The static adapters in
 * kBandEngineOps expose these operations through untyped engine pointers.
 */
#include "screening/band_engine.h"

#include <algorithm>
#include <memory>

#include "engine/engine_status.h"
#include "screening/band_driver.h"
#include "screening/band_setup.h"
#include "screening/plane_workers.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadParam;

// A constant key starts the generator of every engine from the same state, so nothing in the
// seeding varies from job to job.
constexpr uint32_t kSeedKey[4] = {0x123, 0x234, 0x345, 0x456};

// On success the block stays locked for the whole life of the engine, since the engine object is
// constructed inside it. If the lock fails, the block is freed and *raw is nulled, so the caller
// has nothing to release.
int HtBandAllocEngine(BandScreenEngine** out, EngBlock* raw)
{
    *raw = EngAlloc(sizeof(BandScreenEngine), 1);
    if (*raw == nullptr) return eng_status::kAllocFailed;
    void* data = EngLock(*raw);
    if (data == nullptr) {
        (void)EngFree(*raw);
        *raw = nullptr;
        return eng_status::kLockFailed;
    }
    *out = std::construct_at(static_cast<BandScreenEngine*>(data));
    return 0;
}

// Copies parameters and descriptors by value, so the caller's structs are not needed later.
// Pointers inside a descriptor are copied as they are: screenIdRecord is read again in the matrix
// step and must still point to live memory then.
void HtBandCopyParams(BandScreenEngine& engine, const EngineParams& params, HtConverterPair tables)
{
    engine.engineParams = params;
    engine.tables[0] = *static_cast<const TableDescriptor*>(tables.first);
    if (tables.second != nullptr) {
        engine.tables[1] = *static_cast<const TableDescriptor*>(tables.second);
        engine.tableCount = 2;
    } else {
        // tables[1] stays unfilled for now; BuildLuts copies tables[0] into it during the first
        // set-up step.
        engine.tableCount = 1;
    }
}

// Empty slots let HtBandDispose run after a set-up that stopped halfway, because a slot with a
// null raw is skipped.
void HtBandClearSlots(BandScreenEngine& engine)
{
    for (BufferSlot& slot : engine.slots) slot = BufferSlot{0, nullptr, nullptr};
}

// Releases the engine's own block: the engine must not be touched after.
int ReleaseEngineBlock(EngBlock raw, int status)
{
    // A status passed in outranks a failure of the release itself. A block that does not unlock is
    // not freed.
    if (EngUnlock(raw) != 0) return status != 0 ? status : eng_status::kUnlockFailed;
    if (EngFree(raw) != 0) return status != 0 ? status : eng_status::kFreeFailed;
    return status;
}

// Everything that can be refused from the arguments is refused before the allocation.
// *firstRequest and *out are written only once nothing can fail any more, so an error leaves the
// null that HtBandCreate stored.
int HtBandOpen(const EngineParams& params, HtConverterPair tables, int32_t* firstRequest, BandScreenEngine** out)
{
    if (const int status = HtBandCheckOpen(params)) return status;
    // The facade always hands over a first table; without one there is
    // nothing to screen with.
    if (tables.first == nullptr) return kBadParam;
    BandScreenEngine* engine = nullptr;
    EngBlock raw = nullptr;
    if (const int status = HtBandAllocEngine(&engine, &raw)) return status;
    // The engine keeps the handle of the block it lives in, as HtBandDispose gets nothing but the
    // engine pointer.
    engine->raw = raw;
    HtBandCopyParams(*engine, params, tables);
    HtBandClearSlots(*engine);
    engine->variant = HtBandVariant(params.dotBits);
    if (engine->variant == 0) {
        (void)ReleaseEngineBlock(raw, 0);
        return kBadData;
    }
    *firstRequest = engine->tables[0].firstHalftoneRequest;
    *out = engine;
    return 0;
}

// Unlocks every slot that holds data and a block; failed[i] marks a slot
// whose unlock failed. Answers the first failure.
int HtBandUnlockSlots(BandScreenEngine& engine, bool failed[kBandEngineSlots])
{
    int first = 0;
    for (std::size_t i = 0; i < kBandEngineSlots; ++i) {
        BufferSlot& slot = engine.slots[i];
        failed[i] = false;
        // A slot that was never allocated, or is already unlocked, is passed over and counts as no
        // failure.
        if (slot.data == nullptr || slot.raw == nullptr) continue;
        if (EngUnlock(slot.raw) != 0) {
            failed[i] = true;
            if (first == 0) first = eng_status::kUnlockFailed;
        }
        // Cleared even when the unlock failed, since the address must not be used again; raw
        // remains so that the caller still sees the block.
        slot.data = nullptr;
    }
    return first;
}

// Works in two passes, unlocking all slots before freeing any. A block whose unlock failed is not
// freed, and the others are still released. The first unlock failure is answered ahead of the
// first free failure.
int HtBandFreeSlots(BandScreenEngine& engine)
{
    bool failed[kBandEngineSlots];
    const int unlock = HtBandUnlockSlots(engine, failed);
    int release = 0;
    for (std::size_t i = 0; i < kBandEngineSlots; ++i) {
        BufferSlot& slot = engine.slots[i];
        if (slot.raw == nullptr || failed[i]) continue;
        if (EngFree(slot.raw) != 0 && release == 0) release = eng_status::kFreeFailed;
        slot.raw = nullptr;
    }
    return unlock != 0 ? unlock : release;
}

// Step 2 of the parameter check: replication code and alignment.
bool ReplicationFits(int32_t code, int32_t dotBits, int32_t start, int32_t phase)
{
    // For codes 1, 3, 7 and 15 the start column must be a multiple of the code plus one. Code 3
    // accepts column 8 but refuses column 6, as 6 % 4 is 2.
    switch (code) {
    case -1: return dotBits == 2;
    case 0: return true;
    case 1: return start % 2 == 0 && phase % 2 == 0;
    // The phase has to be a multiple of 4 as well. HtBandCheckParams limits it to 0 to 7 at one
    // bit and 0 to 3 at two bits, which leaves 0 or 4 in the first case and just 0 in the second.
    case 3: return start % 4 == 0 && (phase == 0 || (dotBits == 1 && phase == 4));
    case 7: return start % 8 == 0 && phase == 0;
    case 15: return start % 16 == 0 && phase == 0;
    default: return false;
    }
}

// Step 5: the variant groups that exist.
bool GroupExists(int32_t dotBits, int32_t ratio, int32_t inks, int32_t halftoneType)
{
    if (dotBits == 1) {
        if (ratio == 0) return (inks == 4 || inks == 8) && halftoneType == 3;
        // Six and seven inks pass here with halftone type 3, but HtSelectDriver has no driver for
        // them, so HtBandDispatch refuses them at that point.
        if (ratio == 2) return (inks != 6 && inks != 7) || halftoneType == 3;
        return false;
    }
    return dotBits == 2 && ratio >= 0 && ratio <= 3;
}

// Gathers the arguments of the call and the fixed job parameters in context.band. It must run
// before HtBandCheckParams, which reads the stored values and not the arguments.
void StoreBandParams(BandScreenEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes,
                     int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                     int32_t line)
{
    const EngineParams& p = engine.engineParams;
    HalftoneContext& c = *engine.context;
    BandParams& b = c.band;
    b.inputRows = inputRows;
    b.outputPlanes = outputPlanes;
    b.outputStride = outputStride;
    b.pixelPhase = pixelPhase;
    b.width = width;
    b.startColumn = startColumn;
    // The end is exclusive: column 100 with width 50 gives 150. The sum is formed in 64 bits to
    // avoid signed overflow, and HtBandCheckParams repeats it in 64 bits against the page width
    // before a driver can use the narrowed value.
    b.endColumn = static_cast<int32_t>(int64_t{startColumn} + width);
    b.rowsPerCall = rowsPerCall;
    b.pageWidth = p.lineWidth;
    b.dotBits = p.dotBits;
    b.pageHeight = p.pageHeight;
    b.replicationCode = p.replicationCode;
    b.secondRowFlag = p.secondRowFlag;
    c.lutChannels = static_cast<int32_t>(engine.tables[0].outputChannels);
    b.halftoneType = p.halftoneType;
    b.inputModel = p.pixelLayout;
    // Must come before the next assignment, which overwrites the line of the preceding call.
    b.previousLine = b.line;
    b.line = line;
}

// Expands the caller's pointers to a fixed frame of two pixel rows followed by two tag rows, so
// that drivers need not ask how many were given. One row with two tables turns {p0, unused, t0}
// into {p0, p0, t0, t0}; with one table the tag entries repeat the pixel rows. HtBandCheckParams
// has to run first, as it tests the caller's pointers that are read here.
int BuildInputFrame(BandScreenEngine& engine)
{
    BandParams& b = engine.context->band;
    const uint8_t* const* a = b.inputRows;
    const bool two = b.rowsPerCall == 2;
    if (engine.tableCount == 1) {
        b.inputFrame[0] = a[0];
        b.inputFrame[1] = two ? a[1] : a[0];
        b.inputFrame[2] = b.inputFrame[0];
        b.inputFrame[3] = b.inputFrame[1];
    } else if (engine.tableCount == 2) {
        b.inputFrame[0] = a[0];
        b.inputFrame[1] = two ? a[1] : a[0];
        b.inputFrame[2] = a[2];
        b.inputFrame[3] = two ? a[3] : a[2];
    } else {
        return kBadData;
    }
    // From here on inputRows points into the context itself; StoreBandParams sets it back to the
    // caller's array at the next band.
    b.inputRows = b.inputFrame;
    return 0;
}

// Leaves ready at 0 while another chunk is wanted. A failure is final, because HtBandInitStep and
// HtBandProcess both refuse an engine at -1.
int StepAfterLoad(BandScreenEngine& engine, int status, int32_t next)
{
    if (status != 0)
        engine.ready = -1;
    else if (next == -1)
        engine.ready = 1;
    return status;
}

int BandInitStep(void* engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    return HtBandInitStep(static_cast<BandScreenEngine*>(engine), chunk, nextRequest);
}

int BandCreate(const EngineParams* params, HtConverterPair converters, int32_t reserved, int32_t* firstRequest,
               void** engine)
{
    BandScreenEngine* out = nullptr;
    // A failed create leaves the local pointer null, so the facade receives null and never a
    // half-built engine.
    const int status = HtBandCreate(params, converters, reserved, firstRequest, &out);
    *engine = out;
    return status;
}

int BandProcess(void* engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes, int32_t outputStride,
                int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall, int32_t line,
                int32_t reserved1, int32_t reserved2)
{
    return HtBandProcess(static_cast<BandScreenEngine*>(engine), inputRows, outputPlanes, outputStride, pixelPhase,
                         width, startColumn, rowsPerCall, line, reserved1, reserved2);
}

int BandDispose(void* engine) { return HtBandDispose(static_cast<BandScreenEngine*>(engine)); }

// The entries are positional and must keep the order of the members of HtEngineOps.
const HtEngineOps kBandEngineOps = {&BandCreate, &BandInitStep, &BandProcess, &BandDispose};

}  // namespace

// Ink set 5 is refused here even though HtInkCount gives it a count of 4.
int HtBandCheckOpen(const EngineParams& params)
{
    if (params.pixelLayout == 0 || params.inkSetType == 0 || params.inkSetType == 5) return kBadParam;
    if (params.dotBits != 1 && params.dotBits != 2) return kBadParam;
    return 0;
}

int32_t HtBandVariant(int32_t dotBits)
{
    if (dotBits == 1) return kVariantOneBit;
    if (dotBits == 2) return kVariantTwoBit;
    return 0;
}

int HtBandCreate(const EngineParams* params, HtConverterPair tables, int32_t /*reserved*/, int32_t* firstRequest,
                 BandScreenEngine** out)
{
    if (out == nullptr || params == nullptr || firstRequest == nullptr) return kBadParam;
    *out = nullptr;
    return HtBandOpen(*params, tables, firstRequest, out);
}

int HtBandInitStep(BandScreenEngine* engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (engine == nullptr || nextRequest == nullptr) return kBadParam;
    *nextRequest = -1;
    // A failed engine must be disposed; a complete one asks for nothing more.
    if (engine->ready != 0) return engine->ready < 0 ? kBadParam : kBadData;
    int status = 0;
    if (engine->variant == kVariantOneBit || engine->variant == kVariantTwoBit) {
        status = HtBandLoadStep(*engine, chunk, nextRequest);
        status = StepAfterLoad(*engine, status, *nextRequest);
    }
    // setupStep is 1 only after the first step has run, so the generator is seeded once and later
    // steps do not restart it.
    if (engine->context != nullptr && engine->setupStep == 1)
        (void)MtInitByArray(kSeedKey, 4, engine->context->generator);
    return status;
}

// Expects engine.context to exist and StoreBandParams to have filled it, with inputRows still laid
// out as the caller passed it.
int HtBandCheckParams(const BandScreenEngine& engine)
{
    const HalftoneContext& c = *engine.context;
    const BandParams& b = c.band;
    if (b.halftoneType != 1 && b.halftoneType != 3) return kBadParam;
    if (!ReplicationFits(b.replicationCode, b.dotBits, b.startColumn, b.pixelPhase)) return kBadParam;
    if (b.secondRowFlag != 0 && b.secondRowFlag != 1) return kBadParam;
    // A negative width is refused outright: no span runs right to left.
    if (b.width < 0 || int64_t{b.startColumn} + b.width > b.pageWidth) return kBadParam;
    if (!GroupExists(b.dotBits, c.ratioCode, c.inkCount, b.halftoneType)) return kBadParam;
    if (b.rowsPerCall != 1 && b.rowsPerCall != 2) return kBadParam;
    // The phase is a pixel position inside one output byte: 8 / 1 allows 0 to 7 at one bit, 8 / 2
    // allows 0 to 3 at two bits.
    if (b.pixelPhase < 0 || b.pixelPhase >= 8 / b.dotBits) return kBadParam;
    const bool two = b.rowsPerCall == 2;
    if (b.inputRows == nullptr || b.inputRows[0] == nullptr || (two && b.inputRows[1] == nullptr)) return kBadParam;
    // With two colour tables the tag rows come from the caller's third and
    // fourth pointers, which the separators read.
    if (engine.tableCount == 2 && (b.inputRows[2] == nullptr || (two && b.inputRows[3] == nullptr))) return kBadParam;
    if (b.outputPlanes == nullptr || b.outputPlanes[0] == nullptr) return kBadParam;
    if ((two || b.secondRowFlag == 1) && b.outputPlanes[1] == nullptr) return kBadParam;
    return 0;
}

int HtBandDispatch(BandScreenEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes,
                   int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                   int32_t line)
{
    StoreBandParams(engine, inputRows, outputPlanes, outputStride, pixelPhase, width, startColumn, rowsPerCall, line);
    if (const int status = HtBandCheckParams(engine)) return status;
    if (const int status = BuildInputFrame(engine)) return status;
    HalftoneContext& c = *engine.context;
    // The threads start with the job's first band and live until the
    // engine's dispose; a band needs no more threads than it has planes.
    if (c.workersChecked == 0) {
        // Set before the attempt, so the creation is tried once per engine whatever it returns.
        c.workersChecked = 1;
        c.workers = HtPlaneWorkersCreate(std::min(HtThreadSetting(), c.inkCount));
    }
    const HtBandDriver driver = HtSelectDriver(c.band.dotBits, c.ratioCode, c.inkCount, c.band.inputModel);
    if (driver == nullptr) return kBadParam;  // the six- and seven-ink sets have no group
    return driver(&c);
}

int HtBandProcess(BandScreenEngine* engine, const uint8_t* const* inputRows, uint8_t* const* outputPlanes,
                  int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t /*reserved1*/, int32_t /*reserved2*/)
{
    if (engine == nullptr) return kBadParam;
    if (engine->variant != kVariantOneBit && engine->variant != kVariantTwoBit) return kBadData;
    // Band calls need a complete set-up.
    if (engine->ready != 1 || engine->context == nullptr) return kBadParam;
    return HtBandDispatch(*engine, inputRows, outputPlanes, outputStride, pixelPhase, width, startColumn, rowsPerCall,
                          line);
}

// Accepts null and engines whose set-up stopped early. The workers go first, because the context
// that holds them lies in one of the slots freed next.
int HtBandDispose(BandScreenEngine* engine)
{
    if (engine == nullptr) return 0;
    if (engine->context != nullptr) {
        HtPlaneWorkersDispose(engine->context->workers);
        engine->context->workers = nullptr;
    }
    const int status = HtBandFreeSlots(*engine);
    // Copied to a local because the field lies inside the very block about to be released.
    const EngBlock raw = engine->raw;
    if (raw == nullptr) return status != 0 ? status : eng_status::kNoOwnBlock;
    // The slot failure is what the caller gets; the engine's own block is still released as far as
    // possible, and its result is dropped.
    if (status != 0) {
        if (EngUnlock(raw) == 0) (void)EngFree(raw);
        return status;
    }
    return ReleaseEngineBlock(raw, 0);
}

const HtEngineOps* HtBandEngineOps() { return &kBandEngineOps; }
