#pragma once
// State outside the job: the calibration file a calibration tool registered
// for this driver, printer serial number and media (handed to the colour
// engine as its ready linearisation curves), the housekeeping of the first
// start after the host was updated, and the choice of the ink combination.
//
// Ready linearisation record (the calibration file; uint32 little-endian):
//   0   total size, at least count x 512 + 128 and at most the file's size
//   8   400
//   16  256 (levels a curve)
//   20  12
//   24  curve count, 0 to 12
//   32  directory, 8 bytes a curve: offset of the curve from the start,
//       channel key
// Each curve is 256 uint16 values inside the stated total. The writer puts
// the curves from offset 128 on.
#include <vorne_backend.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbhost {

inline constexpr const char* kHostKey = "Software\\VORNE\\Lumo Host";
inline constexpr const char* kHostPrinterKey = "Software\\VORNE\\Lumo Host\\Printer";
inline constexpr const char* kUpdateKey = "Software\\VORNE\\Lumo Host\\3.21";
inline constexpr const char* kColorManagerKey = "Software\\VORNE\\Lumo Host\\ColorManager";
inline constexpr const char* kJobTableKey = "Software\\VORNE\\Lumo Host\\JobTable";
inline constexpr const char* kCalibrationRoot = "SoftWare\\VORNE\\Printer\\VORNE Huebridge";

// Calibration files larger than this are not read.
inline constexpr std::size_t kCalibrationFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kReadyHeaderSize = 32;
inline constexpr std::size_t kReadyCurveBytes = 512;
inline constexpr std::size_t kReadyCurveStart = 128;
inline constexpr uint32_t kReadyMaxCurves = 12;

// A part of a registry key taken from outside (a serial number, a driver
// name): non-empty, and only letters, digits, '-', '_' and ' '.
bool IsSafeKeyPart(std::string_view part);

// "SoftWare\VORNE\Printer\VORNE Huebridge\<driver>\<serial>\<media id in six
// digits>", the media id plus 10000 when InkKind is 1; nullopt when the
// driver name or the serial is not a safe key part.
std::optional<std::string> CalibrationKeyPath(std::string_view driverName, std::string_view serial, int mediaId,
                                              int32_t inkKind);

enum class CalibrationCheck {
    kOk,
    kTooShort,       // no room for the header
    kTotalTooLarge,  // the stated total runs past the file
    kTooManyCurves,
    kCurveOutside,  // a directory entry or a curve outside the stated total
};
// Whether a calibration file may be handed to the colour engine.
CalibrationCheck CheckCalibrationData(std::span<const uint8_t> data);
const char* CalibrationCheckText(CalibrationCheck check);

struct ReadyCurve {
    uint32_t key = 0;
    std::array<uint16_t, 256> values{};
};
std::vector<uint8_t> WriteReadyLinearisation(std::span<const ReadyCurve> curves);

// The calibration file of the media for the printer whose serial number is
// given, read and checked; empty when there is none or it was refused (a
// refusal says why on the console). InkKind is job parameter 15.
std::vector<uint8_t> LoadCalibrationData(int mediaId, int32_t inkKind, std::string_view serial);

// The folders the first start after an update cleans: the host's program
// folder, the printer folder and the common folder.
struct HousekeepingFolders {
    std::string host;
    std::string printer;
    std::string common;
};
// The module's: the host's program folder and the locator's roots.
HousekeepingFolders ModuleHousekeepingFolders();

// Unless "Updatelog" under "Software\VORNE\Lumo Host\3.21" is 1: deletes the
// driver's settings key and "JobTable", resets "MediaCombo" and
// "MediaProfCombo" where they exist, empties "SpoolDir" and "PreviewDir\1"
// of the host folder, deletes the user option files and the string tables
// 6001, 6003, 6011, 6501 and 6503, then sets "Updatelog" to 1. A folder that
// is empty or the root is left alone, and no deletion follows a link. 0, or
// -1 when the mark cannot be written.
int InitializeAfterUpdate(const HousekeepingFolders& folders);

// Runs the Ink Setting dialog on a copy of the table (the dialog writes
// "InkCombination" itself). The settings dialogs install it.
using InkSettingLauncher = void (*)(const PrinterOptionInfo* table);
void SetInkSettingLauncher(InkSettingLauncher launcher);

// With at most one option in the table's first group, "InkCombination" = 0
// under "Software\VORNE\Lumo Host\Printer"; otherwise the Ink Setting dialog
// (nothing while none is installed). Answers 0.
int InitPrinterOptionInfo(const PrinterOptionInfo* table);

}  // namespace vbhost
