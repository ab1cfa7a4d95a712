#pragma once
// Set-up of the band-screening engine: the four chunk-fed steps (work records
// and screen LUTs; threshold matrix; interior dot tables; edge dot tables and
// margins) and the tables the engine computes itself.
#include <cstdint>
#include <span>

#include "screening/band_context.h"

// Matrix chunk ids by ratio code 0..3.
inline constexpr int32_t kMatrixChunkIds[4] = {701, 704, 702, 703};

int32_t HtRatioCode(int32_t resolutionX, int32_t resolutionY);
int32_t HtInkCount(int32_t inkSetType);

int32_t HtLerpRound(int32_t i, const int32_t x[2], const int32_t y[2]);
void HtExpandBreakpoints(int32_t out[256], std::span<const int32_t> x, std::span<const int32_t> y, int shift);
void HtBuildDiffusionThresholds(int32_t ratioCode, int32_t dotBits, int32_t out[256]);

int HtReadChunkIdRecord(int32_t* first, int32_t* second, const uint8_t* record, uint32_t heldBytes, int flag);
int32_t HtNextTableRequest(const TableDescriptor& descriptor);
void HtIdentityDotTables(InkDotSlot slots[kInkDotSlotCount]);

int HtBandCheckModes(const BandScreenEngine& engine);
int HtBandAllocRgb(BandScreenEngine& engine);
int HtBandAllocCmyk(BandScreenEngine& engine);
int HtBandBuildLutsRgb(BandScreenEngine& engine);
int HtBandBuildLutsCmyk(BandScreenEngine& engine);
int HtReadMatrixChunk(BandScreenEngine& engine, std::span<const uint8_t> chunk);

int HtBandLoadStep(BandScreenEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
