/*
 * Implements the operations of the monochrome halftone engine and offers them as one table. An
 * engine is created from the parameters and the ink descriptor, then fed chunks until no further
 * one is requested; band calls are refused before that point. A band call copies its arguments
 * into the engine record, checks them there and passes the record to the driver for its dot depth
 * and resolution ratio. The band state stays in the record between calls, which is how the
 * previous line number is known. Disposal frees the slots first and then the record that holds
 * them.
 */
#include "mono/mono_halftone_engine.h"

#include <cstring>
#include <memory>

#include "engine/engine_status.h"
#include "engine/halftone_facade.h"
#include "mono/mono_band_drivers.h"
#include "mono/mono_halftone_setup.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadParam;

// Pixel layout non-zero, ink-set type 9, one or two dot bits.
bool UsableBandFormat(const EngineParams& p)
{
    return p.pixelLayout != 0 && p.inkSetType == 9 && (p.dotBits == 1 || p.dotBits == 2);
}

MonoBandFormat BandFormatOf(const EngineParams& p)
{
    // The values are positional, so their order must follow the members of MonoBandFormat.
    return MonoBandFormat{p.resolutionX, p.resolutionY, p.halftoneType, p.dotBits,         p.pixelLayout,
                          p.inkSetType,  p.lineWidth,   p.pageHeight,   p.replicationCode, 0};
}

int Release(MonoHalftoneEngine* e)
{
    // The handle is stored inside the block it refers to, so it is copied out before the unlock
    // ends access to the record.
    EngBlock raw = e->raw;
    if (EngUnlock(raw) != 0) return eng_status::kUnlockFailed;
    if (EngFree(raw) != 0) return eng_status::kFreeFailed;
    return 0;
}

int MonoHalftoneAlloc(MonoHalftoneEngine** out)
{
    EngBlock raw = EngAlloc(sizeof(MonoHalftoneEngine), 1);
    if (raw == nullptr) return eng_status::kAllocFailed;
    void* memory = EngLock(raw);
    if (memory == nullptr) {
        EngFree(raw);
        return eng_status::kLockFailed;
    }
    // Zero-filled: every field of the record starts at zero.
    auto* e = static_cast<MonoHalftoneEngine*>(memory);
    // Release finds the block through this field, so it has to be set before the engine is handed
    // to anyone.
    e->raw = raw;
    *out = e;
    return 0;
}

int MonoHalftoneCopyMode(MonoHalftoneEngine& e, const MonoBandFormat& format, const MonoInkDescriptor& descriptor)
{
    e.format = format;
    e.greyInkTable = descriptor.greyTable.packed;
    e.ranks = descriptor.ranks;
    e.ratioCode = MonoResolutionRatio(format.resolutionX, format.resolutionY);
    // MonoResolutionRatio returns 4 for a pair it has no code for, and such an engine is refused
    // at creation. A ratio that passes can still be turned down by RatioFits, which also looks at
    // dot depth and method.
    return e.ratioCode > 3 ? kBadData : 0;
}

int MonoHalftoneSetup(const MonoBandFormat& format, const MonoInkDescriptor& descriptor, MonoHalftoneEngine** out)
{
    MonoHalftoneEngine* e = nullptr;
    if (const int status = MonoHalftoneAlloc(&e)) return status;
    EngClearSlotsMono(e->slots);
    if (const int status = MonoHalftoneCopyMode(*e, format, descriptor)) {
        // No slot holds anything yet, so releasing the record alone undoes the allocation.
        Release(e);
        return status;
    }
    e->loadState = 0;
    *out = e;
    return 0;
}

bool IsMultiple(int32_t v, int32_t of) { return v % of == 0; }

// A step code is the step width in pixels less one, and a span has to begin on a multiple of that
// width. Code 3 means 4 pixels: startX 12 fits and 10 does not. One-bit output packs 8 pixels to a
// byte, so there a 4-pixel step may also begin in the middle of a byte.
bool StepCodeFits(const MonoBandParams& b)
{
    switch (b.stepCode) {
    case 0: return true;
    case 1: return IsMultiple(b.startX, 2) && IsMultiple(b.bitOffset, 2);
    case 3:
        return IsMultiple(b.startX, 4) && (b.dotBits == 1 ? (b.bitOffset == 0 || b.bitOffset == 4) : b.bitOffset == 0);
    case 7: return IsMultiple(b.startX, 8) && b.bitOffset == 0;
    case 15: return IsMultiple(b.startX, 16) && b.bitOffset == 0;
    default: return false;
    }
}

// One-bit output at 1:1 is accepted with the dither method only, while at 2:1 either method
// passes.
bool RatioFits(const MonoHalftoneEngine& e)
{
    if (e.band.dotBits == 1)
        return e.ratioCode == kMonoRatio2x1 || (e.ratioCode == kMonoRatio1x1 && e.band.method == kMonoMethodDither);
    if (e.band.dotBits == 2) return e.ratioCode >= 0 && e.ratioCode <= 2;
    return false;
}

void StoreBandArguments(MonoHalftoneEngine& e, const uint8_t* const* inputRows, uint8_t* const* outputLines,
                        int32_t planeStride, int32_t bitOffset, int32_t pixelCount, int32_t startX, int32_t lineCount,
                        int32_t line)
{
    MonoBandParams& b = e.band;
    b.pixelLayout = e.format.pixelLayout;
    b.lineWidth = e.format.lineWidth;
    b.pageHeight = e.format.pageHeight;
    b.dotBits = e.format.dotBits;
    b.stepCode = e.format.stepCode;
    b.secondRow = e.format.secondRow;
    b.method = e.format.method;
    b.inputRows = inputRows;
    b.outputLines = outputLines;
    b.planeStride = planeStride;
    b.bitOffset = bitOffset;
    b.pixelCount = pixelCount;
    b.startX = startX;
    b.lineCount = lineCount;
    // Has to come before the new line is stored, because b.line still holds the line of the
    // preceding call. MonoResetErrorRows compares the two.
    b.previousLine = b.line;
    b.line = line;
    // Kept within 32 bits: a span whose end does not fit fails the check.
    const int64_t end = int64_t{startX} + pixelCount;
    b.endX = end > INT32_MAX || end < INT32_MIN ? INT32_MAX : static_cast<int32_t>(end);
}

int Dispatch(MonoHalftoneEngine& e)
{
    if (e.band.dotBits == 1) {
        if (e.ratioCode == kMonoRatio1x1) return MonoDrive1Bit1x1(e);
        if (e.ratioCode == kMonoRatio2x1) return MonoDrive1Bit2x1(e);
    } else if (e.band.dotBits == 2) {
        if (e.ratioCode == kMonoRatio1x1) return MonoDrive2Bit1x1(e);
        if (e.ratioCode == kMonoRatio2x1) return MonoDrive2Bit2x1(e);
        if (e.ratioCode == kMonoRatio4x1) return MonoDrive2Bit4x1(e);
    }
    return kBadParam;
}

// Adapts the band call to the signature of the operations table; the last two arguments are
// dropped.
int ProcessBandOps(void* engine, const uint8_t* const* inputRows, uint8_t* const* outputLines, int32_t stride,
                   int32_t phase, int32_t width, int32_t start, int32_t rows, int32_t line, int32_t, int32_t)
{
    return MonoHalftoneProcessBand(engine, inputRows, outputLines, stride, phase, width, start, rows, line);
}

const HtEngineOps kMonoOps{&MonoHalftoneCreate, &MonoHalftoneInitStep, &ProcessBandOps, &MonoHalftoneDispose};

}  // namespace

int32_t MonoResolutionRatio(int32_t h, int32_t v)
{
    // Widened so that 4 * y and 2 * x cannot overflow. 1200 by 600 is 2x1, 600 by 1200 is 1x2, and
    // 1200 by 400 matches nothing and gives 4.
    const int64_t x = h, y = v;
    if (x == y) return kMonoRatio1x1;
    if (x == 2 * y) return kMonoRatio2x1;
    if (x == 4 * y) return kMonoRatio4x1;
    if (2 * x == y) return kMonoRatio1x2;
    return 4;
}

int MonoHalftoneCreate(const EngineParams* params, HtConverterPair converters, int32_t, int32_t* firstRequest,
                       void** engine)
{
    if (engine == nullptr || firstRequest == nullptr) return kBadParam;
    *engine = nullptr;
    // This engine takes a single converter, so a second one is an error of its own, reported even
    // when the first is missing.
    if (converters.second != nullptr) return kBadData;
    // The engine reads the colour engine's table through the first converter.
    if (converters.first == nullptr || params == nullptr) return kBadParam;
    if (!UsableBandFormat(*params)) return kBadParam;
    const MonoBandFormat format = BandFormatOf(*params);
    // The cast is unchecked: the caller must pass a MonoInkDescriptor as the first converter.
    const auto& descriptor = *static_cast<const MonoInkDescriptor*>(converters.first);
    MonoHalftoneEngine* e = nullptr;
    if (const int status = MonoHalftoneSetup(format, descriptor, &e)) return status;
    *firstRequest = descriptor.firstHalftoneChunk;
    *engine = e;
    return 0;
}

// Takes one chunk per call and reports which one it wants next. The caller repeats this until the
// request is -1, which marks the set-up as complete; a failed step clears that mark and leaves
// nextRequest untouched.
int MonoHalftoneInitStep(void* engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (engine == nullptr || nextRequest == nullptr) return kBadParam;
    auto& e = *static_cast<MonoHalftoneEngine*>(engine);
    int32_t next = -1;
    const int status = MonoHalftoneLoadStep(e, chunk, &next);
    e.setupComplete = status == 0 && next == -1 ? 1 : 0;
    if (status == 0) *nextRequest = next;
    return status;
}

int MonoHalftoneCheckParams(const MonoHalftoneEngine& e)
{
    const MonoBandParams& b = e.band;
    if (e.inkCount != kMonoInks) return kBadParam;
    if (b.method != kMonoMethodDiffusion && b.method != kMonoMethodDither) return kBadParam;
    if (!StepCodeFits(b)) return kBadParam;
    if ((b.secondRow != 0 && b.secondRow != 1) || int64_t{b.lineWidth} < int64_t{b.startX} + b.pixelCount)
        return kBadParam;
    // Also establishes that dotBits is 1 or 2, which the division in the bit offset test below
    // relies on.
    if (!RatioFits(e)) return kBadParam;
    if (b.lineCount != 1 && b.lineCount != 2) return kBadParam;
    // The offset counts pixels within the first output byte: 0 to 7 with one-bit dots, 0 to 3 with
    // two-bit dots.
    if (b.bitOffset < 0 || b.bitOffset >= 8 / b.dotBits) return kBadParam;
    if (b.inputRows == nullptr || b.outputLines == nullptr) return kBadParam;
    if (b.inputRows[0] == nullptr || (b.lineCount == 2 && b.inputRows[1] == nullptr)) return kBadParam;
    // A second output line is needed for two input lines, and also for a single one when secondRow
    // is set.
    if (b.outputLines[0] == nullptr || ((b.lineCount == 2 || b.secondRow == 1) && b.outputLines[1] == nullptr))
        return kBadParam;
    return 0;
}

int MonoHalftoneProcessBand(void* engine, const uint8_t* const* inputRows, uint8_t* const* outputLines,
                            int32_t planeStride, int32_t bitOffset, int32_t pixelCount, int32_t startX,
                            int32_t lineCount, int32_t line)
{
    if (engine == nullptr) return kBadParam;
    auto& e = *static_cast<MonoHalftoneEngine*>(engine);
    // Band calls need the completed set-up: its tables, matrix and rows.
    if (e.setupComplete != 1) return kBadParam;
    StoreBandArguments(e, inputRows, outputLines, planeStride, bitOffset, pixelCount, startX, lineCount, line);
    if (const int status = MonoHalftoneCheckParams(e)) return status;
    // Keeps hold of the caller's rows, since e.band.inputRows is redirected to the frame below.
    const uint8_t* const* rows = e.band.inputRows;
    if (e.band.lineCount == 1) {
        // The frame always has four row pointers: a single line is repeated in all of them, and
        // two lines alternate as 0, 1, 0, 1.
        e.band.inputFrame[0] = e.band.inputFrame[1] = e.band.inputFrame[2] = e.band.inputFrame[3] = rows[0];
    } else if (e.band.lineCount == 2) {
        e.band.inputFrame[0] = e.band.inputFrame[2] = rows[0];
        e.band.inputFrame[1] = e.band.inputFrame[3] = rows[1];
    } else {
        return kBadData;
    }
    e.band.inputRows = e.band.inputFrame;
    return Dispatch(e);
}

int MonoHalftoneDispose(void* engine)
{
    if (engine == nullptr) return kBadParam;
    auto* e = static_cast<MonoHalftoneEngine*>(engine);
    EngFirstError first;
    // The slots are part of the record and must go first. The record is released even if freeing
    // them reports an error.
    first.Note(EngFreeSlotsMono(e->slots));
    first.Note(Release(e));
    return first.Status();
}

const HtEngineOps* HtMonoEngineOps() { return &kMonoOps; }
