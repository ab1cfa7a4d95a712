#pragma once
// The table descriptor: the LUT colour engine's one product and the converter
// of colour kind 0. It holds the chosen print mode's colour look-up grid (up
// to four input axes with non-uniform node positions, outputChannels bytes per
// node), its grey curve, the chunk ids the screening engines load next, the
// transition widths, an optional screen-id record, four gains, an optional
// 1-D curve record and the set of linearisation curves.
//
// The screening engines copy the descriptor whole. Every pointer inside stays
// owned by the LUT colour engine, which therefore outlives every engine that
// holds a copy.
#include <cstddef>
#include <cstdint>

#include "engine/eng_memory.h"

struct CurveSet;  // engine/dot_curves.h

inline constexpr int kLutMaxAxes = 4;
inline constexpr int kLutMaxNodes = 64;
inline constexpr int kLutMaxChannels = 16;

// A 1-D curve set carried by a tagged colour LUT ("egry" block).
struct CurveRecord {
    uint32_t baseCode;  // fraction bits of the values are baseCode - 8
    uint32_t nodeCount;
    uint32_t channelCount;
    int32_t curveGamma;  // a signed 16-bit value
    int32_t curveFlag;   // 0: values on the 4080 scale, 1: on the 255 scale, -1: unknown
    uint8_t nodeLevels[256];
    uint16_t* values;  // nodeCount x channelCount, node-major
    EngBlock valuesBlock;
};

// The record a fixed-header LUT's extra block carries (read little-endian):
// bytes 0-3 size, 4-5 version (1, 2 or 3), then the dot-table chunk ids the
// screening engines use when interiorDotTableId is negative.
struct TableDescriptor {
    uint32_t lutKind;                                  // 2 in the file is stored as 1; 0 = no kind
    uint32_t outputChannels;                           // bytes per node, at most 16
    uint32_t compositeGrey;                            // 1: grey diagonal keeps the composite values
    int32_t headerWords[4];                            // fixed header bytes 64-71 (big-endian int16)
    int32_t densityPercentAt0;                         // ink-limit curve at level 0
    int32_t densityPercentAt255;                       // ink-limit curve at level 255
    uint8_t channelIds[kLutMaxChannels];               // ink id per output channel; 255 none
    uint32_t gridSize[kLutMaxAxes];                    // fourth axis 1 for a three-input table
    uint8_t nodePositions[kLutMaxAxes][kLutMaxNodes];  // ascending, 0 first, 255 last
    uint8_t greyCurve[256];                            // black output per grey level
    uint8_t* lut;                                      // nodes row-major (axis 1 slowest), channels innermost
    EngBlock lutBlock;
    int32_t mainLutId;
    int32_t firstHalftoneRequest;
    int32_t interiorDotTableId;  // -1: take the ids from the screen-id record
    int32_t edgeDotTableId;
    int32_t transitionWidths[4];  // upper, lower, left, right
    int32_t rowVariant;
    int32_t kindOverride;  // -1 or the kind of the "encd" block
    int32_t encodingA;
    int32_t encodingB;
    uint8_t* screenIdRecord;  // copy of the LUT's extra block, or null
    EngBlock screenIdBlock;
    uint32_t screenIdSize;  // bytes held at screenIdRecord
    EngBlock selfBlock;
    float gains[4];
    EngBlock curveRecordBlock;
    CurveRecord* curveRecord;  // null when the LUT has none
    int32_t tableVersion;      // print-mode table version
    int32_t curveSetValid;     // 1 when curveSet holds linearisation curves
    CurveSet* curveSet;
    EngBlock curveSetBlock;
};

// Number of nodes of the grid (product of the four axis sizes).
inline size_t TdNodeCount(const TableDescriptor& d)
{
    return static_cast<size_t>(d.gridSize[0]) * d.gridSize[1] * d.gridSize[2] * d.gridSize[3];
}

// Bytes held at lut.
inline size_t TdLutBytes(const TableDescriptor& d) { return TdNodeCount(d) * d.outputChannels; }
