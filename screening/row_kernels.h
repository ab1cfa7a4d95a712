#pragma once
// Row kernels of the row error-diffusion engine: the band call of the grey
// sub-kind and the seven kernels it chooses from by dot bits, dot mode and
// resolution ratio. Every kernel screens one grey raster line, diffusing the
// level's amount through one shared error row that carries errors from line
// to line.
#include <cstdint>

#include "screening/row_engine.h"

// The band values one kernel call needs.
struct RowBand {
    int32_t pixelPhase;
    int32_t width;
    int32_t startColumn;
};

using HtRowKernel = int (*)(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                            int32_t line);

int HtRowDiffuse1Bit(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                     int32_t line);
int HtRowDiffuse1Bit2x1(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                        int32_t line);
int HtRowDiffuse2BitMode3_2x1(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                              int32_t line);
int HtRowDiffuse2BitMode3_4x1(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                              int32_t line);
int HtRowDiffuse2BitMode3_2880x1440(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output,
                                    const RowBand& band, int32_t line);
int HtRowDiffuse2BitMode1(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                          int32_t line);
int HtRowDiffuse2BitMode1_1x2(RowDiffusionEngine& engine, const uint8_t* input, uint8_t* output, const RowBand& band,
                              int32_t line);

// The kernel for the combination, or null when there is none (status 2).
HtRowKernel HtRowChooseKernel(int32_t dotBits, int32_t dotMode, int32_t resolutionX, int32_t resolutionY);

// Clears the parts of the error row (columns -40 .. keptWidth + 39) that do
// not carry over from the previous call.
void HtRowResetErrorLine(int32_t previousLine, int32_t line, int32_t previousEnd, int32_t startColumn,
                         int32_t keptWidth, int32_t* errorColumns);

// The modulation of a matrix entry (in units of 256).
int32_t HtRowModulation(uint32_t matrixEntry);

// The diffusion filters of the kernels.
enum class RowFilter {
    F1,
    F2,
    F3,
    F4,
    F5,
    G1,
    G2,
    G3,
    G4,
    G5,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    H7,
    J1,
    J2,
    J3,
    J4,
    J5,
    J6,
    J7,
    L1,
    L2,
    L3,
    L4,
    L5,
};
inline constexpr int kRowFilterCount = 29;

// Spreads v from column x with one filter, as a kernel does after its dot
// decision: errorAtX points at column x of the error row, carry receives the
// error for the next pixel.
void HtRowSpread(RowFilter filter, int32_t* errorAtX, int32_t v, int32_t& carry);

int HtRowOutput12(RowDiffusionEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                  int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t reserved1, int32_t reserved2);
