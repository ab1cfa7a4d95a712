#pragma once
// The LUT colour engine: colour kind 0 of the colour facade. It is set up
// from numbered chunks of the job's halftone data set (print-mode table,
// auxiliary clut chunks, the colour LUT, then the chunks of its compensation
// step) and its one product is the TableDescriptor that the screening
// engines copy. The engine's own interpolation serves only its set-up.
#include <cstdint>
#include <span>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/table_descriptor.h"

struct CcEngineOps;
struct PrintModeSelection;

// A grid read from an auxiliary "clut" chunk.
struct ClutRecord {
    EngBlock dataBlock;
    uint8_t* nodes;
    int32_t outputChannels;
    int32_t gridSize[3];
    int32_t nodePositions[3][kLutMaxNodes];
};

// An open compensation step (head-ID rank compensation or drop-weight
// linearisation), engine/compensation.h.
struct CompensationContext;

// Set-up states of the engine.
enum LutEngineState : int32_t {
    kLutStateNew = 0,
    kLutStatePrintModes = 1,
    kLutStateClutA = 2,
    kLutStateClutB = 3,
    kLutStateClutGama = 4,
    kLutStateColourLut = 5,
    kLutStateCompensation = 6,  // and above
};

struct LutColorEngine {
    EngBlock ownBlock;
    ColorParams colorParams;
    EngineParams engineParams;
    int32_t state;
    TableDescriptor* descriptor;
    EngBlock descriptorBlock;
    CompensationContext* compensation;
    uint8_t* greyData;  // axis-1 size x outputChannels bytes
    EngBlock greyDataBlock;
    uint32_t greyDataSize;
    int32_t modeSelector;  // a 16-bit value
    int32_t lutFormat;     // '1', '2', '3', 0x80 or '5'
    int32_t optionLineMode;
    int32_t blackChannel;
    int32_t pixelStride;
    int32_t axisOffset[3];
    int32_t primarySaturation[3];
    int32_t secondarySaturation[3];
    int32_t hueShift[3];
    int32_t adjustBias;
    int32_t tableVersion;
    uint8_t greyRemap[256];  // first byte 255 = none
    int32_t modeBase;
    int32_t mainLutId;
    int32_t halftoneId;
    int32_t lutGamma;
    int32_t matrixA[9];
    int32_t clutGamma;
    int32_t matrixB[9];
    int32_t rankCurveId;
    int32_t clutIds[3];  // clut A, clut B, clut-gama; -1 none
    int32_t interiorId;
    int32_t rowVariant;
    int32_t clutOffsets[4];
    ClutRecord* clutA;
    EngBlock clutABlock;
    ClutRecord* clutB;
    EngBlock clutBBlock;
    char inkSetName[16];
    int32_t edgeAndWidths[5];  // edge dot table id, upper, lower, left, right
    char weaveName[16];
};

// Facade-facing operations. firstRequest is always 0.
int CcLutCreate(const ColorParams* colorParams, const EngineParams* engineParams, int32_t reserved,
                int32_t* firstRequest, LutColorEngine** engine);
int CcLutInitStep(LutColorEngine* engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
// Refreshes the edge id and transition widths and answers the descriptor.
TableDescriptor* CcLutGetDescriptor(LutColorEngine* engine);
int CcLutSetGains(TableDescriptor* descriptor, float g0, float g1, float g2, float g3);
int CcLutDispose(LutColorEngine* engine);
// Query 1: the kind override when set, else 1 for kind 1, 0 for any other
// non-zero kind, -1 for kind 0. Other queries answer -1.
int32_t CcTableKind(const TableDescriptor* descriptor, int32_t query);

// The operation table the colour facade dispatches colour kind 0 through.
const CcEngineOps& CcLutEngineOps();

// Option lookups over ColorParams word 14.
const void* CcFindOption(int32_t key, const OptionList* list);
const void* CcGetOption(const ColorParams& colorParams, int32_t key);

// The value of option 560: the ready linearisation record (the calibration
// file) and its size in bytes.
struct ReadyLinearisationOption {
    const uint8_t* bytes;
    uint32_t size;
};

// Stores what the selected print-mode row gives the engine.
void CcLutTakeSelection(LutColorEngine& engine, const PrintModeSelection& selection);

// Tetrahedral interpolation through a three-input descriptor: count pixels
// of pixelStride bytes with the axis inputs at axisOffset, outputChannels
// bytes each, packed densely into out. Grids whose node positions are not
// strictly rising from 0 to 255 were refused by the readers.
void CcInterpTetra3(const LutColorEngine& engine, int count, const uint8_t* pixels, uint8_t* out);
// One four-input point through the descriptor.
void CcInterpTetra4(const TableDescriptor& d, uint8_t a, uint8_t b, uint8_t c, uint8_t dd, uint8_t* out);
// One three-input point through a descriptor (the step of CcInterpTetra3).
void CcInterpTetra3Point(const TableDescriptor& d, uint8_t x1, uint8_t x2, uint8_t x3, uint8_t* out);

// The grey curve of the descriptor (blackChannel output along the grey axis).
void CcApplyGreyCurve(LutColorEngine& engine);
