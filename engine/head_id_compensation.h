#pragma once
// Head-ID rank compensation: the printer's head IDs (option 512, a
// PrinterIdRecord) are compared with reference IDs of the halftone data set
// (chunk 990, a raw record or IcData text), through an ink map (chunk 980);
// each difference becomes a rank, which picks a 256-entry correction curve
// per output channel from a rank-curve chunk. The curves are applied to every
// LUT byte and to the descriptor's 1-D curve record.
//
// Readers take each chunk with its size and answer 768 for malformed data.
// Writers of the same formats follow, for the generator and the tests.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/eng_memory.h"

struct LutColorEngine;
struct TableDescriptor;

inline constexpr int kHeadIdMax = 20;
inline constexpr int kHeadIdGroups = 4;

// Chunk ids the compensation asks for.
inline constexpr int32_t kInkMapChunk = 980;
inline constexpr int32_t kHeadIdReferenceChunk = 990;
inline constexpr int32_t kSecondPrintModeOffset = 900;

// {count, rows, rows x 20 IDs}.
struct HeadIdRows {
    int32_t count;
    int32_t rows;
    int32_t ids[kHeadIdGroups][kHeadIdMax];
};

struct RankParams {
    int32_t step;
    int32_t ncRange;
    int32_t lowest;
    int32_t upper;
    int32_t lower;
};

enum HeadIdState : int32_t {
    kHeadIdFinished = 0,
    kHeadIdInkMap = 1,
    kHeadIdReference = 2,
    kHeadIdPrintModes = 3,
    kHeadIdRankedDots = 4,
    kHeadIdRankCurves = 10,
};

struct HeadIdContext {
    EngBlock ownBlock;
    int32_t state;
    LutColorEngine* engine;
    TableDescriptor* descriptor;
    int32_t printerKey;
    int32_t inkMap[kHeadIdMax];
    HeadIdRows printerIds;  // rows = groups of option 512
    HeadIdRows measuredIds;
    int32_t idCount;
    int32_t idRowCount;
    int32_t idRows[kHeadIdGroups][kHeadIdMax];
    HeadIdRows referenceIds;
    int32_t levelIds[kHeadIdMax][256];
    int32_t rateFactors[3];
    int32_t rankKind;  // 1 single, 2 dual, 4 smbrate (3 as 4)
    int32_t mergeSeen;
    uint8_t mergePairs[kHeadIdMax][2];  // 255 = none
    uint8_t* channelCurves;             // printer ID count x 256
    EngBlock channelCurvesBlock;
    RankParams rankParams;
};

// Parses option 512: 0 and the record filled, or 768 for a record that is
// absent or invalid. At most 4 groups of at most 20 IDs are read, so a
// record without its end byte is read no further than that.
int CcParsePrinterIds(const uint8_t* record, HeadIdRows& ids, int32_t& key);

// Opens the context: request 980, or -1 when option 512 is absent or invalid
// (no compensation). 257/258 for memory.
int CcHeadIdOpen(LutColorEngine& engine, int32_t* firstRequest, HeadIdContext** context);
int CcHeadIdInitStep(HeadIdContext& context, std::span<const uint8_t> chunk, int32_t* next);
int CcHeadIdClose(HeadIdContext* context);

// Steps, each answering 0 or 768.
int CcReadInkMap(HeadIdContext& context, std::span<const uint8_t> chunk);
int CcReadHeadIdReference(HeadIdContext& context, std::span<const uint8_t> chunk);
int CcParseIcDataTags(HeadIdContext& context, std::span<const uint8_t> text);
int CcMergeHeadRows(HeadIdContext& context);
int CcReadRankedDotTables(HeadIdContext& context, std::span<const uint8_t> chunk);
// Builds the channel curves from the rank-curve chunk and applies them.
int CcBuildRankCurves(HeadIdContext& context, std::span<const uint8_t> chunk);

// ---------------------------------------------------------------------------
// Writers.

struct PrinterIdGroupSpec {
    uint8_t key = 0;
    std::vector<uint8_t> ids;  // below 0x80
};
// Groups "CW:", key, IDs, 254; then 255.
std::vector<uint8_t> CcWritePrinterIds(const std::vector<PrinterIdGroupSpec>& groups);

struct InkMapGroupSpec {
    uint8_t key = 0;
    std::vector<uint8_t> channels;  // output channel per head-ID position
};
std::vector<uint8_t> CcWriteInkMap(const std::vector<InkMapGroupSpec>& groups);

// Raw reference record: kind byte (0 to 9) and the IDs; kind -1 writes the
// IDs alone (the first must then lie in 30..70).
std::vector<uint8_t> CcWriteRawHeadIdReference(int kind, const std::vector<uint8_t>& ids);

// IcData text in the tagged form.
struct IcDataSpec {
    std::string version = "10_03";
    int inkNum = 4;
    std::vector<std::vector<int>> idRows;  // "id" elements, row r = index
    struct ColourConversion {
        int inkSetType = 1;
        std::string name;                          // empty: any ink set
        std::vector<std::pair<int, int>> entries;  // second -1: one position
    };
    std::vector<ColourConversion> conversions;
    RankParams defaults{2, 3, 30, 20, 0};
    struct ModeRow {
        std::string hRes = "*";
        std::string vRes = "*";
        std::string kind = "single";                   // single, dual, smbrate
        std::vector<std::pair<char, int>> references;  // letter, row number d
        std::vector<int> rateFactors;                  // smbrate
    };
    std::vector<ModeRow> modeRows;
};
std::string CcWriteIcData(const IcDataSpec& layout);

// Rank curves: curve r at byte 256 r.
std::vector<uint8_t> CcWriteRankCurves(const std::vector<std::vector<uint8_t>>& curves);
