// Calibration data, the first start after an update and the ink
// combination, against a registry store and folders of the test's own.
#include "host/calibration.h"

#include "engine/dot_curves.h"
#include "engine/table_descriptor.h"
#include "host/back_end_base.h"
#include "host/halftone_wrapper.h"
#include "host/job_parameter_store.h"
#include "host/registry_utilities.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The name holds a space, a hyphen and a digit, all of which the key path accepts. SetUp stores it
// as DriverName, and LoadCalibrationData, which takes no driver argument, has to find it there.
constexpr const char* kDriver = "Lumo Driver-1";
// Ten characters long; the back end test copies exactly ten of them into the serial field and
// states 10 as their count.
constexpr const char* kSerial = "AB12CD34EF";

// Creates the parent folders first, because an ofstream does not make them. The stream is a
// temporary that closes at the end of its statement, so the file is complete on return; an
// existing file is replaced.
void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Creates the key when it is absent, so callers need no set-up of their own. The ASSERT macros
// need a void function and leave just this helper: the calling test goes on after a failure here.
void SetDword(const std::string& key, const char* name, uint32_t value)
{
    RegKey k;
    ASSERT_EQ(CreateRegKey(key, &k), 0);
    ASSERT_EQ(SetRegDword(k, name, value), 0);
}

void SetString(const std::string& key, const char* name, const std::string& value)
{
    RegKey k;
    ASSERT_EQ(CreateRegKey(key, &k), 0);
    ASSERT_EQ(SetRegString(k, name, value), 0);
}

// Answers nullopt when the key cannot be opened and also when the value cannot be read, which lets
// a test tell an absent value from a stored 0.
std::optional<uint32_t> Dword(const std::string& key, const char* name)
{
    RegKey k;
    if (OpenRegKey(key, &k) != 0) return std::nullopt;
    uint32_t value = 0;
    if (GetRegDword(k, name, &value, 0) != 0) return std::nullopt;
    return value;
}

bool KeyExists(const std::string& key) { return vbp::RegistryStore::Machine().KeyExists(key); }

// Curves for the four inks of a four-ink set (keys 1, 2, 3, 0): curve k
// holds level i at i x 16 + k, in 8.4 fixed point.
std::vector<ReadyCurve> FourCurves()
{
    std::vector<ReadyCurve> curves(4);
    for (uint32_t k = 0; k < 4; ++k) {
        curves[k].key = k;
        // The last level leaves k out, so the four curves all end at 255 x 16 = 4080. Below that
        // they differ: level 100 of curve 3 is 1603, which shows later whether a curve landed
        // under the right key.
        for (uint32_t i = 0; i < 256; ++i) curves[k].values[i] = static_cast<uint16_t>(i * 16 + (i < 255 ? k : 0));
    }
    return curves;
}

class CalibrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first registry write, which is the next statement: it points the
        // store at a file in this test's own folder.
        setenv("VB_REGISTRY_FILE", (dir_ / "registry").c_str(), 1);
        SetString(kHostPrinterKey, "DriverName", kDriver);
    }
    void TearDown() override { unsetenv("VB_REGISTRY_FILE"); }

    // Registers a calibration file for media id 5 of the printer kSerial.
    void Register(const Bytes& file, uint32_t flag = 1, int32_t inkKind = 0)
    {
        // Each registration writes the same path, so a key registered earlier also leads to the
        // new bytes. Tests that need different answers for two keys vary the flag, not the file.
        WriteBytes(dir_ / "cal.bin", file);
        const std::string key = *CalibrationKeyPath(kDriver, kSerial, 5, inkKind);
        SetDword(key, "Flag", flag);
        SetString(key, "CalFN", (dir_ / "cal.bin").string());
    }

    vbtest::TempDir dir_;
};

TEST_F(CalibrationTest, KeyPathsAndTheirParts)
{
    const std::string root = "SoftWare\\VORNE\\Printer\\VORNE Huebridge\\";
    // The last part is the ink kind in two digits and the media id in four: kind 1 and id 5 give
    // 01 and 0005. An id of 123456 fills the six digits by itself, and ink kind 2 then does not
    // show in the path.
    EXPECT_EQ(CalibrationKeyPath("Drv", "AB12", 5, 1), root + "Drv\\AB12\\010005");
    EXPECT_EQ(CalibrationKeyPath("Drv", "AB12", 5, 0), root + "Drv\\AB12\\000005");
    EXPECT_EQ(CalibrationKeyPath("My Driver_2-x", "AB12", 123456, 2), root + "My Driver_2-x\\AB12\\123456");
    struct Case {
        const char* driver;
        const char* serial;
    };
    // Either name is refused when it is empty or holds a separator, a dot pair, a percent sign, a
    // control character or a byte outside ASCII. Each would otherwise become part of a registry
    // path.
    const Case refused[] = {
        {"Drv", ""},         {"", "AB12"},    {"Drv", "AB\\12"},   {"Drv", ".."},     {"Drv", "A/B"},
        {"Drv\\..", "AB12"}, {"Drv", "AB%s"}, {"Dr\xe4v", "AB12"}, {"Drv", "AB\t12"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(CalibrationKeyPath(c.driver, c.serial, 5, 0).has_value()) << c.driver << " / " << c.serial;
}

TEST_F(CalibrationTest, CheckOfTheFileBeforeItIsHandedOn)
{
    const Bytes good = WriteReadyLinearisation(FourCurves());
    // A curve is 256 values of two bytes, 512 in all, so four curves after the 128 bytes in front
    // make 2176.
    ASSERT_EQ(good.size(), 128u + 4 * 512);
    Bytes totalTooLarge = good, curveOutside = good, directoryOutside = good, manyCurves = good;
    // The total is stored low byte first: 2177 is 0x0881, so byte 0 becomes 0x81 and byte 1
    // becomes 0x08. The file still has 2176 bytes.
    totalTooLarge[0] = static_cast<uint8_t>(good.size() + 1);
    totalTooLarge[1] = static_cast<uint8_t>((good.size() + 1) >> 8);
    // Directory entries start at byte 32 and take eight bytes each, so the fourth is at 56. Its
    // offset becomes 2176 - 511 = 1665, and 1665 + 512 = 2177 ends one byte past the total.
    curveOutside[32 + 8 * 3] = static_cast<uint8_t>(good.size() - 511);
    curveOutside[32 + 8 * 3 + 1] = static_cast<uint8_t>((good.size() - 511) >> 8);
    directoryOutside[0] = 40;  // the stated total ends inside the directory
    directoryOutside[1] = 0;
    // Byte 24 holds the number of curves. Between byte 32 and byte 128 there is room for twelve
    // entries of eight bytes, so a thirteenth would run into the curve data.
    manyCurves[24] = 13;
    struct Case {
        const char* what;
        Bytes data;
        CalibrationCheck answer;
    };
    // The cut file still states 2176 bytes while holding 2175, so it gets the same answer as a
    // total that is too large. A file with no curves at all counts as valid.
    const Case cases[] = {
        {"valid", good, CalibrationCheck::kOk},
        {"no curves", WriteReadyLinearisation({}), CalibrationCheck::kOk},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 31), CalibrationCheck::kTooShort},
        {"stated total one past the file", totalTooLarge, CalibrationCheck::kTotalTooLarge},
        {"file cut by one byte", Bytes(good.begin(), good.end() - 1), CalibrationCheck::kTotalTooLarge},
        {"last curve one byte past the total", curveOutside, CalibrationCheck::kCurveOutside},
        {"directory past the total", directoryOutside, CalibrationCheck::kCurveOutside},
        {"13 curves", manyCurves, CalibrationCheck::kTooManyCurves},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckCalibrationData(c.data), c.answer) << c.what;
}

TEST_F(CalibrationTest, LoadsTheRegisteredFileOnlyWhenItIsSound)
{
    const Bytes good = WriteReadyLinearisation(FourCurves());
    Bytes bad = good;
    bad[0] = 0xFF;  // stated total beyond the file
    // One byte over the limit, with a valid file at its front. Its stated total of 2176 lies well
    // inside the buffer, so the size is the one thing left to refuse it for.
    Bytes huge(kCalibrationFileLimit + 1, 0);
    std::copy(good.begin(), good.end(), huge.begin());

    Register(good);
    // The bytes come back exactly as stored, header included.
    EXPECT_EQ(LoadCalibrationData(5, 0, kSerial), good);
    EXPECT_TRUE(LoadCalibrationData(6, 0, kSerial).empty());  // no key for that media
    EXPECT_TRUE(LoadCalibrationData(5, 1, kSerial).empty());  // InkKind 1 looks under 010005
    EXPECT_TRUE(LoadCalibrationData(5, 0, "").empty());       // no serial number yet
    EXPECT_TRUE(LoadCalibrationData(5, 0, "AB\\12").empty());

    Register(good, 2);  // "Flag" 2: the file exists, but is not meant to be used
    EXPECT_TRUE(LoadCalibrationData(5, 0, kSerial).empty());

    // Writes the key for ink kind 1, 010005. The key 000005 still carries flag 2 from the step
    // before, so a positive answer here can come only from the new key.
    Register(good, 1, 1);
    EXPECT_EQ(LoadCalibrationData(5, 1, kSerial), good);

    // Registering again puts the flag of 000005 back to 1, so the refusal comes from the contents
    // or the size and not from the flag.
    for (const Bytes* refused : {&bad, &huge}) {
        Register(*refused);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(LoadCalibrationData(5, 0, kSerial).empty());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ignored"), std::string::npos);
    }

    // A driver name that is no plain key name finds nothing either.
    Register(good);
    // The file and its key are in order again; just the driver name changes. It is read at the
    // time of the load, so the new value counts at once.
    SetString(kHostPrinterKey, "DriverName", "Lumo\\Driver");
    EXPECT_TRUE(LoadCalibrationData(5, 0, kSerial).empty());
}

// The back end keeps the file of the last printer that reported its serial
// number and hands it, with its size, to the colour engine's set-up.
TEST_F(CalibrationTest, TheFileReachesTheColourEngineOfAJob)
{
    auto factory = MakeModuleFactory();
    auto locator = factory->MakeLocator();
    const std::string printer = (vbtest::SampleDir() / "printer").string() + "/";
    const std::string common = (vbtest::SampleDir() / "common").string() + "/";
    ASSERT_EQ(locator->SetRoots(printer.c_str(), dir_.path().c_str(), "Vozo000.bin", common.c_str()), 0);
    auto store = factory->MakeStore(*locator);
    ASSERT_EQ(store->Init(28 * 4, 0), 0);
    auto backEnd = factory->MakeBackEnd(*store, *locator);
    // The cast to a reference throws when the factory makes another type, which ends the test here
    // instead of going on with a wrong object.
    auto& base = dynamic_cast<CBackEnd&>(*backEnd);
    // The second byte equals the number of characters that follow, ten here. The serial number has
    // to be set before PrepareJob, since the calibration key is built from it.
    Bytes serialField = {31, 10};
    serialField.insert(serialField.end(), kSerial, kSerial + 10);
    base.SetSerialNumber(serialField);

    // The calibration key is looked up by the record's calibrationId, which need not equal the
    // media index, so the test takes the id from the record.
    MediaRecord media;
    ASSERT_TRUE(store->GetMediaRecord(store->GetParam(JobParam::MediaIndex), media));
    PageRecord page;
    page.resolutionX = page.resolutionY = 360;
    page.mediaWidth = 144;
    page.mediaHeight = 72;
    page.pixelWidth = 64;
    page.pixelHeight = 32;
    // 64 pixels of four 8-bit samples make 256 bytes; the width in pixels and the width in bytes
    // have to agree.
    page.byteWidth = 256;
    page.colorModel = 3;
    page.bitsPerColor = 8;
    store->UpdatePageRecord(page);

    struct NoSink final : ByteSink {
        int WriteData(const uint8_t*, uint32_t) override { return 0; }
    } sink;
    struct NoIo final : IoAccess {
        IoPort* Current() override { return nullptr; }
        bool Reset() override { return false; }
    } io;
    const StageContext context{*store, *backEnd, sink, io};
    auto stage = MakeHalftoneStage(context);
    auto& halftone = dynamic_cast<CBackEnd_Halftone&>(*stage);
    std::vector<uint8_t> grey(1 << 16);
    halftone.AllocWorkBuffers(page.pixelWidth, grey);

    const std::vector<ReadyCurve> curves = FourCurves();
    // Built from the same curves as the sound file, so the single changed byte is the whole
    // difference between the two cases.
    Bytes bad = WriteReadyLinearisation(curves);
    bad[35] = 0x7F;  // the first curve far outside the file
    struct Case {
        const char* what;
        Bytes file;
        int valid;
    };
    const Case cases[] = {{"sound file", WriteReadyLinearisation(curves), 1}, {"refused file", bad, 0}};
    // Both cases run on one stage, the sound file first. The second round therefore also shows
    // that PrepareJob reads the file anew and does not keep the curve set of the job before.
    for (const Case& c : cases) {
        WriteBytes(dir_ / "cal.bin", c.file);
        const std::string key = *CalibrationKeyPath(kDriver, kSerial, media.calibrationId, 0);
        SetDword(key, "Flag", 1);
        SetString(key, "CalFN", (dir_ / "cal.bin").string());

        testing::internal::CaptureStdout();
        ASSERT_EQ(halftone.PrepareJob(nullptr), 0) << c.what;
        const std::string console = testing::internal::GetCapturedStdout();
        // The message must appear exactly when the file is refused. The refusal does not fail the
        // job: PrepareJob answers 0 in both cases.
        EXPECT_EQ(console.find("ignored") != std::string::npos, c.valid == 0) << c.what << ": " << console;
        const ColorInterface* colour = halftone.colorInterfaces().first;
        ASSERT_NE(colour, nullptr);
        // The cast is not checked at run time; it relies on converter pointing at a
        // TableDescriptor.
        const auto* descriptor = static_cast<const TableDescriptor*>(colour->converter);
        EXPECT_EQ(descriptor->curveSetValid, c.valid) << c.what;
        // The curve set is read only when it is marked valid. Level 100 of curve k is 100 x 16 +
        // k, so the four curves hold 1600 to 1603.
        if (c.valid == 1) {
            ASSERT_EQ(descriptor->curveSet->count, 4);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(descriptor->curveSet->keys[k], k);
                EXPECT_EQ(descriptor->curveSet->curves[k][100], 1600 + k);
            }
        }
        // Closes the job within the round, so that every PrepareJob has its EndJob before the next
        // one starts.
        EXPECT_EQ(halftone.EndJob(nullptr), 0);
    }
    // Released in the reverse of the order in which they were made: back end, store, locator.
    backEnd->FreeStatusRecords();
    store->Release();
    locator->ClearRoots();
}

// Adds to the registry set-up of CalibrationTest a tree of folders and keys in which things to be
// cleared lie beside things that must stay, so both a missed and an excessive deletion show.
class AfterUpdateTest : public CalibrationTest {
protected:
    void SetUp() override
    {
        // Must run first: the keys written below need the test's own registry file.
        CalibrationTest::SetUp();
        folders_ = {(dir_ / "host").string(), (dir_ / "printer").string() + "/", (dir_ / "common").string() + "/"};
        WriteText(dir_ / "host" / "SpoolDir" / "page.prn", "x");
        WriteText(dir_ / "host" / "SpoolDir" / "sub" / "inner.prn", "x");
        WriteText(dir_ / "host" / "PreviewDir" / "1" / "5" / "0001.RAW", "x");
        WriteText(dir_ / "host" / "PreviewDir" / "2" / "keep.RAW", "x");
        WriteText(dir_ / "printer" / "cROMs" / "OptionInfo_", "x");
        WriteText(dir_ / "printer" / "cROMs" / "OptionInfoMat_", "x");
        WriteText(dir_ / "printer" / "cROMs" / "OptionInfo", "x");
        for (const char* table :
             {"STR06001.bin", "STR06003.bin", "STR06011.bin", "STR06501.bin", "STR06503.bin", "STR06002.bin"})
            WriteText(dir_ / "common" / "STR" / table, "x");
        // A link inside the spool folder points at a file that must stay.
        WriteText(dir_ / "outside" / "precious.txt", "keep");
        fs::create_directory_symlink(dir_ / "outside", dir_ / "host" / "SpoolDir" / "link");
        // The value sits in a subkey, so removing the setting key has to take its children along.
        SetDword(std::string(kHostKey) + "\\" + kDriver + "_Setting\\Sub", "Value", 1);
        SetDword(std::string(kJobTableKey) + "\\Job1", "Value", 1);
        SetDword(kColorManagerKey, "MediaCombo", 3);
        SetDword(std::string(kHostKey) + "\\Other", "Value", 1);
    }
    HousekeepingFolders folders_;
};

TEST_F(AfterUpdateTest, TheFirstStartClearsAndMarks)
{
    EXPECT_EQ(InitializeAfterUpdate(folders_), 0);
    // The folder itself must remain: is_empty throws when the path does not exist.
    EXPECT_TRUE(fs::is_empty(dir_ / "host" / "SpoolDir"));
    EXPECT_TRUE(fs::is_empty(dir_ / "host" / "PreviewDir" / "1"));
    EXPECT_TRUE(fs::exists(dir_ / "host" / "PreviewDir" / "2" / "keep.RAW"));
    EXPECT_EQ(fs::exists(dir_ / "outside" / "precious.txt"), true);
    EXPECT_FALSE(fs::exists(dir_ / "printer" / "cROMs" / "OptionInfo_"));
    EXPECT_FALSE(fs::exists(dir_ / "printer" / "cROMs" / "OptionInfoMat_"));
    EXPECT_TRUE(fs::exists(dir_ / "printer" / "cROMs" / "OptionInfo"));
    // Five of the six tables go. The count shows that one file is left, and the next line shows
    // which.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "common" / "STR"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(dir_ / "common" / "STR" / "STR06002.bin"));

    EXPECT_FALSE(KeyExists(std::string(kHostKey) + "\\" + kDriver + "_Setting"));
    EXPECT_FALSE(KeyExists(kJobTableKey));
    EXPECT_TRUE(KeyExists(std::string(kHostKey) + "\\Other"));
    // The value is set to 0, not deleted, while MediaProfCombo, which was absent, is not created.
    EXPECT_EQ(Dword(kColorManagerKey, "MediaCombo"), 0u);
    EXPECT_EQ(Dword(kColorManagerKey, "MediaProfCombo"), std::nullopt);  // absent stays absent
    // This is the mark that makes the next start leave everything alone, as the second half of the
    // test shows.
    EXPECT_EQ(Dword(kUpdateKey, "Updatelog"), 1u);

    // A second start does nothing.
    WriteText(dir_ / "host" / "SpoolDir" / "page.prn", "x");
    WriteText(dir_ / "printer" / "cROMs" / "OptionInfo_", "x");
    SetDword(std::string(kJobTableKey) + "\\Job2", "Value", 1);
    SetDword(kColorManagerKey, "MediaCombo", 4);
    EXPECT_EQ(InitializeAfterUpdate(folders_), 0);
    EXPECT_TRUE(fs::exists(dir_ / "host" / "SpoolDir" / "page.prn"));
    EXPECT_TRUE(fs::exists(dir_ / "printer" / "cROMs" / "OptionInfo_"));
    EXPECT_TRUE(KeyExists(std::string(kJobTableKey) + "\\Job2"));
    EXPECT_EQ(Dword(kColorManagerKey, "MediaCombo"), 4u);
}

TEST_F(AfterUpdateTest, LinksEmptyAndRootFoldersAndOddDriverNames)
{
    // The spool folder itself a link: what it points at stays.
    fs::remove_all(dir_ / "host" / "SpoolDir");
    // The folder had to go first, because a link cannot be created over an existing path.
    // remove_all deletes the inner link without following it, so the outside file is still there
    // for the check.
    fs::create_directory_symlink(dir_ / "outside", dir_ / "host" / "SpoolDir");
    // A driver name that would reach another key deletes nothing.
    SetString(kHostPrinterKey, "DriverName", "Other\\");
    SetDword(std::string(kHostKey) + "\\Other\\_Setting", "Value", 1);
    EXPECT_EQ(InitializeAfterUpdate(folders_), 0);
    EXPECT_TRUE(fs::exists(dir_ / "outside" / "precious.txt"));
    EXPECT_TRUE(KeyExists(std::string(kHostKey) + "\\Other\\_Setting"));
    EXPECT_FALSE(KeyExists(kJobTableKey));

    // An empty or root host folder is never emptied; the rest still runs.
    for (const char* host : {"", "/", "\\"}) {
        // Takes the mark back, since the call would otherwise do nothing, and the job key below is
        // made again to show that the registry part ran.
        SetDword(kUpdateKey, "Updatelog", 0);
        SetDword(std::string(kJobTableKey) + "\\Job", "Value", 1);
        HousekeepingFolders folders = folders_;
        folders.host = host;
        folders.printer = "";
        folders.common = "/";
        EXPECT_EQ(InitializeAfterUpdate(folders), 0) << "'" << host << "'";
        EXPECT_FALSE(KeyExists(kJobTableKey));
        EXPECT_EQ(Dword(kUpdateKey, "Updatelog"), 1u);
    }
}

TEST_F(CalibrationTest, InkCombinationWithoutAChoice)
{
    // A static can be used in a lambda without capturing it. It is set to 0 again in the next line
    // because it keeps its value when the test runs repeatedly in one process.
    static int launched = 0;
    launched = 0;
    SetInkSettingLauncher([](const PrinterOptionInfo*) { ++launched; });
    auto table = std::make_unique<PrinterOptionInfo>();
    table->groups[0].optionCount = 1;
    EXPECT_EQ(InitPrinterOptionInfo(table.get()), 0);
    // With a single option there is nothing to choose, so 0 is written and the dialog stays
    // closed.
    EXPECT_EQ(Dword(kHostPrinterKey, "InkCombination"), 0u);
    EXPECT_EQ(launched, 0);

    // Two options to choose from: the dialog chooses and writes the value.
    RegKey key;
    ASSERT_EQ(OpenRegKey(kHostPrinterKey, &key), 0);
    ASSERT_EQ(SetRegDword(key, "InkCombination", 7), 0);
    table->groups[0].optionCount = 2;
    EXPECT_EQ(InitPrinterOptionInfo(table.get()), 0);
    EXPECT_EQ(launched, 1);
    // The 7 survives: with two options the function leaves the value to the dialog and writes none
    // itself.
    EXPECT_EQ(Dword(kHostPrinterKey, "InkCombination"), 7u);
    // Takes the test's lambda out again and shows that a missing launcher is no error: the call
    // answers 0 and the count stays at 1.
    SetInkSettingLauncher(nullptr);
    EXPECT_EQ(InitPrinterOptionInfo(table.get()), 0);
    EXPECT_EQ(launched, 1);
}

}  // namespace
