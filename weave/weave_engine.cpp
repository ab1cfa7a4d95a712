// The weave engine's public functions: creation in its ordered steps, the
// options, storing raster lines, the page drain and restart, and closing.
#include "weave/weave_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "weave/weave_commands.h"
#include "weave/weave_context.h"
#include "weave/weave_line_store.h"
#include "weave/weave_pass_advance.h"
#include "weave/weave_pass_output.h"
#include "weave/weave_phase_setup.h"
#include "weave/weave_setup.h"
#include "weave/weave_slots.h"
#include "weave/weave_steps.h"

using weave::LineSlot;

namespace {

struct InkMode {
    int planes;
    int fileA;
    int fileB;
    int map[8];
};

constexpr InkMode kInkModes[] = {
    {1, 1101, 1105, {0}},
    {4, 1102, 1104, {3, 0, 1, 2}},
    {3, 1102, 1104, {0, 1, 2}},
    {6, 1103, 1104, {3, 0, 1, 2, 4, 5}},
    {0, 0, 0, {}},
    {0, 0, 0, {}},
    {0, 0, 0, {}},
    {7, 1103, 1104, {3, 0, 1, 2, 4, 5, 6}},
    {8, 1103, 1104, {3, 0, 1, 2, 4, 5, 6, 7}},
};

using weave::Fail;

// Largest plane line and page the engine takes: far beyond any paper, small
// enough that dot positions and line numbers stay within 32 bits.
constexpr int kMaxPlaneLineBytes = 1 << 20;
constexpr int kMaxPageLines = 1 << 24;

// Page-end rows of the flag word: the first of bits 3, 8, 9 and 13 that is
// set picks {edge-mode bits, form feed at drain, restart at page end}.
void DecodePageEndRow(WeaveContext& ctx, uint16_t flags)
{
    struct Row {
        uint16_t bit;
        int edge;
        bool formFeed;
        bool restart;
    };
    static constexpr Row kRows[] = {{kWvFlagEdgeRowA, 3, true, false},
                                    {kWvFlagEdgeRowB, 3, false, false},
                                    {kWvFlagEdgeRowC, 0, false, true},
                                    {kWvFlagEdgeRowD, 3, false, true}};
    ctx.edgeModeBits = 0;
    ctx.formFeedAtDrain = true;
    ctx.restartAtPageEnd = true;
    for (const Row& row : kRows) {
        if (!(flags & row.bit)) continue;
        ctx.edgeModeBits = row.edge;
        ctx.formFeedAtDrain = row.formFeed;
        ctx.restartAtPageEnd = row.restart;
        return;
    }
}

void DecodeFlags(WeaveContext& ctx, uint16_t flags)
{
    ctx.dotMode = flags & kWvFlagDotMode;
    ctx.mirrored = (flags & kWvFlagMirror) != 0;
    ctx.sequenceMode = (flags & kWvFlagSeqMode2) ? 2 : ((flags & kWvFlagSeqMode1) ? 1 : 0);
    ctx.bitsPerPixel = (flags & kWvFlagTwoBits) ? 2 : 1;
    ctx.phaseOrder = (flags & kWvFlagPhaseOrder) != 0;
    ctx.slotless = (flags & kWvFlagSlotless) != 0;
    ctx.anyMediaType = (flags & kWvFlagAnyMedia) != 0;
    DecodePageEndRow(ctx, flags);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Plane shifts: after three skipped characters, two hexadecimal digits per
// plane give a signed 8-bit shift in dots. The text is read no further than
// its terminating zero; missing digits count as 0.
void ReadPlaneShifts(WeaveContext& ctx, const char* text)
{
    const size_t needed = 3 + 2 * weave::kMaxPlanes;
    const size_t length = strnlen(text, needed);
    for (int i = 0; i < ctx.planeCount; ++i) {
        const size_t at = 3 + 2 * static_cast<size_t>(i);
        const int hi = at < length ? HexDigit(text[at]) : 0;
        const int lo = at + 1 < length ? HexDigit(text[at + 1]) : 0;
        int value = hi * 16 + lo;
        if (value >= 128) value -= 256;
        ctx.planeShift[static_cast<size_t>(i)] = value * ctx.bitsPerPixel;
    }
}

bool ApplyBandFormat(WeaveContext& ctx, const BandFormatRef* band)
{
    ctx.bandLines = ctx.pageLines;
    ctx.remapSelector = -1;
    if (band && band->data) {
        if (band->layout == 1) {
            const auto* data = static_cast<const BandFormatData*>(band->data);
            ctx.bandLines = data->bandLines;
            ctx.remapSelector = static_cast<int16_t>(data->reserved & 0xFFFF);
            if (data->planeShiftText) {
                ctx.planeShiftsPresent = true;
                ReadPlaneShifts(ctx, data->planeShiftText);
            }
        } else if (band->layout == 0) {
            const auto* data = static_cast<const BandFormatDataOld*>(band->data);
            ctx.bandLines = data->bandLines;
            ctx.remapSelector = data->reserved;
        } else {
            return false;
        }
    }
    if (ctx.bandLines < ctx.pageLines || ctx.bandLines > kMaxPageLines) return false;
    ctx.extendedBand = ctx.bandLines > ctx.pageLines;
    if (ctx.extendedBand && ctx.edgeModeBits != 0) return false;
    ctx.bandWindowEnd = ctx.bandLines;
    return true;
}

// The band window: with the extended band it reaches to the end of the band
// (the tail prints the lines below the page), else to the page end. Lines
// beyond it move it down by its own height.
void SetBandWindow(WeaveContext& ctx)
{
    if (!ctx.extendedBand) ctx.bandLines = ctx.pageLines;
    ctx.bandWindowEnd = ctx.bandLines;
    ctx.bandStep = ctx.bandLines;
}

template <typename T>
bool TryAssign(std::vector<T>& v, size_t n)
{
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool AllocateStorage(WeaveContext& ctx)
{
    int largest = 0;
    for (int phase = 0; phase < weave::kPhases; ++phase) largest = std::max(largest, weave::NozzleLines(ctx, phase));
    if (largest <= 0) return Fail(ctx, kWvErrNoMemory);
    if (!TryAssign(ctx.pass.entries, static_cast<size_t>(largest))) return Fail(ctx, kWvErrNoMemory);
    int headerLines = 0;
    for (int phase = 0; phase < weave::kPhases; ++phase)
        headerLines = std::max(headerLines, weave::HeaderLines(ctx, phase));
    const auto packedStride = static_cast<size_t>(ctx.stride) + static_cast<size_t>(ctx.stride) / 127 + 2;
    ctx.pass.packedStride = packedStride;
    if (!TryAssign(ctx.pass.packed, packedStride * static_cast<size_t>(headerLines)) ||
        !TryAssign(ctx.pass.packedLength, static_cast<size_t>(headerLines)))
        return Fail(ctx, kWvErrNoMemory);
    const uint64_t slotBytes = static_cast<uint64_t>(ctx.pad) + static_cast<uint64_t>(ctx.stride) * ctx.planeCount;
    const auto stride = static_cast<size_t>(ctx.stride);
    if (!TryAssign(ctx.lineBuffer, static_cast<size_t>(slotBytes + slotBytes / 8 + 64)) ||
        !TryAssign(ctx.packBuffer, stride + stride / 127 + 16) || !TryAssign(ctx.zeroLine, stride))
        return Fail(ctx, kWvErrNoMemory);
    ctx.reverseTable = weave::ReverseTable(ctx.bitsPerPixel);
    if (ctx.slotless) return true;
    // Every row holds the lines of the largest pass, and the lines that the
    // head-row offsets reach below it: a plane whose rows sit lower prints
    // lines further down, which must be stored before the pass goes out.
    // Without the extra slots a head with offset rows runs out of free slots
    // in the middle of the page (no pass can free one).
    const int perRow = largest + (ctx.largestOffset + ctx.pitch - 1) / ctx.pitch;
    return weave::SetupSlots(ctx, ctx.pitch * perRow, slotBytes);
}

bool RestartPage(WeaveContext& ctx)
{
    ctx.phases = ctx.savedPhases;
    ctx.pageLines = ctx.savedPageLines;
    ctx.bandWindowEnd = ctx.savedBandWindowEnd;
    ctx.passCounter = -1;
    ctx.lastPhasePlanned = false;
    ctx.bottomExtendedAt = -weave::kMaxLineNumber;
    ctx.fedLines = 0;
    ctx.phase = weave::kPhaseFirstTop;
    ctx.passIndex = -1;
    ctx.error = 0;
    ctx.pageStartWritten = false;
    ctx.printedSinceFeed = false;
    ctx.cursors.fill(-1);
    ctx.pageEnded = false;
    ctx.advancePending = false;
    ctx.pass.firstLine = -1 - ctx.largestOffset;
    ctx.lastStored = ctx.pass.firstLine;
    // The first line to print (option 2) holds for one page.
    ctx.firstPrintLine = ctx.pass.firstLine;
    for (LineSlot& slot : ctx.slots) slot.flags |= weave::kSlotFree;
    if (!weave::FirstPass(ctx)) return false;
    ctx.firstPassParity = ctx.passStart % 2;
    return true;
}

bool CreateSteps(WeaveContext& ctx, int inkMode, const BandFormatRef* band, int horizontalBase)
{
    int planes = 0;
    int file = 0;
    if (!WvInkModeTable(0, inkMode, &planes, &file)) return false;
    ctx.planeCount = planes;
    for (int i = 0; i < planes; ++i) ctx.planeMap[static_cast<size_t>(i)] = kInkModes[inkMode].map[i];
    if (!ApplyBandFormat(ctx, band)) return false;
    if (!weave::LoadPrintParams(ctx)) return false;
    ctx.packRunByte = ctx.print.runByte;
    if (!weave::LoadModeFlags(ctx)) return false;
    if (!weave::SelectPattern(ctx)) return false;
    SetBandWindow(ctx);
    if (!weave::LoadHeadRowOffsets(ctx)) return false;
    ctx.lastPhase = ctx.phaseOrder ? weave::kPhaseLast : (ctx.extendedBand ? weave::kPhaseTail : weave::kPhaseBottom);
    ctx.bodyColumnPhases = std::max(1, ctx.params[weave::kPhaseBody].columnPhases);
    if (!weave::SetLeftOffset(ctx, horizontalBase)) return false;
    if (!weave::ComputeGeometry(ctx)) return false;
    ctx.dotMaskOdd = ctx.bitsPerPixel == 2 ? 0xCCCC : 0xAAAA;
    ctx.dotMaskEven = ctx.bitsPerPixel == 2 ? 0x3333 : 0x5555;
    if (!weave::SetupPhases(ctx)) return false;
    if (!weave::LoadDotTables(ctx)) return false;
    if (!AllocateStorage(ctx)) return false;
    ctx.savedPhases = ctx.phases;
    ctx.savedPageLines = ctx.pageLines;
    ctx.savedBandWindowEnd = ctx.bandWindowEnd;
    return RestartPage(ctx);
}

bool CopyDescriptor(const RasterLineRef& ref, RasterLineDesc* out)
{
    if (!ref.desc) return false;
    if (ref.layout == 1) {
        *out = *static_cast<const RasterLineDesc*>(ref.desc);
        return true;
    }
    if (ref.layout != 0) return false;
    const auto& old = *static_cast<const RasterLineDescOld*>(ref.desc);
    *out = RasterLineDesc{};
    out->leftSkipBytes = old.leftSkipBytes;
    out->bytesPerLine = old.bytesPerLine;
    out->firstLine = old.firstLine;
    out->lineCount = old.lineCount;
    std::copy(std::begin(old.planes), std::end(old.planes), out->planes);
    return true;
}

int StoreDescribed(WeaveContext& ctx, const RasterLineDesc& desc, bool mayOutput, bool blank);

// Lines skipped by the caller are stored as blank.
int FillGap(WeaveContext& ctx, int upTo, bool mayOutput)
{
    RasterLineDesc gap{};
    gap.firstLine = ctx.lastStored + 1;
    gap.lineCount = upTo - gap.firstLine;
    return StoreDescribed(ctx, gap, mayOutput, true);
}

int StoreDescribed(WeaveContext& ctx, const RasterLineDesc& desc, bool mayOutput, bool blank)
{
    if (desc.lineCount <= 0) return 1;
    // Lines arrive in rising order: a line that repeats or goes back would
    // take a second slot and be printed twice.
    if (desc.firstLine <= ctx.lastStored) return Fail(ctx, kWvErrStoreLine);
    const int64_t end = static_cast<int64_t>(desc.firstLine) + desc.lineCount;
    if (desc.firstLine < -ctx.largestOffset || end > weave::kMaxLineNumber) return Fail(ctx, kWvErrStoreLine);
    if (desc.firstLine > ctx.lastStored + 1 && !FillGap(ctx, desc.firstLine, mayOutput)) return 0;
    if (!weave::AdvanceBandWindow(ctx, end)) return 0;
    for (int i = 0; i < desc.lineCount; ++i) {
        const int line = desc.firstLine + i;
        LineSlot* slot = weave::GetFreeSlot(ctx, line, mayOutput);
        if (!slot) return 0;
        weave::InitSlotForLine(ctx, *slot, line);
        const bool asBlank = blank || line < ctx.topOffsetLines || line < ctx.firstPrintLine;
        if (!weave::StoreLines(ctx, desc, i, *slot, asBlank)) {
            // The slot holds nothing usable; the line stays unstored.
            slot->flags |= weave::kSlotFree;
            return 0;
        }
        ctx.lastStored = line;
    }
    return 1;
}

}  // namespace

bool WvInkModeTable(int which, int inkMode, int* planes, int* file)
{
    if (inkMode < 0 || inkMode > 8) return false;
    const InkMode& mode = kInkModes[inkMode];
    if (mode.planes == 0) return false;
    *planes = mode.planes;
    *file = which == 0 ? mode.fileA : mode.fileB;
    return true;
}

int WvCreate(WeaveContext** out, int inkMode, int resX, int resY, int weaveMediaType, uint16_t flags,
             int horizontalBase, int bytesPerPlaneLine, int pageLines, const WeaveOutputInit* outputInit,
             const BandFormatRef* band)
{
    if (!out) return 0;
    *out = nullptr;
    if (!outputInit || !outputInit->host) return 0;
    std::unique_ptr<WeaveContext> ctx;
    try {
        ctx = std::make_unique<WeaveContext>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ctx->output.suppressFormFeed = outputInit->suppressFormFeed;
    ctx->output.host = *outputInit->host;
    // Resolutions are kept as 16-bit values; sizes must leave room for the
    // line geometry in 32 bits.
    if (resX <= 0 || resX > 0x7FFF || resY <= 0 || resY > 0x7FFF || bytesPerPlaneLine <= 0 ||
        bytesPerPlaneLine > kMaxPlaneLineBytes || pageLines <= 0 || pageLines > kMaxPageLines || horizontalBase < 0)
        return 0;
    ctx->inkMode = inkMode;
    ctx->resX = resX;
    ctx->resY = resY;
    ctx->weaveMediaType = weaveMediaType;
    ctx->horizontalBase = horizontalBase;
    ctx->bytesPerPlaneLine = bytesPerPlaneLine;
    ctx->pageLines = pageLines;
    DecodeFlags(*ctx, flags);
    bool ok = false;
    try {
        ok = CreateSteps(*ctx, inkMode, band, horizontalBase);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    weave::FreeParamFile(ctx->output);
    if (!ok) return 0;
    if (flags & kWvFlagRunByte253) ctx->packRunByte = 253;
    *out = ctx.release();
    return 1;
}

int WvSetOption(WeaveContext* ctx, unsigned type, int value)
{
    if (!ctx || type > 3) return 0;
    switch (type) {
    case 0: return 1;
    case 1:
        if (!ctx->leftSplit || ctx->mirrored) return 0;
        return weave::SetLeftOffset(*ctx, value) ? 1 : 0;
    case 2: ctx->firstPrintLine = value; return 1;
    default: {
        if (value < 0) return 0;
        const int64_t pixels = (static_cast<int64_t>(value) + 7) / 8 * 8;
        const int64_t bytes = pixels / (8 / ctx->bitsPerPixel);
        if (bytes > ctx->stride) return 0;
        ctx->printableWidthBytes = static_cast<int>(bytes);
        return 1;
    }
    }
}

int WvPutRaster(WeaveContext* ctx, const RasterLineRef* lines, int endOfPage, int mayOutput, int blank)
{
    if (!ctx) return 0;
    if (endOfPage) return WvDrainPage(ctx, mayOutput);
    if (!lines || ctx->slotless) return 0;
    RasterLineDesc desc{};
    if (!CopyDescriptor(*lines, &desc)) {
        ctx->error = kWvErrStoreLine;
        return 0;
    }
    return StoreDescribed(*ctx, desc, mayOutput != 0, blank != 0);
}

int WvDrainPage(WeaveContext* ctx, int mayOutput)
{
    if (!ctx) return 0;
    ctx->pageEnded = true;
    if (!mayOutput) return 1;
    if (!ctx->slotless) {
        while (weave::OutputNextPass(*ctx)) {}
        if (ctx->error != kWvErrPageComplete) {
            // The next page must not run on this page's slots or its last
            // stored line (which would refuse the next page's line 0), and
            // the caller does not examine the drain's answer: the page
            // restarts, keeping the failure's code.
            const int error = ctx->error;
            if (ctx->restartAtPageEnd) RestartPage(*ctx);
            ctx->error = error;
            return 0;
        }
    }
    if (ctx->restartAtPageEnd && !RestartPage(*ctx)) return 0;
    if (ctx->formFeedAtDrain && !weave::CmdFormFeed(*ctx)) return 0;
    return 1;
}

int WvClose(WeaveContext* ctx)
{
    std::unique_ptr<WeaveContext> owned(ctx);
    if (owned) {
        weave::FreeParamFile(owned->output);
        owned->spill.Delete();
    }
    return 1;
}

int WvLastError(const WeaveContext* ctx) { return ctx ? ctx->error : 0; }

bool WvUsesSpillFile(const WeaveContext* ctx) { return ctx && ctx->spill.IsOpen(); }
