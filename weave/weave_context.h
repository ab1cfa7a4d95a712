#pragma once
// The weave engine's context record, the records it is made of and the names
// of the phases and step codes. Callers only see the opaque WeaveContext
// handle; each component declares its functions in a header of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "weave/weave_engine.h"
#include "weave/weave_param_files.h"
#include "weave/weave_spill_file.h"

namespace weave {

constexpr int kMaxPlanes = 12;
constexpr int kPhases = 6;

// The phases of a page, in the order they print. Sequence mode 1 prints the
// top phase, the body and the bottom phase; other modes print the body
// alone. The extended band adds the tail below the page; the phase order
// adds the first top phase before the top phase and the last phase.
enum Phase : int {
    kPhaseFirstTop = 0,
    kPhaseTop = 1,
    kPhaseBody = 2,
    kPhaseBottom = 3,
    kPhaseTail = 4,
    kPhaseLast = 5,
};

// How a phase advances between passes (PhaseBlock::stepCode). A step code
// that refers to another phase takes that phase's step of the same pass
// number.
enum StepCode : int {
    kStepOne = -1,           // 1 line
    kStepThree = -2,         // 3 lines
    kStepFive = -3,          // 5 lines
    kStepNozzleBlock = -4,   // group 0 of the body or the tail; the top and bottom take the body's
    kStepList = -5,          // the phase's step list, read cyclically by pass number
    kStepMaskCycle = -6,     // 1 at every mask-kind-th pass, else 0
    kStepEarlierPhase = -7,  // the nearest earlier phase with passes
    kStepGroupZero = -8,     // the phase's own group 0
    kStepNone = -9,          // no advance; in the top phase it also drops the top and bottom phases
    kStepLaterPhase = -11,   // the nearest later phase with passes
};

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
    uint8_t* address = nullptr;  // in memory
    uint64_t fileOffset = 0;     // in the spill file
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
    int stepCode = kStepNozzleBlock;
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
    int topMargin = 0;  // 1/360 inch
    int dotSizeMode = 1;
    int topMarginAlt = -1;  // index 5, with the phase-order bit
    int topOffset = 0;      // 1/360 inch, with the phase-order bit
    int patternSelector = 0;
    int headRow = -1;
    bool hasEdgeReplace = false;
    int edgeReplace = 0;
    int planeShiftRes = 0;  // 0: resX
    int largestShift = 0;   // dots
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
    int flags = 0;  // bit 0 no line, bit 1 completes the slot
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
    int packRunByte = 0;  // signed byte
    bool extendedBand = false;
    bool pageEnded = false;
    bool leftSplit = true;
    bool formFeedAtDrain = false;
    int lastPhase = weave::kPhaseBottom;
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
    int simulatedBottomSeams = 0;   // hand-overs placed by simulation since creation
    bool lastPhasePlanned = false;  // phase 5's start set by the bottom hand-over
    int bottomExtendedAt = 0;       // line of the last extra bottom pass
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
    int bandStep = 0;        // lines the band window moves by
    int savedPageLines = 0;  // band counters at the page start
    int savedBandWindowEnd = 0;
    int remapSelector = -1;
    int planeCount = 0;
    std::array<int, weave::kMaxPlanes> planeMap{};
    int bitsPerPixel = 1;
    int pitch = 1;
    weave::PrintParams print;
    int topMarginLines = 0;  // PREC 1001 in lines of resY
    int topOffsetLines = 0;
    int patternTopMargin = 0;  // the pattern's own top margin override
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
    int wholeLeft = 0;  // W, dots
    int leftBits = 0;   // R, bits
    int stride = 0;
    int strideUnit = 2;      // U
    int halfShiftBytes = 0;  // h
    int rightSlack = 0;
    int pad = 0;
    int cappedRes = 720;  // cx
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
    std::vector<uint8_t> lineBuffer;  // line staging and split columns
    std::vector<uint8_t> packBuffer;
    std::vector<uint8_t> zeroLine;
    std::array<uint8_t, 256> reverseTable{};
};

namespace weave {

// Records a run error and answers false, for `return Fail(ctx, code);`.
inline bool Fail(WeaveContext& ctx, int code)
{
    ctx.error = code;
    return false;
}

}  // namespace weave
