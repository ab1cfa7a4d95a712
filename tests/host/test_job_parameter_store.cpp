// The job-parameter store over small model tables written by the project's
// writers, and over the generated sample printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/data_file_locator.h"
#include "host/engine_table.h"
#include "host/job_parameter_store.h"
#include "host/media_info.h"
#include "host/option_info.h"
#include "host/paper_size_table.h"
#include "host/ppd_option_table.h"
#include "host/quoted_string_table.h"
#include "support/test_paths.h"

using vbhost::MediaRecord;
using vbhost::OptionRecord;

namespace {

// Truncation lets a second SetUp, or a test that spoils a table, replace an existing file
// completely, and the parent folder is made first because opening an ofstream does not create
// folders. The stream closes on return, so the bytes are on disk before the store reads them.
void WriteBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Only text.size() bytes are written, so the file gets no terminating zero and the PPD reader has
// to go by the file's length.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Only the code, the group and the flags matter to these tests; the other fields keep whatever
// MediaRecord gives them by default.
MediaRecord Media(int16_t code, int16_t group, uint8_t flags)
{
    MediaRecord r;
    r.mediaCode = code;
    r.mediaGroup = group;
    r.profileFlags = flags;
    return r;
}

// A printer folder with the tables the store needs, written by the writers.
class JobParameterStoreTest : public ::testing::Test {
public:
    // Besides the run before each test, the refusal test calls this once per case to put back the
    // tables that the previous case spoiled. It therefore has to rewrite every table that a case
    // removes or alters.
    void SetUp() override
    {
        printer_ = dir_.path() / "printer";
        common_ = dir_.path() / "common";
        std::filesystem::create_directories(common_);
        vbhost::EngineTable engine;
        engine.resolutionX = 720;
        engine.resolutionY = 720;
        engine.mediaWidth = 595;
        engine.mediaHeight = 842;
        engine.weavePlanes = 4;
        WriteBytes(At("cROMs/cROMs"), vbhost::WriteEngineTable(engine));
        // Code 101 appears three times, in groups 0, 1 and 0, so a search has to look at the group
        // and at its starting record as well as the code. Bit 0 of the flags marks a medium for
        // ink kind 0 and bit 1 for ink kind 1, so flags 3 counts for both.
        WriteMedia({Media(101, 0, 1), Media(201, 0, 3), Media(301, 0, 2), Media(101, 1, 1), Media(101, 0, 1)});
        WriteBytes(At("cROMs/OptionInfo"), vbhost::WriteOptionInfo(std::vector<OptionRecord>{
                                               {-5, 1, 2, 3, 4, 5, 6, 7}, {10, 11, 12, 13, 14, 15, 16, 17}}));
        // The first byte differs from that of the base file, -20 against -5, so a reader's answer
        // shows which file it opened.
        WriteBytes(At("cROMs/OptionInfoMat"),
                   vbhost::WriteOptionInfo(std::vector<OptionRecord>{{-20, 21, 22, 23, 24, 25, 26, 27}}));
        PpdDocument doc;
        PpdGroupText sizes;
        sizes.keyword = "*PageSize";
        sizes.translation = "Paper Size";
        sizes.options = {{"A4", "A4 (210 x 297 mm)", "a4"}, {"A3", "A3", "a3"}};
        // This group's keyword begins with "*PageSize" and it is stored first, so a lookup that
        // compared only the beginning of the keyword would stop here and answer "Not a size".
        PpdGroupText slot;
        slot.keyword = "*PageSizeGuide";
        slot.options = {{"x", "Not a size", "x"}};
        doc.groups = {slot, sizes};
        WriteText(At("cROMs/PPDFile"), WritePpdText(doc));
        // Media names: string 5 is the name of record 4.
        std::filesystem::create_directories(At("STR"));
        WriteQuotedStringTableFile(At("STR/STR04000.bin"),
                                   std::vector<std::string>{"P101", "M201", "G301", "P101", "Q101"});
        SetRoots();
    }

    // The roots are set through a temporary CDataFileLocator and still serve later ones, so they
    // outlive any locator object and have to be cleared before the next test. Release does the
    // same for the tables that the store instances share.
    void TearDown() override
    {
        store_->Release();
        ClearHiddenKeywords();
        CDataFileLocator().ClearRoots();
    }

    // Both folders are passed with a closing slash. Paths that the tests write go through At()
    // instead, which joins them itself.
    void SetRoots()
    {
        const std::string p = printer_.string() + "/";
        const std::string c = common_.string() + "/";
        CDataFileLocator().SetRoots(p.c_str(), "/tmp/", "Vozo000.bin", c.c_str());
    }

    std::filesystem::path At(const std::string& relative) const { return printer_ / relative; }

    void WriteMedia(const std::vector<MediaRecord>& records)
    {
        WriteBytes(At("cROMs/MediaInfo"), vbhost::WriteMediaInfo(records));
    }

    // Answers 0 when all tables load and kStoreMissingData when one is absent or refused.
    int Init() { return store_->Init(kJobParamBankBytes, 0); }

    vbtest::TempDir dir_;
    std::filesystem::path printer_;
    std::filesystem::path common_;
    std::unique_ptr<CPrinterInfo> store_ = std::make_unique<CPrinterInfo>();
};

}  // namespace

// The second instance never calls Init. It sees the planes, the media and the job parameters only
// because these are shared, while the cancel flag at the end is not.
TEST_F(JobParameterStoreTest, InitLoadsTheTablesAndSharesThemAcrossInstances)
{
    ASSERT_EQ(Init(), 0);
    auto other = std::make_unique<CPrinterInfo>();
    EXPECT_EQ(other->GetPlaneCount(), 4);
    EXPECT_EQ(other->GetMediaCount(), 5);
    uint8_t engine[108] = {};
    other->GetEngineTable(engine);
    // The engine table is copied out as raw bytes with the low byte first: 720 is 0x02D0, so the
    // bytes are 0xD0 and 0x02, and 208 + 512 gives 720 again.
    EXPECT_EQ(engine[0] | (engine[1] << 8), 720);
    // SetParam takes the value first, then the index and the bank, while GetParam takes the index
    // and the bank. All are integers, so swapped arguments would compile without complaint.
    store_->SetParam(42, JobParam::ModeIndex, 0);
    EXPECT_EQ(other->GetParam(JobParam::ModeIndex, 0), 42);
    EXPECT_EQ(other->GetParam(JobParam::ModeIndex, 1), 0);
    other->SetParam(7, 3, 5);  // any non-zero bank is bank 1
    EXPECT_EQ(store_->GetParam(3, 1), 7);
    // Indices outside the bank neither read nor write memory.
    store_->SetParam(9, 28, 0);
    // A bank holds indices 0 to 27, so 28 is the first one past its end. Reads outside the range
    // answer 0, which cannot be told from a stored 0.
    store_->SetParam(9, -1, 0);
    EXPECT_EQ(store_->GetParam(28, 0), 0);
    EXPECT_EQ(store_->GetParam(-1, 0), 0);
    // The cancel flag belongs to the instance.
    store_->SetCancel(1);
    EXPECT_EQ(store_->IsCancelled(), 1);
    EXPECT_EQ(other->IsCancelled(), 0);
}

// Each case starts from a complete printer folder and spoils one table, so the refusal can be put
// down to that table. The end of the test checks the largest media count that is still accepted.
TEST_F(JobParameterStoreTest, InitRefusesMissingAndMalformedTables)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the fixture
        // comes in as an argument, which is also why its members are public.
        void (*spoil)(JobParameterStoreTest&);
    };
    const Case cases[] = {
        {"no media table", [](JobParameterStoreTest& f) { std::filesystem::remove(f.At("cROMs/MediaInfo")); }},
        {"media table without its count",
         [](JobParameterStoreTest& f) { WriteBytes(f.At("cROMs/MediaInfo"), std::vector<uint8_t>{3}); }},
        {"513 media", [](JobParameterStoreTest& f) { f.WriteMedia(std::vector<MediaRecord>(513, Media(101, 0, 1))); }},
        {"no option file", [](JobParameterStoreTest& f) { std::filesystem::remove(f.At("cROMs/OptionInfo")); }},
        {"no engine table", [](JobParameterStoreTest& f) { std::filesystem::remove(f.At("cROMs/cROMs")); }},
        {"short engine table",
         [](JobParameterStoreTest& f) { WriteBytes(f.At("cROMs/cROMs"), std::vector<uint8_t>(107, 0)); }},
        {"no PPD", [](JobParameterStoreTest& f) { std::filesystem::remove(f.At("cROMs/PPDFile")); }},
        // Every fourth byte of the first 64 set to ff ff ff 7f: widths and
        // resolutions no printer has, which once sized gigabyte rows.
        {"absurd engine table",
         [](JobParameterStoreTest& f) {
             // Starting from plausible values keeps the length of the table right, so the refusal
             // has to come from the contents and not from the size check that the 107-byte case
             // exercises.
             vbhost::EngineTable t;
             t.resolutionX = t.resolutionY = 720;
             t.mediaWidth = 595;
             t.mediaHeight = 842;
             auto bytes = vbhost::WriteEngineTable(t);
             // Sixteen groups of four bytes are overwritten. Read as a little-endian 32-bit
             // integer, each is 0x7fffffff, the largest positive value, so products of such fields
             // would overflow.
             for (std::size_t i = 0; i < 64; i += 4) {
                 bytes[i] = 0xff;
                 bytes[i + 1] = 0xff;
                 bytes[i + 2] = 0xff;
                 bytes[i + 3] = 0x7f;
             }
             WriteBytes(f.At("cROMs/cROMs"), bytes);
         }},
        {"engine table at 5760 dpi",
         [](JobParameterStoreTest& f) {
             // Page size and vertical resolution are those of the fixture; the horizontal
             // resolution is eight times as high, 8 x 720 = 5760, and is refused with the same
             // answer as a missing file.
             vbhost::EngineTable t;
             t.resolutionX = 5760;
             t.resolutionY = 720;
             t.mediaWidth = 595;
             t.mediaHeight = 842;
             WriteBytes(f.At("cROMs/cROMs"), vbhost::WriteEngineTable(t));
         }},
    };
    for (const auto& c : cases) {
        // The framework has already run SetUp once, but each case needs whole tables again, as the
        // one before may have deleted a file.
        SetUp();
        c.spoil(*this);
        EXPECT_EQ(Init(), kStoreMissingData) << c.name;
        // Release also follows a refused Init, so nothing that was loaded before the refusal
        // carries over into the next case.
        store_->Release();
    }
    SetUp();
    // 512 records are the most Init accepts, one fewer than the refused case. All of them carry
    // the flag of ink kind 0, so the last record, 511, has the one-based profile index 512.
    WriteMedia(std::vector<MediaRecord>(512, Media(101, 0, 1)));
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(store_->GetMediaCount(), 512);
    EXPECT_EQ(store_->GetMediaProfileIndex(511), 512);
}

TEST_F(JobParameterStoreTest, MediaCountIsWhatTheFileHolds)
{
    auto bytes = vbhost::WriteMediaInfo(std::vector<MediaRecord>{Media(101, 0, 1), Media(201, 0, 1)});
    // Only the stored count is changed. The two records that follow are the limit, so the store
    // answers 2 and treats index 2 as out of range.
    bytes[0] = 9;  // claims nine records
    WriteBytes(At("cROMs/MediaInfo"), bytes);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(store_->GetMediaCount(), 2);
    uint8_t record[26];
    // The fill value makes an unwanted copy visible: after the call with index 2 the buffer must
    // still hold 0xEE. The later call with -1 is checked the same way, against the 201 left by the
    // good read.
    std::memset(record, 0xEE, sizeof record);
    store_->GetMediaRecord(2, record);
    EXPECT_EQ(record[0], 0xEE);  // nothing copied
    store_->GetMediaRecord(1, record);
    EXPECT_EQ(record[0] | (record[1] << 8), 201);
    store_->GetMediaRecord(-1, record);
    EXPECT_EQ(record[0] | (record[1] << 8), 201);
    // No media name matches "B201" and the search from record 0 finds it.
    EXPECT_EQ(store_->SetMediaType("B201"), 1);
    EXPECT_EQ(store_->GetParam(JobParam::MediaIndex, 0), 1);
    // Neither of the two records has code 301, so the search runs off the end and answers 0.
    EXPECT_EQ(store_->SetMediaType("B301"), 0);
}

// A media name that is string n of the name table starts the search at record n - 1, and any other
// name starts at record 0. From there the first record with both the code after the letter and the
// current media group wins.
TEST_F(JobParameterStoreTest, SetMediaTypeSearchesFromTheNamePosition)
{
    ASSERT_EQ(Init(), 0);
    struct Case {
        const char* name;
        int group;
        int16_t answer;
        int mediaIndex;  // after the call, starting from 99
    };
    // With "P101" in group 1 the search starts at record 0, passes it because its group is 0, and
    // stops at record 3. "P101" is also string 4, but group 0 gives record 0, so the first
    // matching string sets the start.
    const Case cases[] = {
        {"P101", 0, 1, 0},                       // string 1: from record 0
        {"P101", 1, 1, 3},                       // the roll group
        {"X201", 0, 1, 1},                       // not a media name: from record 0, by code
        {"G301", 0, 1, 2},  {"Q101", 0, 1, 4},   // string 5: from record 4, so records 0 and 3 are passed
        {"Q101", 1, 0, 99},                      // record 3 lies before record 4
        {"p101", 0, 0, 99},                      // lower-case first letter
        {"1101", 0, 0, 99}, {"P999", 0, 0, 99},  // no record with the code
        {"P10", 0, 0, 99},                       // too short to hold a code
        {"P", 0, 0, 99},    {"", 0, 0, 99},
    };
    for (const auto& c : cases) {
        // 99 is no record of the table, so finding it afterwards proves that a refused name leaves
        // the media index alone. It is set anew for each case because a successful one overwrites
        // it.
        store_->SetParam(99, JobParam::MediaIndex, 0);
        store_->SetParam(c.group, JobParam::MediaGroup, 0);
        EXPECT_EQ(store_->SetMediaType(c.name), c.answer) << c.name << " group " << c.group;
        EXPECT_EQ(store_->GetParam(JobParam::MediaIndex, 0), c.mediaIndex) << c.name << " group " << c.group;
    }
    EXPECT_EQ(store_->SetMediaType(nullptr), 0);
}

// The answer is the one-based place of record n among the records whose flags include the current
// ink kind, or 0 when record n lacks that flag. Record 3 gives 3 for kind 0, since records 0 and 1
// come before it and record 2 is skipped.
TEST_F(JobParameterStoreTest, MediaProfileIndicesCountTheMediaWithTheFlag)
{
    ASSERT_EQ(Init(), 0);
    // Flags 1, 3, 2, 1, 1: kind 0 counts records 0, 1, 3, 4; kind 1 records 1, 2.
    const int16_t kind0[] = {1, 2, 0, 3, 4};
    const int16_t kind1[] = {0, 1, 2, 0, 0};
    for (int n = 0; n < 5; ++n) {
        // The index depends on the ink kind stored at the time of the call, so the parameter is
        // switched before each of the two queries.
        store_->SetParam(0, JobParam::InkKind, 0);
        EXPECT_EQ(store_->GetMediaProfileIndex(n), kind0[n]) << n;
        store_->SetParam(1, JobParam::InkKind, 0);
        EXPECT_EQ(store_->GetMediaProfileIndex(n), kind1[n]) << n;
    }
    // Indices outside the table answer 0, the same as a medium without a profile, so callers must
    // test for 0 before they subtract one.
    EXPECT_EQ(store_->GetMediaProfileIndex(5), 0);
    EXPECT_EQ(store_->GetMediaProfileIndex(-1), 0);
    EXPECT_EQ(store_->GetMediaProfileIndex(100000), 0);
}

TEST_F(JobParameterStoreTest, ColorSignaturePacksTheProfileIds)
{
    ASSERT_EQ(Init(), 0);
    store_->SetParam(3, JobParam::CmykProfileId, 0);
    store_->SetParam(5, JobParam::RgbProfileId, 0);
    store_->SetParam(1, JobParam::MediaIndex, 0);  // kind-0 profile index 2
    // Selector 0 packs the CMYK id into the low byte, the RGB id into the next and the profile
    // index above them: 3 + 1280 + 131072 = 132355. Selectors 1 to 3 answer one part each, and 17
    // comes back unchanged.
    EXPECT_EQ(store_->GetColorSignature(0), 3 + 5 * 256 + 2 * 65536);
    EXPECT_EQ(store_->GetColorSignature(1), 3);
    EXPECT_EQ(store_->GetColorSignature(2), 5);
    EXPECT_EQ(store_->GetColorSignature(3), 2);
    EXPECT_EQ(store_->GetColorSignature(17), 17);
}

// The two readers differ in their source: GetOptionRecord prefers the copy whose name ends in an
// underscore, while GetOptionByte keeps to the base file even when that copy exists.
TEST_F(JobParameterStoreTest, OptionReadersAndTheUserCopy)
{
    ASSERT_EQ(Init(), 0);
    // The copy is written after Init and is still found, so the option files are looked up at the
    // time of each call.
    WriteBytes(At("cROMs/OptionInfo_"), vbhost::WriteOptionInfo(std::vector<OptionRecord>{{1, 1, 1, 1, 1, 1, 1, 1}}));
    uint8_t record[8] = {};
    EXPECT_EQ(store_->GetOptionRecord(0, record), 0);
    EXPECT_EQ(record[0], 1);  // the user copy
    int16_t value = 0;
    EXPECT_EQ(store_->GetOptionByte(0, 0, &value), 0);
    EXPECT_EQ(value, -5);  // the base file, sign-extended
    EXPECT_EQ(store_->GetOptionByte(1, 7, &value), 0);
    EXPECT_EQ(value, 17);
    struct Case {
        int record;
        int byteIndex;
        int16_t answer;
    };
    // Byte 8 is the first past an eight-byte record, and record 2 the first past the two in the
    // base file. These answer -1 and leave the output as it was, unlike a missing file, which
    // answers kStoreMissingData.
    const Case cases[] = {{0, 8, -1}, {0, -1, -1}, {2, 0, -1}, {-1, 0, -1}};
    for (const auto& c : cases) {
        value = 99;
        EXPECT_EQ(store_->GetOptionByte(c.record, c.byteIndex, &value), c.answer) << c.record << "," << c.byteIndex;
        EXPECT_EQ(value, 99);
    }
    EXPECT_EQ(store_->GetOptionRecord(1, record), -1);  // the user copy holds one record
    // Another ink kind reads the Mat files.
    store_->SetParam(2, JobParam::InkKind, 0);
    // No underscore copy of the Mat file was written, so both readers end at OptionInfoMat here,
    // and removing it makes both fail.
    EXPECT_EQ(store_->GetOptionByte(0, 0, &value), 0);
    EXPECT_EQ(value, -20);
    EXPECT_EQ(store_->GetOptionRecord(0, record), 0);
    EXPECT_EQ(record[1], 21);
    std::filesystem::remove(At("cROMs/OptionInfoMat"));
    EXPECT_EQ(store_->GetOptionByte(0, 0, &value), kStoreMissingData);
    EXPECT_EQ(store_->GetOptionRecord(0, record), kStoreMissingData);
}

TEST_F(JobParameterStoreTest, OptionCountBeyondTheFileIsNotRead)
{
    auto bytes = vbhost::WriteOptionInfo(std::vector<OptionRecord>{{1, 2, 3, 4, 5, 6, 7, 8}});
    // The count now claims 100 records over a single one. Byte 7 of record 0 is the last that the
    // file holds; record 1 must be refused although it lies within the claimed count.
    bytes[0] = 100;
    WriteBytes(At("cROMs/OptionInfo"), bytes);
    ASSERT_EQ(Init(), 0);
    int16_t value = 0;
    uint8_t record[8];
    EXPECT_EQ(store_->GetOptionByte(0, 7, &value), 0);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(store_->GetOptionByte(1, 0, &value), -1);
    EXPECT_EQ(store_->GetOptionRecord(1, record), -1);
}

TEST_F(JobParameterStoreTest, PageRecordChanges)
{
    ASSERT_EQ(Init(), 0);
    vbhost::PageRecord page;
    page.resolutionX = 720;
    page.resolutionY = 720;
    page.mediaWidth = 595;
    page.mediaHeight = 842;
    page.pixelWidth = 5950;
    page.byteWidth = 23800;
    page.copies = 1;
    EXPECT_EQ(store_->UpdatePageRecord(&page), 1);  // the first page always differs
    // Copies and the field "one" do not count as a change of page, so altering both still answers
    // 0, while the byte width and the media size do count.
    page.copies = 3;
    page.one = 7;
    EXPECT_EQ(store_->UpdatePageRecord(&page), 0);
    page.byteWidth += 4;
    EXPECT_EQ(store_->UpdatePageRecord(&page), 1);
    // The same record again answers 0, which shows that the call before it stored the page it
    // reported as changed.
    EXPECT_EQ(store_->UpdatePageRecord(&page), 0);
    // Half a point is enough to differ, so the size is not rounded to whole points before
    // comparing. 842.5 is exact in a float, so the equality check below is reliable.
    page.mediaHeight = 842.5f;
    EXPECT_EQ(store_->UpdatePageRecord(&page), 1);
    vbhost::PageRecord stored;
    store_->GetPageRecord(&stored);
    EXPECT_EQ(stored.copies, 3);
    EXPECT_EQ(stored.mediaHeight, 842.5f);
}

TEST_F(JobParameterStoreTest, PageSizeTextNeedsTheWholeKeyword)
{
    ASSERT_EQ(Init(), 0);
    char out[64] = {};
    EXPECT_EQ(store_->GetPageSizeOptionText(0, out), 0);
    EXPECT_STREQ(out, "A4 (210 x 297 mm)");
    // The group has two sizes, so 5 and 50 are both past its end and answer -1 instead of running
    // on into another group.
    EXPECT_EQ(store_->GetPageSizeOptionText(5, out), -1);
    EXPECT_EQ(store_->GetPageSizeOptionText(50, out), -1);
}

TEST_F(JobParameterStoreTest, ExtraItemFlagTakesTheLowByte)
{
    // 0x101 has the low byte 1 and gives 1, while 2 gives 0, so not every non-zero value sets the
    // flag.
    store_->SetExtraItemFlag(0x101);
    EXPECT_EQ(store_->ExtraItemFlag(), 1);
    store_->SetExtraItemFlag(2);
    EXPECT_EQ(store_->ExtraItemFlag(), 0);
}

// No fixture is involved here, so the roots are set at the start and the store, the hidden
// keywords and the roots are cleaned up by hand at the end.
TEST(JobParameterStoreSample, TheSamplePrinterLoads)
{
    const std::string p = (vbtest::SampleDir() / "printer").string() + "/";
    const std::string c = (vbtest::SampleDir() / "common").string() + "/";
    CDataFileLocator().SetRoots(p.c_str(), "/tmp/", "Vozo000.bin", c.c_str());
    auto store = std::make_unique<CPrinterInfo>();
    ASSERT_EQ(store->Init(kJobParamBankBytes, 0), 0);
    EXPECT_EQ(store->GetPlaneCount(), 4);
    EXPECT_EQ(store->GetMediaCount(), 9);  // eight, and the finest glossy at the end
    // The glossy roll is the second G301 record, in media group 1.
    store->SetParam(1, JobParam::MediaGroup, 0);
    EXPECT_EQ(store->SetMediaType("G301"), 1);
    EXPECT_EQ(store->GetParam(JobParam::MediaIndex, 0), 7);
    store->SetParam(0, JobParam::MediaGroup, 0);
    EXPECT_EQ(store->SetMediaType("G301"), 1);
    EXPECT_EQ(store->GetParam(JobParam::MediaIndex, 0), 3);
    // Every media with a profile has its Paper Configuration defaults.
    for (int inkKind : {0, 1}) {
        store->SetParam(inkKind, JobParam::InkKind, 0);
        for (int n = 0; n < store->GetMediaCount(); ++n) {
            // The profile index counts from one and 0 means no profile for this ink kind, so such
            // media are skipped and the option record is index - 1.
            const int index = store->GetMediaProfileIndex(n);
            if (index == 0) continue;
            int16_t density = 0;
            EXPECT_EQ(store->GetOptionByte(index - 1, 0, &density), 0) << inkKind << "/" << n;
        }
    }
    char text[64];
    EXPECT_EQ(store->GetPageSizeOptionText(0, text), 0);
    EXPECT_STREQ(text, "A4 (210 x 297 mm)");

    // Every media the PPD offers selects a sheet record of its code.
    const PrinterOptionInfo* table = &store->OptionInfo();
    int mediaOptions = 0;
    ASSERT_EQ(GetGroupKeyword(table, text, 2), 0);
    ASSERT_STREQ(text, "*MediaType");
    ASSERT_EQ(GetOptionCount(table, &mediaOptions, 2), 0);
    // The media group was last set to 0 above, so this loop finds sheet records only. SetMediaType
    // stores the media index that GetMediaRecord then reads.
    for (int16_t k = 0; k < mediaOptions; ++k) {
        ASSERT_EQ(GetOptionKeyword(table, text, 2, k), 0);
        EXPECT_EQ(store->SetMediaType(text), 1) << text;
        uint8_t record[26];
        store->GetMediaRecord(store->GetParam(JobParam::MediaIndex, 0), record);
        // The keyword is one letter followed by the code, so text + 1 skips the letter: "G301" has
        // to select a record whose first two bytes hold 301.
        EXPECT_EQ(record[0] | (record[1] << 8), std::stoi(text + 1)) << text;
    }

    // Entry k of the paper-size table is the size option k - 1 asks for.
    const LoadedFile sizes = CDataFileLocator().LoadByType(8, 0);
    ASSERT_TRUE(sizes);
    int pageSizes = 0;
    ASSERT_EQ(GetOptionCount(table, &pageSizes, 0), 0);
    for (int k = 1; k < pageSizes; ++k) {  // the last option is the appended custom size
        // The page sizes are group 0 for GetOptionCount but are read directly from groups[1], so
        // the two numberings must not be mixed. Option k - 1 pairs with the one-based table entry
        // k.
        const std::string invocation = table->groups[1].options[k - 1].invocation;
        int w = 0;
        int h = 0;
        // The newline in the format matches any run of white space, and a result of 2 means that
        // both numbers were read, so w and h are never compared while still 0 from a failed parse.
        ASSERT_EQ(std::sscanf(invocation.c_str(), "\n<</PageSize [%d %d]", &w, &h), 2) << invocation;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_EQ(vbhost::LookupPaperSizeEntry(sizes.bytes(), k, &width, &height), 0) << k;
        EXPECT_EQ(width, w) << k;
        EXPECT_EQ(height, h) << k;
    }
    store->Release();
    ClearHiddenKeywords();
    CDataFileLocator().ClearRoots();
}
