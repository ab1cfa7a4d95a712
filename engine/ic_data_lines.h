#pragma once
// Line-form IcData: the text form of the head-ID reference data as the
// monochrome colour engine reads it. The lines come in one fixed order, one
// element a line; the reader keeps only the reference line that fits the
// engine's ink set and name and the mode row that fits its resolutions.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kIcMaxInks = 20;
inline constexpr int kIcMaxIdRows = 3;
inline constexpr std::int32_t kIcAbsent = -999;

// Mode kinds of a mode row.
inline constexpr std::int32_t kIcModeSingle = 0;
inline constexpr std::int32_t kIcModeDual = 1;
inline constexpr std::int32_t kIcModeSmbRate = 2;
inline constexpr std::int32_t kIcModeNone = 3;

// One group of mode fields: a letter code ('a', 'm' or 'n') and four numbers.
struct IcModeGroup {
    std::int32_t letter;
    std::int32_t numbers[4];
};

// What the reader fills; -999 marks an absent value.
struct IcDataLineRecord {
    std::int32_t versionFlag;             // 0 after the accepted version line
    char name[20];                        // NAME of the chosen color_cnv line
    std::int32_t inkSetDigit;             // D of the chosen line, -999 while none
    std::int32_t firstRefs[kIcMaxInks];   // a of each reference
    std::int32_t secondRefs[kIcMaxInks];  // b of each reference (a when single)
    std::int32_t modeH, modeV;            // -999 for "*"
    IcModeGroup modeGroups[3];
    std::int32_t modeKind;  // kIcMode*
    std::int32_t idRows[kIcMaxIdRows][kIcMaxInks];
    std::int32_t inkNum;    // N of "ink_num"
    std::int32_t rowCount;  // R of "id_row"
    std::int32_t defaultIdStep;
    std::int32_t defaultIdLowestValue;
    std::int32_t defaultRankLowerLimit;
    std::int32_t defaultRankUpperLimit;
    std::int32_t defaultNcRange;
};

// What the reader matches against.
struct IcDataLineQuery {
    std::int32_t inkSetType;   // EngineParams word 3
    std::int32_t resolutionX;  // EngineParams word 4
    std::int32_t resolutionY;  // EngineParams word 5
    const char* name;          // ink-set name of the selected mode row; null or "" matches any
};

// Reads the text (chunk, with its size) into out: 0 or 768. On 768 the
// record is partly filled and must not be used. Never reads past the chunk.
int CcReadIcDataLines(std::span<const std::uint8_t> chunk, const IcDataLineQuery& query, IcDataLineRecord& out);

// Writer for the sample data and the tests: the text of a well-formed chunk.
struct IcDataLineColourCnv {
    int inkSetDigit = 9;
    std::string name;                       // empty: no NAME part
    std::vector<std::pair<int, int>> refs;  // {a, b}; a == b is written as one number
};
struct IcDataLineModeRow {
    std::string h = "*", v = "*";
    std::string kind = "single";      // "single", "dual" or "smbrate"
    std::vector<std::string> fields;  // letter tokens and numbers, in order
};
struct IcDataLineSpec {
    int inkNum = 8;
    std::vector<std::vector<int>> idRows;  // at most 3 written as rows
    int idRowCount = -1;                   // written "id_row"; -1: idRows.size()
    std::vector<IcDataLineColourCnv> colourCnv;
    int defaultIdStep = 1;
    int defaultIdLowestValue = 0;
    int defaultRankLowerLimit = 0;
    int defaultRankUpperLimit = 0;
    int defaultNcRange = 0;
    std::vector<IcDataLineModeRow> modeRows;
};
std::vector<std::uint8_t> CcWriteIcDataLines(const IcDataLineSpec& layout);
