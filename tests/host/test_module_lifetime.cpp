// The module's start and end orders, the job brackets, status polls and
// control requests, driven through the exports with logging fakes.
#include "host/engine_table.h"
#include "host/module_state.h"
#include "module_fakes.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace {

using namespace fakes;

// The order carries the dependencies the other tests lean on: the locator comes first, the device
// strings are read before the control handler is made, and the io handler comes last. Strings
// 5000/3 and 5001/4 are the two that the failed description test takes away.
const std::vector<std::string> kStartOrder = {"make locator",
                                              "set roots P/ Vozo000.bin C/",
                                              "make store",
                                              "store init 112",
                                              "make back end",
                                              "alloc status records",
                                              "first-run housekeeping",
                                              "make halftone",
                                              "halftone work buffers 64",
                                              "make weave",
                                              "make colour adapter",
                                              "read string 5000 1",
                                              "read string 5000 3",
                                              "read string 5001 4",
                                              "make control handler",
                                              "make status parser",
                                              "make io handler"};

// This is not the start order reversed: the status parser goes before the io handler, and the
// weave before the halftone. Work buffers are freed before the halftone that holds them is
// deleted, and the store is released before its own deletion. The locator, made first, goes last.
const std::vector<std::string> kEndOrder = {"delete status parser",
                                            "delete io handler",
                                            "delete control handler",
                                            "delete colour adapter",
                                            "halftone free work buffers",
                                            "delete weave",
                                            "delete halftone",
                                            "free status records",
                                            "delete back end",
                                            "store release",
                                            "delete store",
                                            "clear roots",
                                            "delete locator"};

// The list is taken by value, so the expected-order constants stay whole; erase-remove drops every
// entry equal to the given one.
std::vector<std::string> Without(std::vector<std::string> list, const std::string& entry)
{
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    return list;
}

// The members are public because the lambdas in the case tables take a ModuleLifetimeTest&. Inside
// a derived test class, protected members cannot be reached through a reference to the base.
class ModuleLifetimeTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Ownership of the factory moves to the module; the raw pointer kept here stays usable
        // only until SetModuleFactory replaces it.
        auto made = std::make_unique<FakeFactory>(log);
        factory = made.get();
        SetModuleFactory(std::move(made));
        info.inPtr = printerRoot;
        info.inTempPtr = tempRoot;
        info.mXIOPath = ioPath;
        info.inCommonPtr = commonRoot;
        info.previewRoot = previewRoot;
        // Version 1 keeps previews off, and a target address other than 0 passes the start check.
        // Tests that need something else change these after SetUp.
        config.version = 1;
        config.targetAddress = 1;
    }
    void TearDown() override
    {
        // The end runs while the fixture's log still exists, because the fakes write their
        // deletions to it. Only then is the factory replaced.
        myPPAend();
        SetModuleFactory(nullptr);
    }

    int Start() { return myPPAstart(&info, &config); }

    // One band of the page the start described, with OutputPage set.
    int SendBand(int firstLine, int lineCount)
    {
        // The engine and the exchange are read from the configuration that the start filled in, so
        // this helper needs a start that got as far as setting config.exchange; a null exchange
        // would be dereferenced on the next line.
        Engine& e = config.description.engine;
        config.exchange->Set(VB_SLOT_OUTPUT_PAGE, 1);
        // The buffer is a member and is sized from the engine's row width: 2 lines of byteWidth
        // bytes each for the bands sent here. band.byteSize is taken from it, so the two agree.
        rows.assign(static_cast<std::size_t>(lineCount * e.byteWidth), 0x11);
        BandRecord band{};
        band.data = rows.data();
        band.byteSize = static_cast<int32_t>(rows.size());
        band.firstLine = firstLine;
        band.lineCount = lineCount;
        band.copies = 1;
        return RIP_RenderMain(&e, &band, nullptr, config.exchange);
    }

    Log log;
    FakeFactory* factory = nullptr;
    char printerRoot[3] = "P/";
    char tempRoot[3] = "T/";
    // The six characters and their terminator fill the array exactly. It is writable because one
    // case empties the path and the loop copies the same text back.
    char ioPath[7] = "lp:raw";
    char commonRoot[3] = "C/";
    char previewRoot[3] = "R\\";
    PpaStartInfo info{};
    PpaStartConfig config{};
    std::vector<uint8_t> rows;
};

TEST_F(ModuleLifetimeTest, StartMakesObjectsInOrderAndEndDeletesThemInOrder)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(log, kStartOrder);
    // The host gets one exchange through two pointers, so a slot set through either is seen
    // through both.
    EXPECT_EQ(config.exchange, config.description.exchange);
    EXPECT_EQ(Module().printer->ioPath(), "lp:raw");
    log.clear();
    EXPECT_EQ(myPPAend(), 0);
    EXPECT_EQ(log, kEndOrder);
    EXPECT_FALSE(Module().AnyObject());
}

TEST_F(ModuleLifetimeTest, FailedStartChecksAnswerOneAndEndDeletesWhatWasMade)
{
    struct Case {
        const char* name;
        void (*arrange)(ModuleLifetimeTest&);
        const char* message;
    };
    const Case cases[] = {
        {"empty transport path", [](ModuleLifetimeTest& t) { t.ioPath[0] = '\0'; }, "mXIOPath == NULL\n"},
        {"no target address", [](ModuleLifetimeTest& t) { t.config.targetAddress = 0; }, "Target address == NULL\n"},
        {"no io handler", [](ModuleLifetimeTest& t) { t.factory->failIoHandler = true; }, "new IOHandler = NULL\n"},
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once for each test, so the loop renews the fixture by hand for
        // each row. The path is copied back separately because SetUp only stores the pointer to
        // ioPath and does not refill it.
        TearDown();
        log.clear();
        std::strcpy(ioPath, "lp:raw");
        SetUp();
        // The change comes after SetUp, which would otherwise overwrite the target address and
        // replace the factory whose flag was set.
        c.arrange(*this);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Start(), 1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        // These failures come late: the status parser already exists and the io handler does not.
        // That is why the end below is expected to delete everything in kEndOrder except the io
        // handler.
        EXPECT_EQ(Count(log, "make status parser"), 1) << c.name;
        EXPECT_EQ(Count(log, "make io handler"), 0) << c.name;
        // Nothing of the job road runs on a start that failed.
        PpaJobInfo job{0, 0, 0};
        PrinterStatus status{};
        EXPECT_EQ(myPPAjobstart(&job), -1) << c.name;
        EXPECT_EQ(myPPAstatus(&status, 0, nullptr), -1) << c.name;
        EXPECT_EQ(SendBand(0, 2), -1) << c.name;
        // Counted again after the job calls, to show that none of them makes the missing handler
        // on demand.
        EXPECT_EQ(Count(log, "make io handler"), 0) << c.name;
        log.clear();
        EXPECT_EQ(myPPAend(), 0) << c.name;
        EXPECT_EQ(log, Without(kEndOrder, "delete io handler")) << c.name;
    }
}

TEST_F(ModuleLifetimeTest, FailedDeviceDescriptionStopsTheStartAndLaterExportsAnswerMinusOne)
{
    struct Case {
        int table;
        unsigned k;
        int answer;
    };
    // The two missing strings give different answers: 5000/3 ends the start with -1, and 5001/4
    // with -11002.
    for (const Case& c : {Case{5000, 3, -1}, Case{5001, 4, -11002}}) {
        TearDown();
        log.clear();
        SetUp();
        // The case is captured by value because the factory keeps the function after this
        // statement. The string has to be gone before the start reads it, so the hook is set ahead
        // of Start().
        factory->configureLocator = [c](FakeLocator& l) { l.strings.erase({c.table, c.k}); };
        EXPECT_EQ(Start(), c.answer);
        EXPECT_EQ(Count(log, "make control handler"), 0);
        EXPECT_EQ(Count(log, "make status parser"), 0);

        // The arguments are zeroed or null on purpose: the expected -1 has to come without a
        // usable engine, band or exchange.
        PpaJobInfo job{0, 1, 0};
        PrinterStatus status{};
        InkInfo ink{};
        Engine engine{};
        BandRecord band{};
        EXPECT_EQ(myPPAjobstart(&job), -1);
        EXPECT_EQ(myPPAstatus(&status, 0, &ink), -1);
        EXPECT_EQ(RIP_RenderMain(&engine, &band, nullptr, nullptr), -1);
        EXPECT_EQ(myPPAcontrol(0, nullptr, "file"), -1);
        EXPECT_EQ(myPPAjobend(nullptr), -1);
        log.clear();
        EXPECT_EQ(myPPAend(), 0);
        EXPECT_EQ(Count(log, "delete locator"), 1);
    }
}

// The host is C code: an exception inside a start must come back as an
// answer, with nothing of the failed start left to block the next one.
TEST_F(ModuleLifetimeTest, AnExceptionInsideTheStartIsAnAnswerNotAnAbort)
{
    struct Case {
        const char* name;
        void (*raise)();
        int answer;
    };
    // Running out of memory has an answer of its own, -11003; another exception becomes -1.
    const Case cases[] = {
        {"allocation", [] { throw std::bad_alloc(); }, -11003},
        {"other", [] { throw std::runtime_error("broken"); }, -1},
    };
    for (const Case& c : cases) {
        // Capturing by reference is enough here, because the hook is cleared further down while c
        // still exists.
        factory->configureStore = [&c](FakeStore&) { c.raise(); };
        EXPECT_EQ(Start(), c.answer) << c.name;
        // No end has been called at this point: the failed start itself deletes the locator. The
        // failed checks above differ, as they leave their objects for myPPAend.
        EXPECT_EQ(Count(log, "delete locator"), 1) << c.name;
        PpaJobInfo job{0, 1, 0};
        EXPECT_EQ(myPPAjobstart(&job), -1) << c.name;
        factory->configureStore = nullptr;
        log.clear();
        // Had anything been left over, this start would be refused with -1, as a second start is.
        EXPECT_EQ(Start(), 0) << c.name;
        myPPAend();
        log.clear();
    }
}

// The refusal comes before any object is made or deleted, which the empty log shows; the objects
// of the first start stay for TearDown to end.
TEST_F(ModuleLifetimeTest, SecondStartIsRefused)
{
    ASSERT_EQ(Start(), 0);
    log.clear();
    EXPECT_EQ(Start(), -1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ModuleLifetimeTest, JobBracketsSetTheCopiesModeAndQueryOnce)
{
    ASSERT_EQ(Start(), 0);
    log.clear();
    // The second field, 2, is the value that must arrive in the copies mode slot. slot3 begins at
    // -1, so a slot that was not read cannot pass.
    PpaJobInfo job{0, 2, 0};
    ASSERT_EQ(myPPAjobstart(&job), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"live query (no records)"}));
    int32_t slot3 = -1;
    config.exchange->Get(VB_SLOT_COPIES_MODE, &slot3);
    EXPECT_EQ(slot3, 2);
    EXPECT_EQ(Module().jobActive, 1);
    EXPECT_EQ(myPPAjobend(config.exchange), 0);
    EXPECT_EQ(Module().jobActive, 0);
    // The end of the job leaves state 1 and copies 1 in the back end's status, whatever the copies
    // mode of the job was.
    EXPECT_EQ(factory->backEnd->status.state, 1);
    EXPECT_EQ(factory->backEnd->status.copies, 1);
}

TEST_F(ModuleLifetimeTest, StatusPollsAnswerStoredRecordsOnlyDuringAJob)
{
    ASSERT_EQ(Start(), 0);
    PrinterStatus status{};
    InkInfo ink{};
    log.clear();
    // With no job open the poll goes to the printer, and the 77 comes back from the fake. Once a
    // job is open the same call reads the stored records instead.
    ASSERT_EQ(myPPAstatus(&status, 0, &ink), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"live query"}));
    EXPECT_EQ(status.printerStatus, 77);

    PpaJobInfo job{0, 0, 0};
    ASSERT_EQ(myPPAjobstart(&job), 0);
    log.clear();
    // Null record pointers are accepted during a job. The 9 is the cancel value, which the poll
    // places in the store and the band call then returns as its answer.
    ASSERT_EQ(myPPAstatus(nullptr, 9, nullptr), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"stored status"}));
    EXPECT_EQ(factory->store->cancel, 9);
    // The stored cancel value stops the band road.
    EXPECT_EQ(SendBand(0, 2), 9);
}

// The job is left open deliberately. One band opens the page, so the end has to abort the job
// while the parser, the handlers and the halftone still exist; the positions in the log prove that
// order.
TEST_F(ModuleLifetimeTest, EndDuringAnOpenPrinterJobEndsItFirst)
{
    ASSERT_EQ(Start(), 0);
    PpaJobInfo job{0, 0, 0};
    ASSERT_EQ(myPPAjobstart(&job), 0);
    ASSERT_EQ(SendBand(0, 2), 0);
    ASSERT_EQ(Module().printer->state(), PrintState::kPageOpen);
    log.clear();
    ASSERT_EQ(myPPAend(), 0);
    const auto abort = std::find(log.begin(), log.end(), "cmd job abort");
    const auto firstDelete = std::find(log.begin(), log.end(), "delete status parser");
    ASSERT_NE(abort, log.end());
    EXPECT_LT(abort, firstDelete);
    EXPECT_EQ(Count(log, "halftone end"), 1);
}

TEST_F(ModuleLifetimeTest, PreviewNeedsAConfigurationAboveOne)
{
    struct Case {
        uint32_t version;
        int32_t previewNumber;
        int16_t expectedNumber;
        const char* folder;  // null: no preview writer
    };
    // The number is kept in 16 bits, but the folder uses all of it: 65537 is 65536 + 1, so the
    // stored number is 1 and the folder ends in 65537. 65536 is cut to 0, which means no preview.
    // Versions 0 and 1 ignore the number.
    const Case cases[] = {
        {1, 5, 0, nullptr},
        {0, 5, 0, nullptr},
        {2, 65537, 1, "preview folder R\\1\\65537"},
        {2, 3, 3, "preview folder R\\1\\3"},
        {2, 65536, 0, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        log.clear();
        SetUp();
        // The module state is not part of the fixture and survives the renewal, so the number is
        // cleared here to keep one row from deciding the next.
        Module().previewNumber = 0;
        config.version = c.version;
        ASSERT_EQ(Start(), 0);
        PpaJobInfo job{0, 0, c.previewNumber};
        ASSERT_EQ(myPPAjobstart(&job), 0);
        EXPECT_EQ(Module().previewNumber, c.expectedNumber) << c.version << "/" << c.previewNumber;
        const auto folders = Matching(log, "preview folder");
        if (c.folder == nullptr) {
            EXPECT_TRUE(folders.empty()) << c.version << "/" << c.previewNumber;
        } else {
            // An assertion rather than an expectation, because folders[0] must not be read from an
            // empty list.
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0], c.folder);
            // Preview bands go to the writer, not to the printer.
            log.clear();
            ASSERT_EQ(SendBand(0, 2), 0);
            EXPECT_EQ(Count(log, "preview " + std::to_string(c.expectedNumber) + " page 1"), 1);
            EXPECT_EQ(Count(log, "halftone prepare"), 0);
            myPPAjobend(config.exchange);
            EXPECT_EQ(Count(log, "delete preview writer"), 1);
        }
    }
}

// The third field of the second job is 0, which has to clear the 4 of the preview job. A number
// left over would send the band to a preview writer, and the halftone would not be prepared.
TEST_F(ModuleLifetimeTest, PrintJobAfterAPreviewJob)
{
    config.version = 2;
    ASSERT_EQ(Start(), 0);
    PpaJobInfo preview{0, 0, 4};
    ASSERT_EQ(myPPAjobstart(&preview), 0);
    ASSERT_EQ(myPPAjobend(config.exchange), 0);
    PpaJobInfo print{0, 0, 0};
    ASSERT_EQ(myPPAjobstart(&print), 0);
    EXPECT_EQ(Module().previewNumber, 0);
    log.clear();
    ASSERT_EQ(SendBand(0, 2), 0);
    EXPECT_EQ(Count(log, "halftone prepare"), 1);
}

TEST_F(ModuleLifetimeTest, ControlRequests)
{
    ASSERT_EQ(Start(), 0);
    log.clear();
    // The pointer argument carries a plain integer here. Types 7 and -3 hand it back as the
    // answer, while types 1 and 2 answer 0, even for the 9 sent after the loop.
    const std::pair<int, intptr_t> cases[] = {{7, 77}, {-3, 5}, {1, 0}, {2, 0}};
    for (const auto& [type, data] : cases) {
        const int expected = type == 1 || type == 2 ? 0 : static_cast<int>(data);
        EXPECT_EQ(myPPAcontrol(type, reinterpret_cast<const char*>(data), nullptr), expected) << type;
    }
    EXPECT_EQ(myPPAcontrol(1, reinterpret_cast<const char*>(intptr_t{9}), nullptr), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(ModuleLifetimeTest, SendFileWritesBlocksOfFourKilobytes)
{
    struct Case {
        std::size_t bytes;
        int32_t cancel;
        int writes;
    };
    // Writes are counted in blocks of 4096 bytes: 8192 gives 2, 5000 gives 4096 + 904 and so also
    // 2, and 100 gives one short block. An empty file writes nothing, and neither does a cancelled
    // one, yet both still open and close the device once.
    const Case cases[] = {{0, 0, 0}, {8192, 0, 2}, {5000, 0, 2}, {100, 0, 1}, {8192, 1, 0}};
    ASSERT_EQ(Start(), 0);
    vbtest::TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir / ("f" + std::to_string(c.bytes));
        std::vector<char> content(c.bytes);
        for (std::size_t i = 0; i < c.bytes; ++i) content[i] = static_cast<char>(i * 7);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the module opens the file.
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(c.bytes));
        factory->store->cancel = c.cancel;
        factory->io->written.clear();
        factory->io->writes = 0;
        log.clear();
        EXPECT_EQ(myPPAcontrol(0, nullptr, path.c_str()), 0) << c.bytes;
        EXPECT_EQ(factory->io->writes, c.writes) << c.bytes;
        EXPECT_EQ(Count(log, "io open 0"), 1) << c.bytes;
        EXPECT_EQ(Count(log, "io close 0"), 1) << c.bytes;
        if (c.cancel == 0) {
            EXPECT_EQ(factory->io->written, std::vector<uint8_t>(content.begin(), content.end())) << c.bytes;
        }
    }
    EXPECT_EQ(myPPAcontrol(0, nullptr, (dir / "missing").c_str()), -10006);
    EXPECT_EQ(myPPAcontrol(0, nullptr, nullptr), -10006);
}

// The file is opened through the locator's file operations: a path in the
// system's form (with `\`) is mapped, and a folder does not open.
TEST_F(ModuleLifetimeTest, SendFileOpensThroughTheLocator)
{
    ASSERT_EQ(Start(), 0);
    vbtest::TempDir dir;
    std::filesystem::create_directories(dir / "jobs");
    const std::vector<char> content{'r', 'a', 'w', 0x1B, '@'};
    std::ofstream(dir / "jobs" / "one.prn", std::ios::binary).write(content.data(), 5);
    factory->store->cancel = 0;
    factory->io->written.clear();
    // The separators are mixed: the folder part uses / and the last one is \, so the file opens
    // only if the path is mapped.
    const std::string mapped = dir.path().string() + "/jobs\\one.prn";
    EXPECT_EQ(myPPAcontrol(0, nullptr, mapped.c_str()), 0);
    EXPECT_EQ(factory->io->written, std::vector<uint8_t>(content.begin(), content.end()));
    log.clear();
    EXPECT_EQ(myPPAcontrol(0, nullptr, (dir / "jobs").c_str()), -10006);
    // The device must stay closed when the file does not open; the file therefore has to be opened
    // first.
    EXPECT_EQ(Count(log, "io open 0"), 0);
}

// The module's own factory over the generated sample printer: the Engine
// the host receives is the sample's engine table.
TEST(ModuleWithSampleData, StartDescribesTheSamplePrinter)
{
    vbtest::TempDir dir;
    // Set before the start so that the registry file lies in the temporary folder, and unset at
    // the end so that later tests do not inherit it.
    setenv("VB_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    SetModuleFactory(nullptr);
    // The paths are named strings because info holds bare pointers into them; temporaries would be
    // gone before the start reads them.
    std::string printer = (vbtest::SampleDir() / "printer").string() + "/";
    std::string common = (vbtest::SampleDir() / "common").string() + "/";
    std::string temp = dir.path().string() + "/";
    std::string io = (dir / "out.prn").string();
    PpaStartInfo info{printer.data(), temp.data(), io.data(), common.data(), nullptr};
    PpaStartConfig config{};
    config.version = 1;
    config.targetAddress = 1;
    const int answer = myPPAstart(&info, &config);

    std::ifstream in(vbtest::SampleDir() / "printer" / "cROMs" / "cROMs", std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto table = vbhost::ReadEngineTable(bytes);
    ASSERT_EQ(answer, 0);
    ASSERT_TRUE(table.has_value());
    const Engine& e = config.description.engine;
    EXPECT_NE(std::string(config.description.modelName), "");
    EXPECT_EQ(e.pixelWidth, table->pixelWidth);
    EXPECT_EQ(e.pixelHeight, table->pixelHeight);
    EXPECT_EQ(e.colorModel, table->colorModel);
    EXPECT_FLOAT_EQ(e.resolutionX, static_cast<float>(table->resolutionX));
    if (table->bitsPerColor == 8 && table->colorModel == 3) {
        // The width is rounded up to 8 pixels, then takes 4 bytes a pixel: 5860 pixels become 5864
        // and 23456 bytes.
        EXPECT_EQ(e.byteWidth, (table->pixelWidth + 7) / 8 * 8 * 4);
    }
    EXPECT_EQ(config.exchange->version, 2);
    EXPECT_EQ(myPPAend(), 0);
    unsetenv("VB_REGISTRY_FILE");
}

}  // namespace
