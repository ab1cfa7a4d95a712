#pragma once
// The print-mode table: chunk 0 of a halftone data set, a text table with one
// row per print mode. The LUT colour engine picks the row that fits the job
// and takes from it every chunk id it needs afterwards (colour LUT, auxiliary
// clut chunks, rank curves, dot tables, halftone data), the mode's transition
// widths and its names.
//
// Text form: '@' starts a comment running to the end of its line; the first
// "//" in the chunk is followed by the version (200 when no digit 3..9
// follows at once); tables from version 500 carry a header line of column
// names; rows run up to a line beginning with '/', followed by three name
// lists, the option line and (after version 400) the clut offset line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct EngineParams;
struct ColorParams;
struct LutColorEngine;

inline constexpr int kPrintModeMaxRows = 300;
inline constexpr int kPrintModeShortNames = 12;   // names in lists 1 and 3
inline constexpr int kPrintModeMediaNames = 256;  // names in list 2
inline constexpr int kPrintModeDefaultVersion = 200;

struct PrintModeRow {
    int32_t mainLutId;
    int32_t halftoneId;  // 0 in the text is stored as -1
    char typeName[12];
    int32_t typeIndex;
    char mediaName[50];
    int32_t mediaIndex;
    char modeName[12];
    int32_t modeIndex;
    int32_t mediaSelector;
    int32_t resolutionX;
    int32_t resolutionY;
    int32_t dotBits;
    int32_t clutIds[3];  // clut A, clut B, clut-gama chunk; -1 none
    int32_t rankCurveId;
    int32_t colourDotTableId;
    int32_t greyDotTableId;
    char inkSetName[16];
    int32_t interiorDotTableId;
    int32_t edgeDotTableId;
    int32_t transitionWidths[4];  // upper, lower, left, right; -1 when not given
    char lacetName[16];
    int32_t variantColour;
    int32_t variantGrey;
};

// What the table says besides its rows.
struct PrintModeTableInfo {
    int32_t version;
    int32_t optionLineMode;
    int32_t clutOffsets[4];  // 0 and the up to three offsets of the option line
};

// Parses the whole chunk into rows (capacity kPrintModeMaxRows). Answers the
// row count, or 0 with status 768 for a malformed table.
int CcReadPrintModeTable(std::span<PrintModeRow> rows, std::span<const uint8_t> chunk, PrintModeTableInfo& info,
                         int& status);

// What the engine takes from the matching row.
struct PrintModeSelection {
    int32_t mainLutId;
    int32_t halftoneId;
    int32_t rankCurveId;
    int32_t clutIds[3];
    int32_t interiorId;
    int32_t edgeAndWidths[5];  // edge dot table id, upper, lower, left, right
    int32_t rowVariant;
    char inkSetName[16];  // empty when the row names none
    char weaveName[16];
};

// Applies the matching rule to parsed rows. modeSelector is the engine's; it
// becomes the option line's mode for grey input (pixel layout 0). Answers the
// index of the last matching row, or -1.
int CcMatchPrintModeRow(std::span<const PrintModeRow> rows, const PrintModeTableInfo& info, const EngineParams& ep,
                        const ColorParams& cp, int32_t& modeSelector);

// Fills a selection from a row as the engine takes it.
void CcTakePrintModeRow(const PrintModeRow& row, const PrintModeTableInfo& info, const EngineParams& ep,
                        PrintModeSelection& out);

// Reads the table, selects the row and fills the engine from it. Answers the
// row's main LUT id, or 0 when no row matched or the table failed (status
// tells which: 0 for no match, 768 malformed, 257/258 memory).
int32_t CcSelectPrintMode(LutColorEngine& engine, std::span<const uint8_t> chunk, int& status);

// ---------------------------------------------------------------------------
// Writer of the same text format, for the sample-data generator and the tests.

struct PrintModeRowSpec {
    int32_t mainLutId = 0;
    int32_t clutIds[3] = {-1, -1, -1};
    int32_t rankCurveId = -1;
    int32_t dotTableIds[2] = {-1, -1};  // interior/edge with SMB columns, else colour/grey
    int32_t halftoneId = 0;
    std::string typeName;
    std::string mediaName;
    int32_t resolutionX = 0;
    int32_t resolutionY = 0;
    std::string modeName;
    int32_t mediaSelector = 0;
    int32_t dotBits = 2;
    std::string inkSetName;                      // written when the table has the column
    int32_t transitionWidths[4] = {0, 0, 0, 0};  // written when dotTableIds[0] != -1 and SMB
    std::string lacetName = "-";
    int32_t variantColour = 1;
    int32_t variantGrey = 1;
    std::string comment;  // a comment line written before the row
};

struct PrintModeTableSpec {
    int32_t version = 510;
    bool smbColumns = true;     // version 510+: SMB-ID / bSMB-ID columns
    bool inkSetColumn = false;  // version above 500
    int lacetColumn = 2;        // position of "Lacet" among the nine further columns
    std::vector<PrintModeRowSpec> rows;
    std::vector<std::string> typeNames;   // list 1
    int32_t mediaOffset = 0;              // written as a number before list 2 when not 0
    std::vector<std::string> mediaNames;  // list 2 (first name must begin with 'P' when no offset)
    std::vector<std::string> modeNames;   // list 3
    std::string optionLine = "CA";
    std::vector<int32_t> clutOffsets;  // versions above 400
};

std::string CcWritePrintModeTable(const PrintModeTableSpec& layout);
