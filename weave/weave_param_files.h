#pragma once
// Weave parameter files: arrays of little-endian signed 16-bit values in a
// few recurring layouts (table rows, keyed lists, fixed records, the phase
// set). The readers work over a bounded view; the writers build the same
// layouts for the sample data and the tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace weave {

// File numbers of the parameter files.
enum ParamFile : int {
    kPrecPhaseRows = 1,
    kPrecStepLists = 101,
    kPrecMaskLists = 102,
    kPrecSplit1Bit = 103,
    kPrecSplit2Bit = 104,
    kPrecTailRows = 105,
    kPrecPhaseSet = 106,
    kPrecHeadRows = 107,
    kPrecPrintParams = 1001,
    kPrecModeFlags = 1014,
    kPrecRemapFirst = 1015,
    kPrecRemapSecond = 1016,
    kPrecPatternA0 = 1101,
    kPrecPatternA1 = 1102,
    kPrecPatternA3 = 1103,
    kPrecPatternB1 = 1104,
    kPrecPatternB0 = 1105,
    kPrecPatternRowsB = 1106,
    kPrecPatternBytesB = 1107,
};

// Record lengths of the pattern files.
constexpr int kPatternARecordLength = 13;
constexpr int kPatternBRecordLength = 10;
constexpr int kPhaseSetRowLength = 15;
// Regions of the dot-split files.
constexpr size_t kSplitTwoPhases = 1;
constexpr size_t kSplitFourPhases = 1025;
constexpr size_t kSplitOnePhaseKind2 = 5121;
constexpr size_t kSplitOnePhaseKind4 = 5633;
constexpr size_t kSplitFileValues = 6657;

// A bounded view of a parameter file's 16-bit values.
class ParamValues {
public:
    ParamValues() = default;
    ParamValues(const uint8_t* bytes, size_t size) : bytes_(bytes), count_(bytes ? size / 2 : 0) {}

    size_t count() const { return count_; }
    // Value i sign-extended; false past the end.
    bool Get(size_t i, int* value) const;
    // Value i; the caller has checked i < count().
    int At(size_t i) const
    {
        return static_cast<int16_t>(static_cast<uint16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8)));
    }
    bool Has(size_t first, size_t length) const { return first <= count_ && length <= count_ - first; }

private:
    const uint8_t* bytes_ = nullptr;
    size_t count_ = 0;
};

// Table layout: v[0] = row length n; row r at v[1 + n r]. Answers the index of
// the row's first value; false for a row beyond the file or a length below 1.
bool FindTableRow(const ParamValues& v, int row, size_t* first, int* length);
// Keyed list: v[0] = entries, each {id, m, m values}. Answers the entry's
// first value and m; false when the id is missing or an entry overruns.
bool FindKeyedEntry(const ParamValues& v, int id, size_t* first, int* length);
// Remap list: entries {id, kind, n, n values}.
bool FindRemapEntry(const ParamValues& v, int id, int* kind, size_t* first, int* length);
// Fixed records: v[0] = record count, each `recordLength` values. Answers the
// record count, or -1 when the file is shorter than its count says.
int RecordCount(const ParamValues& v, int recordLength);
// Phase set: blocks {id, a, b, a x b values}, ending at a negative id.
bool FindPhaseSetBlock(const ParamValues& v, int id, size_t* first, int* rows, int* rowLength);

// Writers.
struct KeyedEntry {
    int id;
    std::vector<int16_t> values;
};
struct RemapEntry {
    int id;
    int kind;
    std::vector<int16_t> values;
};
struct PhaseSetBlock {
    int id;
    std::vector<std::vector<int16_t>> rows;  // six rows of kPhaseSetRowLength
};

std::vector<uint8_t> WriteValues(std::span<const int16_t> values);
// v[0] = count, then the values.
std::vector<uint8_t> WriteCounted(std::span<const int16_t> values);
std::vector<uint8_t> WriteTable(int rowLength, std::span<const std::vector<int16_t>> rows);
std::vector<uint8_t> WriteKeyedList(std::span<const KeyedEntry> entries);
std::vector<uint8_t> WriteRemapList(std::span<const RemapEntry> entries);
std::vector<uint8_t> WriteRecords(int recordLength, std::span<const std::vector<int16_t>> records);
std::vector<uint8_t> WritePhaseSet(std::span<const PhaseSetBlock> blocks);

// Dot-split file content: the standard column tables for one or two bits per
// pixel (kSplitFileValues values, value 0 unused).
std::vector<int16_t> StandardSplitTables(int bitsPerPixel);

}  // namespace weave
