#pragma once
// The PPD option table: the printer's UI groups parsed from "cROMs\PPDFile"
// into the fixed-layout PrinterOptionInfo (include/vorne_backend.h), the
// hidden-keyword list of string table 1000, and the accessors that number the
// groups the dialogs may show ("visible" groups).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorne_backend.h>

static_assert(sizeof(OptionEntry) == 384);
static_assert(sizeof(OptionGroup) == 19336);
static_assert(sizeof(PrinterOptionInfo) == 25 * 19336);

inline constexpr int kHiddenKeywordEntries = 10;
inline constexpr int kHiddenKeywordTable = 1000;  // string table of the hidden keywords
// Language strings of the option appended to the page-size group.
inline constexpr int kCustomSizeTextString = 806;
inline constexpr int kCustomSizeKeywordString = 807;
inline constexpr int kCustomSizeInvocationString = 808;
// The reader's line buffer: lines longer than 510 characters arrive split.
inline constexpr int kPpdLineBuffer = 512;

struct HiddenKeywordEntry {
    char keyword[64];
    char value[64];
};
struct HiddenKeywordTable {
    HiddenKeywordEntry entries[kHiddenKeywordEntries];
};

// Parses PPD lines, one at a time, into a table. The table is zeroed by the
// constructor. Groups past the 25th and options past a group's room (50, or
// 49 in the page-size group, which gets one option appended) are ignored;
// texts longer than their fields are cut to fit.
class PpdOptionTableParser {
public:
    explicit PpdOptionTableParser(PrinterOptionInfo& table);

    // One line without its line end.
    void FeedLine(std::string_view line);
    // After the last line: the quality options replace the resolution options,
    // and the page-size group gets the option of the given texts (a null text
    // leaves that field as it was; the option is counted all the same).
    void Finish(const char* text, const char* keyword, const char* invocation);

private:
    enum class Expect { Nothing, OrderDependency, Options, Invocation, DiscardedInvocation };

    void OpenGroup(std::string_view line);
    void CloseGroup();
    void ReadOrderDependency(std::string_view line);
    void StartOption(std::string_view line);
    void EndOption();
    void CollectInvocationLine(std::string_view line);
    int OptionRoom() const;

    PrinterOptionInfo& table_;
    int group_ = 0;
    int count_ = 0;
    Expect expect_ = Expect::Nothing;
    std::string collected_;
    int pageSizeGroup_ = 0;  // group 0 until a "*PageSize" group is seen
    bool pageSizeSeen_ = false;
    int resolutionGroup_ = -1;
    int qualityGroup_ = -1;
};

// Parses a whole PPD text into table (zeroed first), line by line as the
// data-file line reader delivers them from a file.
void ParsePpdOptionTable(std::string_view text, PrinterOptionInfo& table, const char* customText,
                         const char* customKeyword, const char* customInvocation);

// Reads "cROMs\PPDFile" of the printer folder (opened for reading only) into
// table: 0, or -1 when the file does not open.
int LoadPrinterOptionInfo(PrinterOptionInfo* table);

// Copies text to out, replacing each "<hh>" (two hexadecimal digits) by the
// byte of that value; out is zero-terminated and needs strlen(text) + 1 bytes.
void DecodePpdHex(const char* text, char* out);
std::string DecodePpdHex(std::string_view text);

// Fills the hidden-keyword table from strings 1 .. 10 of table 1000: the text
// before the first "_" is the keyword, the text after it up to the next blank
// the value.
void LoadHiddenKeywords();
// Fills the given table from a string source (string k, from 1, or false).
void FillHiddenKeywords(HiddenKeywordTable& hidden, const std::function<bool(int k, std::string& out)>& readString);
// The module-wide hidden-keyword table the accessors apply.
const HiddenKeywordTable& HiddenKeywords();
void ClearHiddenKeywords();

// The table index of visible group visibleIndex under the given hidden
// keywords, or -1.
int FindVisibleGroup(const PrinterOptionInfo& table, const HiddenKeywordTable& hidden, int visibleIndex);

// Accessors by visible index under the module-wide hidden keywords. out
// receives a zero-terminated text of at most 63 characters (64 bytes). They
// answer 0, or -1.
int16_t GetGroupText(const PrinterOptionInfo* table, char* out, int16_t group);
int16_t GetGroupKeyword(const PrinterOptionInfo* table, char* out, int16_t group);
int16_t GetOptionText(const PrinterOptionInfo* table, char* out, int16_t group, int16_t option);
int16_t GetOptionKeyword(const PrinterOptionInfo* table, char* out, int16_t group, int16_t option);
int16_t GetOptionCount(const PrinterOptionInfo* table, int* count, int16_t group);
// Option of the first group (hidden or not) whose keyword begins with "*Option1".
int16_t GetOption1Keyword(const PrinterOptionInfo* table, char* out, int16_t option);

// ---------------------------------------------------------------------------
// PPD writer (sample data and tests): the lines the parser above reads.

struct PpdOptionText {
    std::string keyword;
    std::string translation;  // empty: none is written
    std::string invocation;   // PostScript; lines separated by '\n'
};

struct PpdGroupText {
    std::string keyword;      // with its leading '*'
    std::string translation;  // empty: none is written
    std::string uiType = "PickOne";
    int32_t orderDependency = 10;
    std::string section = "AnySetup";
    std::string defaultOption;  // empty: the first option
    std::vector<PpdOptionText> options;
};

struct PpdConstraint {
    std::string key1, option1, key2, option2;
};

struct PpdDocument {
    std::vector<std::string> headerLines;  // "*FormatVersion: ..." and the like
    std::vector<PpdGroupText> groups;
    std::vector<PpdConstraint> constraints;
    std::vector<std::string> productLines;  // after the product-information marker
};

// The marker line that ends the constraint scan of the dialogs.
inline constexpr std::string_view kPpdProductInformationMarker =
    "*% === Product Information ===========================";

// Encodes a translation for a PPD line: ':' and '<', control characters and
// bytes from 0x80 become "<hh>".
std::string EncodePpdHex(std::string_view text);
// The whole PPD, lines ended by CR LF.
std::string WritePpdText(const PpdDocument& document);
