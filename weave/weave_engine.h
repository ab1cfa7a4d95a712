#pragma once
// Public interface of the weave raster engine: screened raster lines go in,
// interleaved head passes with paper feeds and raster commands come out.
//
// Every function answers 1 for success and 0 for failure; the reason of a
// failure stays in the context's error field (WvLastError).
#include <cstddef>
#include <cstdint>

struct WeaveContext;

// Error codes left in the context after a 0 answer.
enum WeaveErrorCode : int {
    kWvErrNone = 0,
    kWvErrNoFreeSlot = 1,
    kWvErrPassNotReady = 3,
    kWvErrNoMemory = 4,
    kWvErrCommand = 7,
    kWvErrStepCode = 8,
    kWvErrPageComplete = 9,
    kWvErrScheduling = 10,
    kWvErrSpillFile = 11,
    kWvErrStoreLine = 12,
};

// One block of successive raster lines (layout 1).
struct RasterLineDesc {
    int32_t leftSkipBytes;  // blank bytes in front of every plane line
    int32_t bytesPerLine;   // bytes taken per plane line, also the line-to-line distance
    int32_t firstLine;      // page line number of the first line described
    int32_t lineCount;      // number of successive lines
    const uint8_t* planes[12];
};

// The older form (layout 0): six plane pointers first.
struct RasterLineDescOld {
    const uint8_t* planes[6];
    int32_t leftSkipBytes;
    int32_t bytesPerLine;
    int32_t firstLine;
    int32_t lineCount;
};

struct RasterLineRef {
    int layout;  // 1: RasterLineDesc, 0: RasterLineDescOld
    const void* desc;
};

// Band format data of layout 1 and layout 0.
struct BandFormatData {
    int bandLines;
    int reserved;                // low 16 bits kept: the pattern remap selector
    const char* planeShiftText;  // zero-terminated, may be null
};
struct BandFormatDataOld {
    int bandLines;
    int16_t reserved;
};
struct BandFormatRef {
    int layout;
    const void* data;
};

// The three services the engine takes from its host: loading a numbered weave
// parameter file, freeing it, and writing printer bytes.
struct WeaveHostServices {
    void* context = nullptr;
    // Loads parameter file `number` whole; answers the block and its size, or
    // null when the file is missing.
    const uint8_t* (*loadParamFile)(void* context, int number, size_t* size) = nullptr;
    void (*freeParamFile)(void* context, const uint8_t* block) = nullptr;
    // Writes printer bytes; the answer is not examined.
    int (*writeData)(void* context, const uint8_t* bytes, size_t count) = nullptr;
};

struct WeaveOutputInit {
    int16_t suppressFormFeed;
    int32_t reserved;
    const WeaveHostServices* host;  // required
};

// Flag word bits of WvCreate.
enum : uint16_t {
    kWvFlagDotMode = 0x0001,
    kWvFlagEdgeRowA = 0x0008,
    kWvFlagMirror = 0x0004,
    kWvFlagSeqMode1 = 0x0010,
    kWvFlagSeqMode2 = 0x0020,
    kWvFlagRunByte253 = 0x0040,
    kWvFlagTwoBits = 0x0080,
    kWvFlagEdgeRowB = 0x0100,
    kWvFlagEdgeRowC = 0x0200,
    kWvFlagPhaseOrder = 0x0400,
    kWvFlagSlotless = 0x0800,
    kWvFlagAnyMedia = 0x1000,
    kWvFlagEdgeRowD = 0x2000,
};

int WvCreate(WeaveContext** out, int inkMode, int resX, int resY, int weaveMediaType, uint16_t flags,
             int horizontalBase, int bytesPerPlaneLine, int pageLines, const WeaveOutputInit* outputInit,
             const BandFormatRef* band);
int WvSetOption(WeaveContext* ctx, unsigned type, int value);
int WvPutRaster(WeaveContext* ctx, const RasterLineRef* lines, int endOfPage, int mayOutput, int blank);
int WvDrainPage(WeaveContext* ctx, int mayOutput);
int WvClose(WeaveContext* ctx);

// The reason of the last failure (0 after a successful pass).
int WvLastError(const WeaveContext* ctx);
// True when the context placed slots in a spill file.
bool WvUsesSpillFile(const WeaveContext* ctx);

// Ink-mode table: plane count and pattern file of an ink mode (which: 0 file
// A, 1 file B); answers false for an invalid mode.
bool WvInkModeTable(int which, int inkMode, int* planes, int* file);
