#pragma once
// Records of the monochrome colour engine: the engine object, the ink
// descriptor it hands to the monochrome halftone engine (the converter of
// colour kind 1), the rank settings for head compensation, the user's tone
// settings, the band format both monochrome engines copy from the
// EngineParams and the printer's identity lines.
#include <cstdint>

#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/ic_data_lines.h"

inline constexpr int kMonoGreyLevels = 256;
inline constexpr int kMonoInks = 8;
inline constexpr int kMonoPackedWords = 4;  // packed words per grey level
inline constexpr int kMonoInkIdCount = 12;  // ink ids 0 to 11 index the toning records
inline constexpr std::int32_t kMonoUnset = -999;
inline constexpr std::int32_t kMonoSetUpComplete = -999;  // loadState once set up
inline constexpr std::uint16_t kMonoAmountCap = 0xFF00;   // largest scaled amount
inline constexpr int kMonoNameChars = 16;                 // ink-set and weave names, with the zero

// The user's tone settings, nine signed words behind ColorParams word 15.
// Ranges: gamma > 0; toningX^2 + toningY^2 <= 5625; density 0 or 1;
// blackPoint -50..0; midtone, contrast, shadow, highlight -25..25.
struct MonoToneSettings {
    std::int32_t toningX;
    std::int32_t toningY;
    std::int32_t gamma;
    std::int32_t midtone;
    std::int32_t contrast;
    std::int32_t shadow;
    std::int32_t highlight;
    std::int32_t blackPoint;
    std::int32_t density;
};
static_assert(sizeof(MonoToneSettings) == 9 * 4);

// Ten words copied from the EngineParams, the same in both monochrome engines.
struct MonoBandFormat {
    std::int32_t resolutionX;  // word 4
    std::int32_t resolutionY;  // word 5
    std::int32_t method;       // word 0
    std::int32_t dotBits;      // word 6
    std::int32_t pixelLayout;  // word 2
    std::int32_t inkSetType;   // word 3
    std::int32_t lineWidth;    // word 9
    std::int32_t pageHeight;   // word 13
    std::int32_t stepCode;     // word 7
    std::int32_t secondRow;    // never copied, stays 0
};
static_assert(sizeof(MonoBandFormat) == 10 * 4);

// Head-compensation settings. The halftone engine copies the whole block at
// its create and completes it from the head layout chunk.
struct MonoRankSettings {
    std::int32_t rankValues[128];  // up to 127 values of option 514, -1 when unset
    std::int32_t dims[3];          // head layout record 0
    std::int32_t rankCount;        // values of option 514
    std::int32_t curveChunkId;     // the INK-ID, asked for after the head layout
    std::int32_t inkOrder[16];     // ink types by position (head layout record 3), -1 unset
    std::int32_t weaveIndex;       // chosen by head layout record 4
    char inkSetName[kMonoNameChars];
    char lacetName[kMonoNameChars];
    std::int32_t inkSetType;           // EngineParams word 3
    std::int32_t rankFlag;             // 1 when a rank value is non-zero: the head layout is asked for
    std::int32_t storageAxes[3];       // head layout record 1
    std::int32_t curveAxes[3];         // head layout record 2
    std::int32_t rankTable[6][16][3];  // [weave index][ink position][component], -1 unset
};

// The "ctcn" toning block. Limit and curve records are kept by ink id.
struct MonoToningBlock {
    std::int32_t channelCount;
    std::int32_t curveType;
    std::int32_t mode;        // only mode 4 carries the rest
    std::int32_t weightType;  // 1 or 2 for toning
    std::int32_t inkIds[kMonoInks];
    std::int32_t ranges[3][2];  // {low, high}
    std::int32_t limits[kMonoInkIdCount][4];
    std::int32_t curves[kMonoInkIdCount][6];
};

// The grey-to-ink table. While the engine sets up it holds levelCount
// levels of inkCount unsigned 16-bit amounts, level-major; at the end of
// the set-up it is rewritten as 256 levels of four packed words:
//   word 0 ink 1 : ink 2, word 1 ink 3 : ink 0,
//   word 2 ink 4 : ink 5, word 3 ink 7 : ink 11 (first id in the upper half).
union MonoGreyTable {
    std::uint16_t amounts[kMonoGreyLevels * kMonoInks];
    std::uint32_t packed[kMonoGreyLevels][kMonoPackedWords];
};
static_assert(sizeof(MonoGreyTable) == kMonoGreyLevels * kMonoInks * 2);

// The converter of colour kind 1. Lives inside the colour engine, which
// must outlive every halftone engine that points into its greyTable.
struct MonoInkDescriptor {
    std::int32_t rstp;                // "rstp" (always 8)
    std::uint32_t modl;               // "modl"
    std::int32_t resolution[2];       // "reso"
    std::int32_t mediaCode;           // "mdia"
    std::int32_t firstHalftoneChunk;  // SMB-ID, stored when the converter is handed out
    std::int32_t inkd[19];            // "inkd"; element 12 is the total-ink factor
    std::int32_t cdbg[2];             // "cdbg"
    std::uint32_t gama;               // "gama"
    // Header of the "mzrk" grey table block.
    std::int32_t greyKind;
    std::int32_t inkCount;        // 8 for a usable table
    std::int32_t levelCount;      // 256 for a usable table
    std::int32_t gammaReference;  // denominator of the tone gamma
    std::int32_t greyOption;
    std::int32_t fullScale;  // 4080, 4095, 255 or 65280
    std::int32_t pointLevels[kMonoGreyLevels];
    std::int32_t curveType;
    std::int32_t inkIds[kMonoInks];  // ink of table column j, 255 for none
    std::int32_t encodings[5];       // "encd", codes 0 to 3
    MonoToningBlock toning;          // "ctcn"
    MonoGreyTable greyTable;
    std::uint16_t workTable[kMonoGreyLevels * kMonoInks];  // scratch of remap and ink limit
    MonoRankSettings ranks;
};

// The printer's identity lines from option 512.
struct MonoPrinterIdLines {
    std::int32_t valueCount;  // values per line, -999 before the first line
    std::int32_t lineCount;   // 1 to 5
    std::int32_t tag;         // fourth byte of every line, -999 before the first line
    std::int32_t lines[5][20];
};

// Work area of the mode-table reader: the three name lists, the column of
// every known header (-1 when absent) and the cells of the current row.
inline constexpr int kMonoModeNameChars = 32;
inline constexpr int kMonoModeShortList = 12;
inline constexpr int kMonoModeMediaList = 256;
struct MonoModeTableWork {
    char halftoneNames[kMonoModeShortList][kMonoModeNameChars];
    char mediaNames[kMonoModeMediaList][kMonoModeNameChars];
    char docTypeNames[kMonoModeShortList][kMonoModeNameChars];
    std::int32_t halftoneCount, mediaCount, docTypeCount;
    std::int32_t mediaBase;
    // Column positions.
    std::int32_t colCmm, colInk, colSmb, colHalftone, colMedia, colResX, colResY, colDocType, colSubType, colOutBit,
        colInkSet, colLacet;
    // Cells of the current row.
    std::int32_t cmmId, inkId, smbId, halftone, media, resX, resY, docType, subType, outBit;
    char inkSet[kMonoNameChars];
    char lacet[kMonoNameChars];
};

// The engine object: one zero-filled allocation that owns itself.
struct MonoColorEngine {
    std::int32_t tableVersion;  // of the mode table, at least 500
    std::int32_t mediaKey;      // ColorParams word 8
    std::int32_t docTypeKey;    // ColorParams word 10 (7)
    std::int32_t subTypeKey;    // ColorParams word 7
    std::int32_t inkScale;      // 1/1024 units (option 768), 1024 when absent
    std::int32_t cmmId;         // chunk id of the tagged data
    std::int32_t inkId;         // chunk id of the grey balance / dot curves
    std::int32_t smbId;         // chunk id of the dot table
    std::int32_t loadState;     // 1 to 5 while setting up, -999 once complete
    std::int32_t dotWeights[3];
    MonoPrinterIdLines idLines;
    MonoInkDescriptor descriptor;
    MonoBandFormat format;
    MonoModeTableWork modeTable;
    IcDataLineRecord icData;
    MonoToneSettings tone;
    DotLevelTable dotTables[kMonoInks];  // 512 levels x {small, medium, large}
    char inkSetName[kMonoNameChars];
    char lacetName[kMonoNameChars];
    const OptionList* options;
    double ramp[kMonoGreyLevels];
    EngBlock raw;
};
