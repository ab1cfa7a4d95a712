/*
 * Declares the drivers that screen a band and the helpers they share. HtSelectDriver turns dot
 * bits, ratio code, ink count and input model into an HtBandDriver, and the caller runs that
 * pointer on a HalftoneContext already filled for the band. The context is a driver's single
 * argument, so the band's rows, planes and limits all travel in it and only an int status comes
 * back. The references at the end give each instantiation a plain name.
 */
#pragma once
// Band drivers: one band call of the band-screening engine from input pixels
// to the dot planes of every ink. Every one of the 24 drivers (12 variant
// groups x RGB or CMYK input) is an instantiation of one procedure.
#include <cstdint>

#include "screening/band_context.h"
#include "screening/variant_groups.h"

using HtBandDriver = int (*)(HalftoneContext*);

// Only declared here, so the translation unit that holds the definition has to instantiate each
// combination; a driver that is used but not instantiated there fails at link time. G and Cmyk are
// fixed at compile time.
template <class G, bool Cmyk>
int HtDrive(HalftoneContext* context);

// The driver of a combination, or null when no group screens it (six or
// seven inks, unsupported dot bits or ratio).
HtBandDriver HtSelectDriver(int32_t dotBits, int32_t ratioCode, int32_t inkCount, int32_t inputModel);

// Helpers every driver calls.
void HtInputRowPointers(const uint8_t* out[4], const HalftoneContext& context);
// The sixteen entries of out are enough for eight inks at two rows each, the largest ink count and
// rowsPerCall that a driver meets.
void HtPlaneRowPointers(uint8_t* out[16], uint8_t* const* outputPlanes, int32_t outputStride, int32_t rowsPerCall,
                        int32_t inkCount);
// The variant group is not among the arguments, so whatever the zones need to know about it has to
// come from the context.
int HtClipZonesFor(const HalftoneContext& context, int32_t firstColumn, ZoneLayout& out);

// G takes no part in the body: every instantiation forwards to the same function and gives the
// same zones for the same context and column.
template <class G>
int HtClipZones(const HalftoneContext& context, int32_t firstColumn, ZoneLayout& out)
{
    return HtClipZonesFor(context, firstColumn, out);
}

// Leading-block lookups. block: TL, TR, BL, BR pixels as four bytes in the
// input layout; tags: their four tags (RGB).
void HtLookupLeadRgbInk4(const uint8_t* const block[4], const uint8_t tags[4], const int32_t* gridCoords,
                         uint32_t* const screenLuts[2], int32_t noise, LeadBlockLevels& out);
void HtLookupLeadRgbInk8(const uint8_t* const block[4], const uint8_t tags[4], const int32_t* gridCoords,
                         uint32_t* const screenLuts[2], int32_t noise, LeadBlockLevels& out);
// The CMYK lookups take no tags, and they take a low and a high noise value where the RGB ones
// take a single value.
void HtLookupLeadCmykInk4(const uint8_t* const block[4], const int32_t* gridCoords, uint32_t* const screenLuts[2],
                          int32_t noiseLow, int32_t noiseHigh, LeadBlockLevels& out);
void HtLookupLeadCmykInk8(const uint8_t* const block[4], const int32_t* gridCoords, uint32_t* const screenLuts[2],
                          int32_t noiseLow, int32_t noiseHigh, LeadBlockLevels& out);

// Each name is a reference to a function, not a copy or a wrapper, so its address equals that of
// the instantiation and can be stored as an HtBandDriver.
inline constexpr auto& HtDriveRgb1Bit1x1Ink4 = HtDrive<Group1Bit1x1Ink4, false>;
inline constexpr auto& HtDriveRgb1Bit1x1Ink8 = HtDrive<Group1Bit1x1Ink8, false>;
inline constexpr auto& HtDriveRgb1Bit2x1Ink4 = HtDrive<Group1Bit2x1Ink4, false>;
inline constexpr auto& HtDriveRgb1Bit2x1Ink8 = HtDrive<Group1Bit2x1Ink8, false>;
inline constexpr auto& HtDriveRgb2Bit1x1Ink4 = HtDrive<Group2Bit1x1Ink4, false>;
inline constexpr auto& HtDriveRgb2Bit1x1Ink8 = HtDrive<Group2Bit1x1Ink8, false>;
inline constexpr auto& HtDriveRgb2Bit1x2Ink4 = HtDrive<Group2Bit1x2Ink4, false>;
inline constexpr auto& HtDriveRgb2Bit1x2Ink8 = HtDrive<Group2Bit1x2Ink8, false>;
inline constexpr auto& HtDriveRgb2Bit2x1Ink4 = HtDrive<Group2Bit2x1Ink4, false>;
inline constexpr auto& HtDriveRgb2Bit2x1Ink8 = HtDrive<Group2Bit2x1Ink8, false>;
inline constexpr auto& HtDriveRgb2Bit4x1Ink4 = HtDrive<Group2Bit4x1Ink4, false>;
inline constexpr auto& HtDriveRgb2Bit4x1Ink8 = HtDrive<Group2Bit4x1Ink8, false>;
// The same twelve groups again, with the template's Cmyk argument set to true.
inline constexpr auto& HtDriveCmyk1Bit1x1Ink4 = HtDrive<Group1Bit1x1Ink4, true>;
inline constexpr auto& HtDriveCmyk1Bit1x1Ink8 = HtDrive<Group1Bit1x1Ink8, true>;
inline constexpr auto& HtDriveCmyk1Bit2x1Ink4 = HtDrive<Group1Bit2x1Ink4, true>;
inline constexpr auto& HtDriveCmyk1Bit2x1Ink8 = HtDrive<Group1Bit2x1Ink8, true>;
inline constexpr auto& HtDriveCmyk2Bit1x1Ink4 = HtDrive<Group2Bit1x1Ink4, true>;
inline constexpr auto& HtDriveCmyk2Bit1x1Ink8 = HtDrive<Group2Bit1x1Ink8, true>;
inline constexpr auto& HtDriveCmyk2Bit1x2Ink4 = HtDrive<Group2Bit1x2Ink4, true>;
inline constexpr auto& HtDriveCmyk2Bit1x2Ink8 = HtDrive<Group2Bit1x2Ink8, true>;
inline constexpr auto& HtDriveCmyk2Bit2x1Ink4 = HtDrive<Group2Bit2x1Ink4, true>;
inline constexpr auto& HtDriveCmyk2Bit2x1Ink8 = HtDrive<Group2Bit2x1Ink8, true>;
inline constexpr auto& HtDriveCmyk2Bit4x1Ink4 = HtDrive<Group2Bit4x1Ink4, true>;
inline constexpr auto& HtDriveCmyk2Bit4x1Ink8 = HtDrive<Group2Bit4x1Ink8, true>;

// One name per group, with no RGB and CMYK pair, because HtClipZones has no input parameter.
inline constexpr auto& HtClipZones1Bit1x1Ink4 = HtClipZones<Group1Bit1x1Ink4>;
inline constexpr auto& HtClipZones1Bit1x1Ink8 = HtClipZones<Group1Bit1x1Ink8>;
inline constexpr auto& HtClipZones1Bit2x1Ink4 = HtClipZones<Group1Bit2x1Ink4>;
inline constexpr auto& HtClipZones1Bit2x1Ink8 = HtClipZones<Group1Bit2x1Ink8>;
inline constexpr auto& HtClipZones2Bit1x1Ink4 = HtClipZones<Group2Bit1x1Ink4>;
inline constexpr auto& HtClipZones2Bit1x1Ink8 = HtClipZones<Group2Bit1x1Ink8>;
inline constexpr auto& HtClipZones2Bit1x2Ink4 = HtClipZones<Group2Bit1x2Ink4>;
inline constexpr auto& HtClipZones2Bit1x2Ink8 = HtClipZones<Group2Bit1x2Ink8>;
inline constexpr auto& HtClipZones2Bit2x1Ink4 = HtClipZones<Group2Bit2x1Ink4>;
inline constexpr auto& HtClipZones2Bit2x1Ink8 = HtClipZones<Group2Bit2x1Ink8>;
inline constexpr auto& HtClipZones2Bit4x1Ink4 = HtClipZones<Group2Bit4x1Ink4>;
inline constexpr auto& HtClipZones2Bit4x1Ink8 = HtClipZones<Group2Bit4x1Ink8>;
