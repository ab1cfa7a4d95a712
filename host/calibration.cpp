/*
 * Finds, reads and checks the calibration file registered for a driver, serial number and media,
 * and does the one-time cleaning after an update. LoadCalibrationData builds a registry key path,
 * takes the file name from that key, reads the file under a size limit and passes its bytes on
 * only when CheckCalibrationData accepts them; each failure on the way ends in an empty result.
 * InitializeAfterUpdate works through registry keys and folders and records its completion last.
 * The ink setting launcher is module-wide state that InitPrinterOptionInfo calls when one is
 * installed.
 */
#include "host/calibration.h"

#include "host/byte_fields.h"
#include "host/console_diagnostics.h"
#include "host/data_file_locator.h"
#include "host/file_utilities.h"
#include "host/registry_utilities.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"

#include <cstdio>

namespace vbhost {
namespace {

// Room of the string values read here ("DriverName", "CalFN").
constexpr std::size_t kRegText = 260;
constexpr int kInkKindSecondSet = 1;
constexpr int kSecondSetMediaOffset = 10000;
constexpr int kStringTablesCleared[] = {6001, 6003, 6011, 6501, 6503};

InkSettingLauncher g_inkSettingLauncher = nullptr;

// The backslash is left out on purpose of the key path: it separates keys, so a part containing
// one would name a deeper or different key.
bool IsKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ' ';
}

// A string value of a key, or nullopt when the key or the value is missing.
std::optional<std::string> ReadRegText(std::string_view keyPath, std::string_view name)
{
    RegKey key;
    if (OpenRegKey(keyPath, &key) != vbp::kRegSuccess) return std::nullopt;
    std::array<char, kRegText> text{};
    const RegResult rc = GetRegString(key, name, text, "");
    // Closed before the result is tested, so both ways out release the key.
    CloseRegKey(key);
    if (rc != vbp::kRegSuccess) return std::nullopt;
    return std::string(text.data());
}

std::optional<std::string> DriverName() { return ReadRegText(kHostPrinterKey, "DriverName"); }

// The file read whole when it is a regular file of at most the limit.
std::optional<std::vector<uint8_t>> ReadCalibrationFile(const std::string& path)
{
    vbp::File file = vbp::File::Open(path, vbp::OpenMode::Read);
    if (!file.IsOpen()) return std::nullopt;
    const int64_t size = file.Size();
    // A negative size has to be ruled out before the cast below, which would turn it into a huge
    // unsigned number.
    if (size < 0) return std::nullopt;
    if (static_cast<uint64_t>(size) > kCalibrationFileLimit) {
        PrintConsoleError("Calibration file %s ignored: larger than %zu bytes\n", path.c_str(), kCalibrationFileLimit);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 0);
    std::size_t got = 0;
    // One read may deliver less than asked for, so reading goes on until the buffer is full. An
    // error part-way also ends the loop; CheckCalibrationData then refuses the data if its stated
    // total exceeds what was read.
    while (got < bytes.size()) {
        const int64_t n = file.Read(std::span<uint8_t>(bytes).subspan(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file that shrank while read is taken as it was read
    return bytes;
}

void ResetIfPresent(const RegKey& key, std::string_view name)
{
    uint32_t value = 0;
    const RegResult rc = GetRegDword(key, name, &value, 0);
    // A value of another type exists as well; only a missing one stays missing.
    if (rc == vbp::kRegSuccess || rc == vbp::kRegMoreData) SetRegDword(key, name, 0);
}

}  // namespace

bool IsSafeKeyPart(std::string_view part)
{
    if (part.empty()) return false;
    for (char c : part) {
        if (!IsKeyCharacter(c)) return false;
    }
    return true;
}

// Media 12 gives "000012" with ink kind 0 and "010012" with ink kind 1. The six digits are a
// minimum width, so a longer number is not cut.
std::optional<std::string> CalibrationKeyPath(std::string_view driverName, std::string_view serial, int mediaId,
                                              int32_t inkKind)
{
    if (!IsSafeKeyPart(driverName) || !IsSafeKeyPart(serial)) return std::nullopt;
    const long id = static_cast<long>(mediaId) + (inkKind == kInkKindSecondSet ? kSecondSetMediaOffset : 0);
    char media[24];
    std::snprintf(media, sizeof media, "%06ld", id);
    std::string path(kCalibrationRoot);
    path += '\\';
    path += driverName;
    path += '\\';
    path += serial;
    path += '\\';
    path += media;
    return path;
}

// The order of the tests matters: the total is checked against the real size before it serves as
// the limit, and the count before the directory is walked. Two curves at offsets 128 and 640 need
// a total of at least 640 + 512 = 1152.
CalibrationCheck CheckCalibrationData(std::span<const uint8_t> data)
{
    if (data.size() < kReadyHeaderSize) return CalibrationCheck::kTooShort;
    const uint8_t* p = data.data();
    const uint64_t total = LoadLe32(p);
    if (total > data.size()) return CalibrationCheck::kTotalTooLarge;
    const uint32_t count = LoadLe32(p + 24);
    if (count > kReadyMaxCurves) return CalibrationCheck::kTooManyCurves;
    // Even with no curves this demands a total of 32. Passing it also means that the loop's
    // directory reads stay inside the data.
    if (kReadyHeaderSize + 8 * uint64_t{count} > total) return CalibrationCheck::kCurveOutside;
    for (uint32_t k = 0; k < count; ++k) {
        // Held in 64 bits, so that adding the curve size to an offset near the 32-bit limit cannot
        // wrap round and pass.
        const uint64_t offset = LoadLe32(p + kReadyHeaderSize + 8 * k);
        if (offset + kReadyCurveBytes > total) return CalibrationCheck::kCurveOutside;
    }
    return CalibrationCheck::kOk;
}

const char* CalibrationCheckText(CalibrationCheck check)
{
    switch (check) {
    case CalibrationCheck::kOk: return "valid";
    case CalibrationCheck::kTooShort: return "shorter than its header";
    case CalibrationCheck::kTotalTooLarge: return "its stated size runs past the file";
    case CalibrationCheck::kTooManyCurves: return "more than 12 curves";
    case CalibrationCheck::kCurveOutside: return "a curve lies outside its stated size";
    }
    // Reached only by a value outside the enumeration.
    return "malformed";
}

std::vector<uint8_t> WriteReadyLinearisation(std::span<const ReadyCurve> curves)
{
    // The directory has room for (128 - 32) / 8 = 12 entries before the first curve, so at most 12
    // curves may be passed; the count is not checked here. Bytes not stored below stay zero.
    std::vector<uint8_t> bytes(kReadyCurveStart + kReadyCurveBytes * curves.size(), 0);
    uint8_t* p = bytes.data();
    StoreLe32(p, static_cast<uint32_t>(bytes.size()));
    StoreLe32(p + 8, 400);
    StoreLe32(p + 16, 256);
    StoreLe32(p + 20, 12);
    StoreLe32(p + 24, static_cast<uint32_t>(curves.size()));
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::size_t offset = kReadyCurveStart + kReadyCurveBytes * k;
        StoreLe32(p + kReadyHeaderSize + 8 * k, static_cast<uint32_t>(offset));
        StoreLe32(p + kReadyHeaderSize + 8 * k + 4, curves[k].key);
        for (std::size_t i = 0; i < 256; ++i) StoreLe16(p + offset + 2 * i, curves[k].values[i]);
    }
    return bytes;
}

std::vector<uint8_t> LoadCalibrationData(int mediaId, int32_t inkKind, std::string_view serial)
{
    // A missing driver name turns into an empty string, which CalibrationKeyPath refuses, so that
    // case needs no branch of its own.
    const std::optional<std::string> driver = DriverName();
    const std::optional<std::string> keyPath =
        CalibrationKeyPath(driver.value_or(std::string()), serial, mediaId, inkKind);
    if (!keyPath) return {};

    RegKey key;
    if (OpenRegKey(*keyPath, &key) != vbp::kRegSuccess) return {};
    // The flag and the name start out as zero and the results of the reads are not tested: a value
    // left unwritten fails the test after the key is closed.
    uint32_t flag = 0;
    GetRegDword(key, "Flag", &flag, 0);
    std::array<char, kRegText> fileName{};
    GetRegString(key, "CalFN", fileName, "");
    CloseRegKey(key);
    if (flag != 1 || fileName[0] == '\0') return {};

    const std::string path(fileName.data());
    std::optional<std::vector<uint8_t>> bytes = ReadCalibrationFile(path);
    if (!bytes) return {};
    if (const CalibrationCheck check = CheckCalibrationData(*bytes); check != CalibrationCheck::kOk) {
        PrintConsoleError("Calibration file %s ignored: %s\n", path.c_str(), CalibrationCheckText(check));
        return {};
    }
    // The explicit move is needed because returning the content of an optional would otherwise
    // copy the bytes.
    return std::move(*bytes);
}

HousekeepingFolders ModuleHousekeepingFolders()
{
    // The members are filled by position and all are strings, so the compiler would not notice two
    // folders being swapped.
    return {vbp::HostProgramFolder(), LocatorPrinterRoot(), LocatorCommonRoot()};
}

// The deletions and resets can be repeated without harm to the outcome, and their results are not
// checked. Only failing to write the mark is reported, and the work is then done again on the next
// call.
int InitializeAfterUpdate(const HousekeepingFolders& folders)
{
    {
        // The inner scope ends the life of this mark, a number, before the name is used again for
        // the key handle at the end.
        RegKey key;
        uint32_t mark = 0;
        if (OpenRegKey(kUpdateKey, &key) == vbp::kRegSuccess) {
            GetRegDword(key, "Updatelog", &mark, 0);
            CloseRegKey(key);
        }
        if (mark == 1) return 0;
    }

    // A driver name that is no plain key name could reach other keys.
    if (const std::optional<std::string> driver = DriverName(); driver && IsSafeKeyPart(*driver))
        DeleteRegKeyTree(std::string(kHostKey) + "\\" + *driver + "_Setting");

    // The key is opened, not created, so a missing key is passed over.
    if (RegKey key; OpenRegKey(kColorManagerKey, &key) == vbp::kRegSuccess) {
        ResetIfPresent(key, "MediaCombo");
        ResetIfPresent(key, "MediaProfCombo");
        CloseRegKey(key);
    }
    DeleteRegKeyTree(kJobTableKey);

    // DeleteFolderTree refuses an empty path, the root and a link; the host
    // folder itself must not be either, or "SpoolDir" would be looked for
    // in the root.
    if (vbp::IsSafeToEmpty(folders.host)) {
        DeleteFolderTree(folders.host + "\\SpoolDir\\", 1);
        DeleteFolderTree(folders.host + "\\PreviewDir\\1", 1);
    }
    if (vbp::IsSafeToEmpty(folders.printer)) {
        DeleteDataFile(vbp::JoinPath(folders.printer, "cROMs\\OptionInfo_"));
        DeleteDataFile(vbp::JoinPath(folders.printer, "cROMs\\OptionInfoMat_"));
    }
    if (vbp::IsSafeToEmpty(folders.common)) {
        for (const int table : kStringTablesCleared) {
            // The table's number over the zeros of "STR\STR00000.bin".
            std::string relative(DataPathTable[kPathStringTable].relative);
            const std::string digits = std::to_string(table);
            // Counted back from the four characters of ".bin": in the 16 characters of
            // "STR\STR00000.bin", 6001 replaces the four from position 8, giving
            // "STR\STR06001.bin". The length does not change.
            relative.replace(relative.size() - 4 - digits.size(), digits.size(), digits);
            DeleteDataFile(vbp::JoinPath(folders.common, relative));
        }
    }

    // Written last, so that a run broken off earlier leaves no mark and starts afresh next time.
    RegKey mark;
    if (CreateRegKey(kUpdateKey, &mark) != vbp::kRegSuccess) return -1;
    const RegResult rc = SetRegDword(mark, "Updatelog", 1);
    CloseRegKey(mark);
    return rc == vbp::kRegSuccess ? 0 : -1;
}

// The latest launcher replaces the one before, and null removes it.
void SetInkSettingLauncher(InkSettingLauncher launcher) { g_inkSettingLauncher = launcher; }

int InitPrinterOptionInfo(const PrinterOptionInfo* table)
{
    if (table == nullptr) return 0;
    // With one option or none there is nothing to choose, so the stored combination goes back to 0
    // and no dialog runs. A failure to open or write the key is not reported to the caller.
    if (table->groups[0].optionCount <= 1) {
        RegKey key;
        if (CreateRegKey(kHostPrinterKey, &key) == vbp::kRegSuccess) {
            SetRegDword(key, "InkCombination", 0);
            CloseRegKey(key);
        }
        return 0;
    }
    if (g_inkSettingLauncher != nullptr) g_inkSettingLauncher(table);
    return 0;
}

}  // namespace vbhost
