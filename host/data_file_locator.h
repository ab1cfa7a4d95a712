#pragma once
// The locator of the model's data files below the common folder (tried
// first) and the printer folder, by file type (an index into DataPathTable),
// with the numbered file names, whole-file loads and the string tables.
//
// The roots are module-wide: one locator is made at start and its roots are
// set once; every locator object sees them. Paths are built in the system's
// form (root + relative path with '\'); the file layer maps them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/memory_utilities.h"
#include "platform/files.h"

enum class DataPathLoad { None, Whole, Numbered };

struct DataPathEntry {
    std::string_view relative;
    DataPathLoad load;
};

inline constexpr int kDataPathCount = 35;
extern const std::array<DataPathEntry, kDataPathCount> DataPathTable;

// File types of DataPathTable used by other components.
enum DataPathType : int {
    kPathRoot = 0,
    kPathStringTable = 2,         // "STR\STR00000.bin"
    kPathWeaveParams = 3,         // "PREC\0000.BIN"
    kPathEngineTable = 4,         // "cROMs\cROMs"
    kPathMediaInfo = 6,           // "cROMs\MediaInfo"
    kPathOptionInfo = 7,          // "cROMs\OptionInfo"
    kPathPaperSize = 8,           // "cROMs\Paper_Size"
    kPathHalftoneSet = 11,        // "VpTh\"
    kPathIccFolder = 13,          // "Color\icc\"
    kPathUserIccFolder = 14,      // "Color\icc_\"
    kPathHalftoneSet2 = 24,       // "VpTh2\"
    kPathOptionInfoMat = 26,      // "cROMs\OptionInfoMat"
    kPathPpdFile = 27,            // "cROMs\PPDFile"
    kPathUserOptionInfo = 28,     // "cROMs\OptionInfo_"
    kPathUserOptionInfoMat = 29,  // "cROMs\OptionInfoMat_"
    kPathLutFolder = 30,          // "Color\lut\"
    kPathWeaveFlag = 32,          // "cROMs\SQW"
    kPathEndMark = 34,
};

// Largest file the loaders take (a size that does not fit an int is
// refused).
inline constexpr int64_t kMaxLoadSize = 0x7FFFFFFE;

class CDataFileLocator {
public:
    CDataFileLocator() = default;
    virtual ~CDataFileLocator() = default;
    CDataFileLocator(const CDataFileLocator&) = delete;
    CDataFileLocator& operator=(const CDataFileLocator&) = delete;

    // Stores copies of the four strings (the printer and common folders as
    // the host passes them, with their trailing separator); answers 0.
    int SetRoots(const char* printer, const char* temp, const char* dataSetName, const char* common);
    // Forgets the roots; answers 0.
    int ClearRoots();

    // Root (common when useCommon is non-zero, else printer) followed by the
    // table entry; nullopt when the root is not set or the type is out of
    // range.
    std::optional<std::string> MakePath(int type, int useCommon) const;
    std::optional<std::string> MakePathWithName(int type, int useCommon, std::string_view name) const;
    // MakePath with the digits of number written so that they end four
    // characters before the end (over the zeros before ".bin"); nullopt
    // when the digits do not fit the entry's relative path.
    std::optional<std::string> MakeNumberedPath(int type, int useCommon, int number) const;

    // The whole file of that type (numbered types with number patched in),
    // common folder first; empty when neither root has it, for types that
    // are not loaded, or for a file too large to load.
    LoadedFile LoadByType(unsigned type, int number) const;
    // The paths LoadByType tries for that type and number, as this machine
    // names them, common folder first, joined by " or ": for messages.
    std::string PathsTried(unsigned type, int number) const;
    // Writes number into path (when non-zero) and loads the whole file; when
    // it does not open, "File Open Error:%s\n" goes to the error stream.
    LoadedFile LoadNumberedFile(std::string_view path, int number) const;

    // String k (from 1) of table tableNumber into dst; 0, or -1 (missing
    // table, missing string, unterminated quote, or a string that does not
    // fit dst, which then holds its start).
    int ReadString(std::span<char> dst, int tableNumber, unsigned k) const;

    // The platform's buffered file streams.
    vbp::Stream Open(std::string_view path, const char* mode) const;
    int Close(vbp::Stream& stream) const;
    size_t Read(void* buffer, size_t size, size_t count, std::FILE* stream) const;
    size_t Write(const void* data, size_t size, size_t count, std::FILE* stream) const;
    int Seek(std::FILE* stream, long offset, int origin) const;
    int Remove(std::string_view path) const;
    // Seeks to the end and back; answers the end position (-1 on failure or
    // for a size that does not fit an int).
    int GetFileSize(std::FILE* stream) const;
    // One line: bytes up to a CR or LF (a following LF is consumed with it),
    // or size - 1 bytes, the rest coming with the next call; the line end is
    // not kept and the text is terminated. A last line without a line end
    // is delivered too. Null for size <= 1 and at the end of the file.
    char* ReadLine(std::FILE* stream, char* buffer, int size) const;
};

// Module-wide roots, as SetRoots stored them (empty when not set).
const std::string& LocatorPrinterRoot();
const std::string& LocatorCommonRoot();
bool LocatorRootsSet();

// String k of language text file tableNumber ("STR\<L>\STR0nnnn" under the
// common folder, else under the printer folder); 0, or -1 when the file is
// in neither root. A missing string gives 0 and an empty dst; k <= 0 leaves
// dst as it was. A string that does not fit dst is cut.
int16_t GetLangText(std::span<char> dst, int tableNumber, int16_t k);
// GetLangText through a 512-byte buffer, then copied into dst (cut to fit):
// GetLangText's failure, -1 when the string is empty, else 0.
int GetLangTextCopy(std::span<char> dst, int tableNumber, int k);
// kind 3: base + "STR\" + L + "\STR00000"; any other kind: base + string
// kind + 1 of table 5003 (answering ReadString's result). A null base means
// the printer root. out is cut to fit.
int8_t MakeLangTextPath(const char* base, std::span<char> out, int kind);
// The language letter of the calling thread's locale (G S F I J P, else E).
char LanguageLetter(unsigned primaryLanguage);
// Writes the decimal digits of number over the last characters of text;
// nothing when number is 0 or the digits are longer than text. Answers false
// in the last case.
bool PatchTrailingNumber(std::string& text, int number);
// The file read whole (opened in text mode) into a MemAlloc block with one
// zero byte appended; empty when it does not open.
LoadedFile ReadWholeFile(std::string_view path);

// Language strings of the current resource module. The language module
// code installs the lookup of the module it loads (null: no module).
using LangStringLookup = const char* (*)(int32_t id);
void SetLangStringLookup(LangStringLookup lookup);
// How a missing string is shown (the default writes the message to the
// error stream); the dialog layer installs its message box.
using LangMessageBox = void (*)(const char* text);
void SetLangMessageBox(LangMessageBox box);
// Copies string id into dst (cut to fit) and answers 0; when it is missing
// it shows "Not Found String in Language DLL [ID:%d]", leaves dst alone and
// answers -1.
int16_t LoadLangString(std::span<char> dst, int id);
