#pragma once
// The weave engine's context record and the internal interfaces between its
// components. Callers only see the opaque WeaveContext handle.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "weave/weave_engine.h"
#include "weave/weave_param_files.h"
#include "weave/weave_spill_file.h"

namespace weave {

constexpr int kMaxPlanes = 12;
constexpr int kPhases = 6;
constexpr int kRowCursors = 32;
constexpr int kMaxPitch = 32;
constexpr int kUnlimitedPasses = 0xFFFFFF;
constexpr int kAutoPasses = -100;
// Largest line number a page or its band window may reach.
constexpr int kMaxLineNumber = 1 << 24;

// Slot flag bits.
constexpr int kSlotFree = 1;
constexpr int kSlotInMemory = 2;
constexpr int kSlotOwnsBlock = 4;

struct LineSlot {
    int32_t line = 0;
    int32_t columnState = 0;
    int32_t flags = kSlotFree;
    uint8_t* address = nullptr;   // in memory
    uint64_t fileOffset = 0;      // in the spill file
    std::array<int32_t, kMaxPlanes> firstNonZero{};
    std::array<int32_t, kMaxPlanes> trailingBlank{};
    std::array<int32_t, kMaxPlanes> blank{};
    std::array<int32_t, kMaxPlanes> done{};
};

struct OutputRecord {
    int16_t suppressFormFeed = 0;
    WeaveHostServices host{};
    const uint8_t* loadedParamFile = nullptr;
    size_t loadedSize = 0;
};

struct ValueList {
    int id = -1;
    std::vector<uint16_t> values;
};

using SplitTable = std::array<uint8_t, 256>;

struct PhaseParams {
    std::array<int, 5> groups{};
    int pitch = 1;
    int columnPhases = 1;
    int maskKind = 1;
    int columnPhasesRaw = -1;
    int patternId = 0;
    int columnOverride = -1;
    // Base tables, tables masked with 0xAA/0xCC, tables masked with 0x55/0x33;
    // table (i, j) of a set at [i * 4 + j].
    std::array<std::vector<SplitTable>, 3> splitTables;
    std::array<int, 3> splitRowStride{};  // tables per mask index in each set
};

struct PhaseBlock {
    int index = 0;
    int start = 0;
    int passCount = 0;
    int stepCode = -4;
    ValueList steps;
    ValueList masks;
    int endCode = 0;
    int refPhase = 0;
    int limit = 0;
    int pageLimit = 0;
    // First lines of the coming passes, from the reference phase's start
    // and steps; the mask rotation matches passes by them.
    std::array<int, 256> positions{};
    int positionCount = 0;
};

struct PrintParams {
    int runByte = 253;
    int topMargin = 0;        // 1/360 inch
    int dotSizeMode = 1;
    int topMarginAlt = -1;    // index 5, with the phase-order bit
    int topOffset = 0;        // 1/360 inch, with the phase-order bit
    int patternSelector = 0;
    int headRow = -1;
    bool hasEdgeReplace = false;
    int edgeReplace = 0;
    int planeShiftRes = 0;    // 0: resX
    int largestShift = 0;     // dots
};

// Mode flags of PREC 1014, by index.
enum ModeFlag : int {
    kModeTwoByteColour = 0,
    kModeCarriageReturn = 1,
    kModeDotSizeStart = 2,
    kModeNewRaster = 3,
    kModeAbsoluteMove = 4,
    kModeLongFeed = 5,
    kModeNoCap = 6,
    kModePassEnd = 7,
    kModeWeaveCommand = 8,
    kModeDotSizeAtPage = 9,
    kModeDirection = 10,
    kModeColourTable = 11,
};

struct PassEntry {
    int index = 0;
    int line = 0;
    int flags = 0;        // bit 0 no line, bit 1 completes the slot
    int mask = -1;
    LineSlot* slot = nullptr;
    // The slot of line + the head-row offset of each plane (null: none).
    std::array<LineSlot*, kMaxPlanes> planeSlots{};
};
constexpr int kEntryNoLine = 1;
constexpr int kEntryCompletes = 2;

struct PassList {
    int firstLine = 0;
    int count = 0;
    int leftBytes = 0;
    int rightBytes = 0;
    std::vector<PassEntry> entries;
    uint16_t columnMask = 0xFFFF;
    int dataBytes = 0;
    int compressed = 0;
    // The packed lines of the plane being written, kept from the size
    // estimate so that a line is packed once; length -1: not kept.
    std::vector<uint8_t> packed;
    std::vector<int32_t> packedLength;
    size_t packedStride = 0;
};

// Recent pass starts, for the coverage checks at the phase seams.
struct PassRecord {
    int start = 0;
    int phase = 0;
};
constexpr int kPassHistory = 512;

// How the last hand-over from the body to the bottom phase was placed.
struct BottomSeam {
    bool fromTables = false;  // by the pattern-id or end-code tables (else by simulation)
    int remaining = 0;        // lines still below the head at the hand-over
    int advance = 0;          // from the last body pass to the first bottom pass
    int passCount = 0;        // passes of the bottom phase
};

}  // namespace weave

struct WeaveContext {
    // Flag block.
    bool mirrored = false;
    int edgeModeBits = 0;
    int packRunByte = 0;       // signed byte
    bool extendedBand = false;
    bool pageEnded = false;
    bool leftSplit = true;
    bool formFeedAtDrain = false;
    int lastPhase = 3;
    bool slotless = false;
    int inkModeByte = -1;
    bool anyMediaType = false;
    bool restartAtPageEnd = true;
    bool planeShiftsPresent = false;
    bool blankSkip = false;
    bool phaseOrder = false;

    // Printer-mode block.
    std::array<int, 12> mode{};
    int printableWidthBytes = 0;

    // Dot masks for the two column phases.
    uint16_t dotMaskEven = 0x5555;
    uint16_t dotMaskOdd = 0xAAAA;

    std::array<weave::PhaseBlock, weave::kPhases> phases{};
    std::array<weave::PhaseParams, weave::kPhases> params{};
    std::array<weave::PhaseBlock, weave::kPhases> savedPhases{};

    // Run state.
    int passCounter = -1;
    int phase = 0;
    int passIndex = -1;
    int fedLines = 0;
    int lastStored = -1;
    int error = 0;
    bool pageStartWritten = false;
    bool advancePending = false;
    bool printedSinceFeed = false;
    int passStart = 0;
    int firstDotsLine = 0;
    int firstPrintLine = 0;
    int firstPassParity = 0;
    weave::BottomSeam lastBottomSeam;
    int simulatedBottomSeams = 0;    // hand-overs placed by simulation since creation
    bool lastPhasePlanned = false;   // phase 5's start set by the bottom hand-over
    int bottomExtendedAt = 0;        // line of the last extra bottom pass
    std::array<weave::PassRecord, weave::kPassHistory> history{};
    int historyCount = 0;
    int zeroSteps = 0;

    // Print-parameter block.
    int inkMode = 0;
    int weaveMediaType = 0;
    int resX = 0;
    int resY = 0;
    int sequenceMode = 0;
    int dotMode = 0;
    int horizontalBase = 0;
    int bytesPerPlaneLine = 0;
    int pageLines = 0;
    int bandLines = 0;
    int bandWindowEnd = 0;
    int bandStep = 0;              // lines the band window moves by
    int savedPageLines = 0;        // band counters at the page start
    int savedBandWindowEnd = 0;
    int remapSelector = -1;
    int planeCount = 0;
    std::array<int, weave::kMaxPlanes> planeMap{};
    int bitsPerPixel = 1;
    int pitch = 1;
    weave::PrintParams print;
    int topMarginLines = 0;        // PREC 1001 in lines of resY
    int topOffsetLines = 0;
    int patternTopMargin = 0;      // the pattern's own top margin override
    int edgeReserve = 0;
    std::array<int, weave::kMaxPlanes> headOffset{};
    std::array<int, weave::kMaxPlanes> headOrder{};
    int largestOffset = 0;
    std::array<int, weave::kMaxPlanes> planeShift{};  // bits
    int dotSizeCode = 0;
    int weaveByteCount = 0;
    std::array<uint8_t, 16> weaveBytes{};

    // Line geometry.
    int bodyColumnPhases = 1;
    int wholeLeft = 0;       // W, dots
    int leftBits = 0;        // R, bits
    int stride = 0;
    int strideUnit = 2;      // U
    int halfShiftBytes = 0;  // h
    int rightSlack = 0;
    int pad = 0;
    int cappedRes = 720;     // cx
    bool noCap = false;

    // Storage.
    weave::PassList pass;
    std::vector<weave::LineSlot> slots;
    int slotCount = 0;
    int perRow = 0;
    uint64_t slotBytes = 0;
    std::vector<uint8_t> slotMemory;
    weave::SpillFile spill;
    std::vector<uint8_t> staging;
    std::array<int, weave::kRowCursors> cursors{};
    weave::OutputRecord output;
    std::vector<uint8_t> lineBuffer;   // line staging and split columns
    std::vector<uint8_t> packBuffer;
    std::vector<uint8_t> zeroLine;
    std::array<uint8_t, 256> reverseTable{};
};

namespace weave {

// Memory, slots and the output sink (weave_slots.cpp).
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

// Line store (weave_line_store.cpp).
bool SetLeftOffset(WeaveContext& ctx, int dots);
bool ComputeGeometry(WeaveContext& ctx);
void InitSlotForLine(WeaveContext& ctx, LineSlot& slot, int line);
bool StoreLines(WeaveContext& ctx, const RasterLineDesc& desc, int index, LineSlot& slot, bool blank);
bool SlotHasDots(const WeaveContext& ctx, const LineSlot& slot);
bool SlotComplete(const WeaveContext& ctx, const LineSlot& slot);
int LinePlusOffset(const WeaveContext& ctx, int line, int plane);
int BytesToDots(const WeaveContext& ctx, int bytes);
int DotsToBytes(const WeaveContext& ctx, int dots);
// The copy of one plane line with its blank record; false when it would not
// fit the stride.
struct PlaneRecord {
    int32_t firstNonZero;
    int32_t trailingBlank;
    int32_t blank;
};
bool CopyLine(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, uint8_t* dest, int stride,
              PlaneRecord* record);
bool CopyLineMirrored(const uint8_t* source, int leftSkipBytes, int bytes, int bitOffset, int rightSlack,
                      uint8_t* dest, int stride, const std::array<uint8_t, 256>& reverse, PlaneRecord* record);
std::array<uint8_t, 256> ReverseTable(int bitsPerPixel);
// PackBits with the minimum repeat |runByte|; writes into dest when it is
// not null (dest holds at least length + length / 127 + 1 bytes).
size_t PackBits(const uint8_t* source, size_t length, uint8_t* dest, int runByte);
size_t CountRun(const uint8_t* source, size_t length);
// Set-up from the parameter files (weave_setup.cpp).
bool LoadPrintParams(WeaveContext& ctx);
bool LoadModeFlags(WeaveContext& ctx);
bool SelectPattern(WeaveContext& ctx);
bool LoadHeadRowOffsets(WeaveContext& ctx);
bool LoadDotTables(WeaveContext& ctx);
bool BuildDotTables(const ParamValues& file, PhaseParams& phase, int bitsPerPixel);
bool RemapPatternId(WeaveContext& ctx, int file, int id, int* out);

// Scheduler (weave_scheduler.cpp).
bool SetupPhases(WeaveContext& ctx);
bool GetStep(WeaveContext& ctx, int passNumber, int phase, int* step);
bool SumSteps(WeaveContext& ctx, int from, int to, int phase, int* sum);
int NozzleLines(const WeaveContext& ctx, int phase);  // groups 0, 1, 2 and 4
// Hits a line needs: the mask kind when the phase splits columns, else 1.
int HitsNeeded(const WeaveContext& ctx, int phase);
// The first bottom line, from the bottom start on, at which the bottom's
// passes reach the lines the body's next passes would have printed from
// `line` (bottom step s); past the range answers its end + 1.
int FindBottomTransition(WeaveContext& ctx, int line, int s);
// Fills a phase's pass positions: (mask kind x pitch x 2) first lines from
// its reference phase's start and steps, the steps from pass number
// `firstPassNumber` on; false when the count leaves 0 to 255 or a step does
// not resolve.
bool FillPassPositions(WeaveContext& ctx, int phase, int firstPassNumber);
// A mask list read cyclically from `offset`, each pass of `to` taking the
// first mask from there on whose pass in `from` lies on the same nozzle row
// (first line modulo the pitch); a pass without such a match takes the mask
// at its own place in the cyclic reading.
std::vector<uint16_t> RotateMasks(const std::vector<uint16_t>& masks, int offset, const PhaseBlock& from,
                                  const PhaseBlock& to, int pitch);
int HeaderLines(const WeaveContext& ctx, int phase);  // all five groups
// The column-mask tables of mask kinds 2 (also 1) and 4: finds `mask` in any
// column of a row and answers the row's member in `column` (0 low half,
// 1 full, 2 high half); false, with the mask unchanged, when no row holds it.
bool ColumnMaskLookup(int maskKind, uint16_t mask, int column, uint16_t* out);
// The first advance of the tail from the body's current pass, by the tail's
// end code (or, for -200, its pattern id), with `remaining` lines still
// below the head; -1 for an id the table lacks.
int TailAdvance(WeaveContext& ctx, int remaining);
bool FirstPass(WeaveContext& ctx);
// Moves the band window down until it reaches `end`; false when the line
// numbers would leave their range.
bool AdvanceBandWindow(WeaveContext& ctx, int64_t end);
bool AdvancePass(WeaveContext& ctx);
bool NextPass(WeaveContext& ctx);

// Pass output (weave_pass_output.cpp).
LineSlot* GetFreeSlot(WeaveContext& ctx, int line, bool mayOutput);
// With a spill file: whether one more pass can go out before `line` takes a
// slot (its lines are all stored); false with error 10 when a step does not
// resolve.
bool PassFits(WeaveContext& ctx, int line, bool* fits);
bool OutputNextPass(WeaveContext& ctx);
bool AllSlotsComplete(WeaveContext& ctx);
bool EntryPrintsPlane(const WeaveContext& ctx, const PassEntry& entry, int plane);
int TrimMargins(WeaveContext& ctx, int plane, int* startDots);
bool ChooseCompression(WeaveContext& ctx, int plane, int* startDots);
bool SplitColumns(const uint8_t* source, uint8_t* dest, uint16_t mask, unsigned* count, const PhaseParams& phase,
                  int bitsPerPixel);
int PhaseColumnOffset(int maskKind, int columnPhases, uint16_t mask);

// Command writer (weave_commands.cpp).
bool WriteCommand(WeaveContext& ctx, int type, std::span<const uint8_t> args);
bool CmdInkMode(WeaveContext& ctx, bool mono, int modeByte);
bool CmdWeaveOn(WeaveContext& ctx);
bool CmdWeaveParams(WeaveContext& ctx);
bool CmdResolution(WeaveContext& ctx);
bool CmdFeed(WeaveContext& ctx, int64_t lines);
bool CmdPassEnd(WeaveContext& ctx);
bool CmdCarriageReturn(WeaveContext& ctx);
bool CmdRasterHeader(WeaveContext& ctx, int dataBytes, int lines, int plane, int compressed);
bool CmdRasterData(WeaveContext& ctx, size_t count, const uint8_t* data);
bool CmdDotSize(WeaveContext& ctx, int value);
bool CmdHorizontalMove(WeaveContext& ctx, int position);
bool CmdColor(WeaveContext& ctx, int plane);
bool CmdDirection(WeaveContext& ctx, bool even);
bool CmdFormFeed(WeaveContext& ctx);
int VerticalUnit(const WeaveContext& ctx);

}  // namespace weave
