/*
 * Finds, loads and reads the program's data files. A path is a root set once through SetRoots plus
 * an entry of DataPathTable, with a number patched into the name where the entry asks for it;
 * loading by type tries the common root before the printer root. On top of this sit the stream
 * helpers, the quoted strings of numbered tables and the texts of the user's language. The roots
 * and the language hooks are shared by the whole process, so SetRoots has to run before paths are
 * built by type.
 */
#include "host/data_file_locator.h"
#include "host/language_module.h"

#include <climits>
#include <cstdio>
#include <string>

#include "host/quoted_string_table.h"
#include "host/text_utilities.h"
#include "platform/console.h"
#include "platform/paths.h"

// The index is the path type, so an entry may not be moved or removed without changing the type
// constants. Numbered entries have digits written over the characters before their last four,
// Whole entries load as they stand, and None entries only serve to build paths.
const std::array<DataPathEntry, kDataPathCount> DataPathTable{{
    {"", DataPathLoad::None},                              // 0
    {"", DataPathLoad::None},                              // 1
    {"STR\\STR00000.bin", DataPathLoad::Numbered},         // 2
    {"PREC\\0000.BIN", DataPathLoad::Numbered},            // 3
    {"cROMs\\cROMs", DataPathLoad::Whole},                 // 4
    {"cROMs\\Init.ps", DataPathLoad::Whole},               // 5
    {"cROMs\\MediaInfo", DataPathLoad::Whole},             // 6
    {"cROMs\\OptionInfo", DataPathLoad::Whole},            // 7
    {"cROMs\\Paper_Size", DataPathLoad::Whole},            // 8
    {"cROMs\\startup.ps", DataPathLoad::Whole},            // 9
    {"cROMs\\DEMO.bin", DataPathLoad::Whole},              // 10
    {"VpTh\\", DataPathLoad::Numbered},                    // 11
    {"Color\\cal\\cal00001.bin", DataPathLoad::Numbered},  // 12
    {"Color\\icc\\", DataPathLoad::None},                  // 13
    {"Color\\icc_\\", DataPathLoad::None},                 // 14
    {"Color\\sheet\\", DataPathLoad::None},                // 15
    {"Color\\tmp\\", DataPathLoad::None},                  // 16
    {"Media\\Paper_SN", DataPathLoad::Whole},              // 17
    {"Media\\Thick\\", DataPathLoad::None},                // 18
    {"Media\\Card\\", DataPathLoad::None},                 // 19
    {"Color\\PaperConfig\\", DataPathLoad::None},          // 20
    {"PREC\\8Color\\0000.BIN", DataPathLoad::Numbered},    // 21
    {"PREC\\4Color\\0000.BIN", DataPathLoad::Numbered},    // 22
    {"cROMs\\MI_Table", DataPathLoad::Whole},              // 23
    {"VpTh2\\", DataPathLoad::Numbered},                   // 24
    {"cROMs\\MediaInfoMat", DataPathLoad::Whole},          // 25
    {"cROMs\\OptionInfoMat", DataPathLoad::Whole},         // 26
    {"cROMs\\PPDFile", DataPathLoad::None},                // 27
    {"cROMs\\OptionInfo_", DataPathLoad::Whole},           // 28
    {"cROMs\\OptionInfoMat_", DataPathLoad::Whole},        // 29
    {"Color\\lut\\", DataPathLoad::None},                  // 30
    {"Color\\cal\\", DataPathLoad::None},                  // 31
    {"cROMs\\SQW", DataPathLoad::Whole},                   // 32
    {"V+Th\\", DataPathLoad::Numbered},                    // 33
    {"????", DataPathLoad::None},                          // 34
}};

namespace {

// The module-wide roots of the locator, as the host passed them.
struct LocatorRoots {
    // True only when both the printer and the common root were given; the path builders answer
    // nullopt until then.
    bool set = false;
    std::string printer;
    std::string temp;
    std::string dataSet;
    std::string common;
};

LocatorRoots& Roots()
{
    static LocatorRoots roots;
    return roots;
}

// Digits of number written so that they end `tail` characters before the
// end of text; false when they do not fit.
bool PatchNumberBeforeTail(std::string& text, int number, size_t tail)
{
    // Overwrites in place, so the length stays the same and unused zeros remain: 123 with a tail
    // of 4 turns "STR00000.bin" into "STR00123.bin".
    const std::string digits = std::to_string(number);
    if (text.size() < digits.size() + tail) {
        return false;
    }
    text.replace(text.size() - tail - digits.size(), digits.size(), digits);
    return true;
}

LoadedFile LoadWhole(std::string_view path)
{
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
    const int64_t size = file.Size();
    // There is no separate test of the open: a negative size ends the load here. The upper limit
    // also keeps size + 1 within the int cast below.
    if (size < 0 || size > kMaxLoadSize) {
        return {};
    }
    LoadedFile loaded;
    // One byte more than the file, so that an empty file still asks for a block of non-zero size.
    loaded.block.reset(MemAlloc(static_cast<int>(size + 1), 1));
    if (!loaded.block) {
        return {};
    }
    size_t done = 0;
    const auto total = static_cast<size_t>(size);
    // A read may deliver less than was asked for, so the loop goes on until the size is reached.
    // An error discards the block, unlike an early end of file.
    while (done < total) {
        const int64_t n = file.Read({loaded.block.get() + done, total - done});
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;  // shorter than it was: keep what is there, zero after it
        }
        done += static_cast<size_t>(n);
    }
    loaded.size = done;
    return loaded;
}

bool IsLoadable(unsigned type)
{
    // The range test comes first because it guards the table index; types 0 and 1 have no file.
    return type >= 2 && type < kPathEndMark && DataPathTable[type].load != DataPathLoad::None;
}

}  // namespace

const std::string& LocatorPrinterRoot() { return Roots().printer; }
const std::string& LocatorCommonRoot() { return Roots().common; }
bool LocatorRootsSet() { return Roots().set; }

int CDataFileLocator::SetRoots(const char* printer, const char* temp, const char* dataSetName, const char* common)
{
    LocatorRoots& roots = Roots();
    roots.printer = printer != nullptr ? printer : "";
    roots.temp = temp != nullptr ? temp : "";
    roots.dataSet = dataSetName != nullptr ? dataSetName : "";
    roots.common = common != nullptr ? common : "";
    // Null roots are stored as empty strings, so this flag is what tells a missing root from an
    // empty one. The temp and data set names do not count towards it.
    roots.set = printer != nullptr && common != nullptr;
    return 0;
}

int CDataFileLocator::ClearRoots()
{
    Roots() = LocatorRoots{};
    return 0;
}

std::optional<std::string> CDataFileLocator::MakePath(int type, int useCommon) const
{
    const LocatorRoots& roots = Roots();
    if (!roots.set || type < 0 || type >= kDataPathCount) {
        return std::nullopt;
    }
    // Root and entry are joined without a separator, so a root has to end with its own backslash.
    std::string path = useCommon != 0 ? roots.common : roots.printer;
    path += DataPathTable[static_cast<size_t>(type)].relative;
    return path;
}

std::optional<std::string> CDataFileLocator::MakePathWithName(int type, int useCommon, std::string_view name) const
{
    auto path = MakePath(type, useCommon);
    if (path) {
        *path += name;
    }
    return path;
}

std::optional<std::string> CDataFileLocator::MakeNumberedPath(int type, int useCommon, int number) const
{
    if (!Roots().set || type < 0 || type >= kDataPathCount) {
        return std::nullopt;
    }
    // The digits go into the table's relative path only, never into a root.
    std::string relative(DataPathTable[static_cast<size_t>(type)].relative);
    // The tail of 4 skips an extension such as ".bin": type 12 with number 7 ends in
    // "cal00007.bin". Number 0 still writes its one digit, over a zero that is already there.
    if (!PatchNumberBeforeTail(relative, number, 4)) {
        return std::nullopt;
    }
    return (useCommon != 0 ? Roots().common : Roots().printer) + relative;
}

LoadedFile CDataFileLocator::LoadByType(unsigned type, int number) const
{
    for (const int useCommon : {1, 0}) {
        // Asks only whether the roots are set. A type beyond the table is replaced by 0 for this
        // call, so it passes here and is turned down by IsLoadable.
        if (!MakePath(static_cast<int>(type < kDataPathCount ? type : 0), useCommon)) {
            return {};
        }
        if (!IsLoadable(type)) {
            continue;
        }
        const auto path = DataPathTable[type].load == DataPathLoad::Numbered
                              ? MakeNumberedPath(static_cast<int>(type), useCommon, number)
                              : MakePath(static_cast<int>(type), useCommon);
        if (!path) {
            continue;
        }
        LoadedFile loaded = LoadWhole(*path);
        // A file that is missing or unreadable under the common root is no error yet; the printer
        // root gets its turn.
        if (loaded) {
            return loaded;
        }
    }
    return {};
}

std::string CDataFileLocator::PathsTried(unsigned type, int number) const
{
    std::string tried;
    if (type >= kDataPathCount) return tried;
    // Same order as LoadByType, so a message lists the places as they were searched. Types that
    // LoadByType would not load are listed too, and the text stays empty while the roots are
    // unset.
    for (const int useCommon : {1, 0}) {
        const auto path = DataPathTable[type].load == DataPathLoad::Numbered
                              ? MakeNumberedPath(static_cast<int>(type), useCommon, number)
                              : MakePath(static_cast<int>(type), useCommon);
        if (!path) continue;
        if (!tried.empty()) tried += " or ";
        tried += vbp::NativePath(*path);
    }
    return tried;
}

LoadedFile CDataFileLocator::LoadNumberedFile(std::string_view path, int number) const
{
    std::string numbered(path);
    // Number 0 means the path is used as given. A number that does not fit skips the load, but the
    // message below is still written, with the unpatched name.
    const bool patched = number == 0 || PatchNumberBeforeTail(numbered, number, 4);
    LoadedFile loaded = patched ? LoadWhole(numbered) : LoadedFile{};
    if (!loaded) {
        vbp::ErrorWrite("File Open Error:" + vbp::NativePath(numbered) + "\n");
    }
    return loaded;
}

int CDataFileLocator::ReadString(std::span<char> dst, int tableNumber, unsigned k) const
{
    if (k == 0 || dst.empty()) {
        return -1;
    }
    // The whole table is loaded again for each string, so nothing is cached between calls.
    const LoadedFile table = LoadByType(kPathStringTable, tableNumber);
    if (!table) {
        return -1;
    }
    return FindQuotedString(table.bytes(), k, dst, QuotedStringMode::Table) == QuotedStringResult::Found ? 0 : -1;
}

vbp::Stream CDataFileLocator::Open(std::string_view path, const char* mode) const
{
    return vbp::OpenStream(path, mode);
}

int CDataFileLocator::Close(vbp::Stream& stream) const
{
    // Released first, so that the stream object does not close the same file a second time. An
    // empty stream answers EOF.
    std::FILE* raw = stream.release();
    return raw != nullptr ? std::fclose(raw) : EOF;
}

size_t CDataFileLocator::Read(void* buffer, size_t size, size_t count, std::FILE* stream) const
{
    return stream != nullptr ? std::fread(buffer, size, count, stream) : 0;
}

size_t CDataFileLocator::Write(const void* data, size_t size, size_t count, std::FILE* stream) const
{
    return stream != nullptr ? std::fwrite(data, size, count, stream) : 0;
}

int CDataFileLocator::Seek(std::FILE* stream, long offset, int origin) const
{
    return stream != nullptr ? std::fseek(stream, offset, origin) : -1;
}

int CDataFileLocator::Remove(std::string_view path) const { return std::remove(vbp::NativePath(path).c_str()); }

int CDataFileLocator::GetFileSize(std::FILE* stream) const
{
    if (stream == nullptr) {
        return -1;
    }
    // The caller's position is noted and put back after the jump to the end, so the size can be
    // asked for in the middle of reading.
    const long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const long end = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
    return (end < 0 || end > INT_MAX) ? -1 : static_cast<int>(end);
}

char* CDataFileLocator::ReadLine(std::FILE* stream, char* buffer, int size) const
{
    if (size <= 1 || buffer == nullptr || stream == nullptr) {
        return nullptr;
    }
    int stored = 0;
    bool lineEnd = false;
    // One place is kept for the terminator. With size 4, "ABCDE" comes back as "ABC" and then
    // "DE".
    while (stored < size - 1) {
        const int c = std::fgetc(stream);
        if (c == EOF) {
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\r' || c == '\n') {
            lineEnd = true;
            break;
        }
    }
    // Only the end of the file, or a read error, gives null here; an empty line has stored its
    // line end and comes back as "".
    if (stored == 0) {
        return nullptr;
    }
    // A LF right after the line (CR LF, LF LF) or after a full buffer belongs
    // to this line; any other byte is left for the next call.
    const int next = std::fgetc(stream);
    if (next != EOF && next != '\n') {
        std::ungetc(next, stream);
    }
    // The line end is overwritten by the terminator: "AB", CR, LF stores three characters,
    // swallows the LF and returns "AB".
    buffer[lineEnd ? stored - 1 : stored] = '\0';
    return buffer;
}

// The letter becomes the folder name below "STR\" in MakeLangTextPath; values not listed share
// 'E'.
char LanguageLetter(unsigned primaryLanguage)
{
    switch (primaryLanguage) {
    case 7: return 'G';
    case 10: return 'S';
    case 12: return 'F';
    case 16: return 'I';
    case 17: return 'J';
    case 22: return 'P';
    default: return 'E';
    }
}

bool PatchTrailingNumber(std::string& text, int number)
{
    if (number == 0) {
        return true;
    }
    // The language files have no extension, hence the tail of 0: 5003 turns "STR00000" into
    // "STR05003".
    return PatchNumberBeforeTail(text, number, 0);
}

LoadedFile ReadWholeFile(std::string_view path) { return LoadWhole(path); }

int8_t MakeLangTextPath(const char* base, std::span<char> out, int kind)
{
    if (out.empty()) {
        return -1;
    }
    std::string path = base != nullptr ? std::string(base) : LocatorPrinterRoot();
    // Kind 3 builds the language table's path from the letter, with the number left at zeros for
    // PatchTrailingNumber. Other kinds take their name from string table 5003, at position kind +
    // 1.
    if (kind == 3) {
        path += "STR\\";
        path += LanguageLetter(GetUiLanguage());
        path += "\\STR00000";
        return CopyBounded(out, path) ? 0 : -1;
    }
    char name[512];
    const int rc = CDataFileLocator().ReadString(name, 5003, static_cast<unsigned>(kind + 1));
    if (rc == 0) {
        path += name;
    }
    // Runs even when the name was not found: out then holds the base alone and the answer is -1.
    CopyBounded(out, path);
    return static_cast<int8_t>(rc);
}

int16_t GetLangText(std::span<char> dst, int tableNumber, int16_t k)
{
    if (!LocatorRootsSet()) {
        return -1;
    }
    LoadedFile file;
    for (const std::string* root : {&LocatorCommonRoot(), &LocatorPrinterRoot()}) {
        char templ[1024];
        MakeLangTextPath(root->c_str(), templ, 3);
        std::string path(templ);
        if (!PatchTrailingNumber(path, tableNumber)) {
            continue;
        }
        file = ReadWholeFile(path);
        if (file) {
            break;
        }
    }
    if (!file) {
        return -1;
    }
    // The file was found, so without a string to fetch the answer is 0 and dst stays untouched. A
    // caller can use this to test whether the table exists.
    if (k <= 0 || dst.empty()) {
        return 0;
    }
    const QuotedStringResult found =
        FindQuotedString(file.bytes(), static_cast<unsigned>(k), dst, QuotedStringMode::LangText);
    // A missing string still answers 0 and is told only by the empty dst, so callers have to look
    // at the text as well.
    if (found == QuotedStringResult::Missing || found == QuotedStringResult::Unterminated) {
        dst[0] = '\0';
    }
    return 0;
}

int GetLangTextCopy(std::span<char> dst, int tableNumber, int k)
{
    // Goes through a local buffer so that dst keeps its content on failure; this also limits the
    // text to 511 characters.
    char text[512] = "";
    const int16_t rc = GetLangText(text, tableNumber, static_cast<int16_t>(k));
    if (rc != 0) {
        return rc;
    }
    // GetLangText answers 0 for a missing string, so an empty text is turned into -1 here. A
    // string that is really empty counts as missing too.
    if (text[0] == '\0') {
        return -1;
    }
    CopyBounded(dst, text);
    return 0;
}

namespace {
// Both hooks are optional. LoadLangString falls back to the language resource module without
// lookup and to the error output without box.
struct LangStringHooks {
    LangStringLookup lookup = nullptr;
    LangMessageBox box = nullptr;
};
LangStringHooks& Hooks()
{
    static LangStringHooks hooks;
    return hooks;
}
}  // namespace

void SetLangStringLookup(LangStringLookup lookup) { Hooks().lookup = lookup; }
void SetLangMessageBox(LangMessageBox box) { Hooks().box = box; }

int16_t LoadLangString(std::span<char> dst, int id)
{
    // Without an installed look-up the strings come from the current
    // language resource module.
    const char* text = Hooks().lookup != nullptr ? Hooks().lookup(id) : vbhost::CurrentResourceString(id);
    if (text != nullptr) {
        CopyBounded(dst, text);
        return 0;
    }
    // Large enough for any id: the fixed text and the longest int, 11 characters with its sign,
    // come to 49. dst is left unwritten on this path.
    char message[64];
    std::snprintf(message, sizeof message, "Not Found String in Language DLL [ID:%d]", id);
    if (Hooks().box != nullptr) {
        Hooks().box(message);
    } else {
        vbp::ErrorWrite(std::string(message) + "\n");
    }
    return -1;
}
