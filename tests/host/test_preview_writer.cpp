// The preview writer: pixel conversions, page files, trimming, page records
// and the bytes of "PrevInfo.DAT", and the paper names of page sizes.
#include "host/preview_writer.h"

#include "host/paper_size_table.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vbhost;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Serves the size table and the option texts from memory; a test changes them through names_ after
// the writer has taken ownership, and the next lookup sees the change.
struct FakePaperNames final : PaperNameSource {
    LoadedFile LoadPaperSizeTable() override
    {
        ++loads;
        // An empty table gives a LoadedFile with no block and size 0, which is how a test plays a
        // table that could not be loaded.
        if (table.empty()) return {};
        LoadedFile f;
        // The block is one byte longer than the table, while size states the table's bytes alone.
        f.block.reset(MemAlloc(static_cast<int>(table.size() + 1), 1));
        std::memcpy(f.block.get(), table.data(), table.size());
        f.size = table.size();
        return f;
    }
    int PageSizeOptionText(int option, std::string& out) override
    {
        // Cleared before the range check, so a refused option leaves an empty string and not the
        // text of an earlier call.
        out.clear();
        if (option < 0 || option >= static_cast<int>(names.size())) return -1;
        out = names[static_cast<std::size_t>(option)];
        return 0;
    }
    Bytes table;
    std::vector<std::string> names;
    int loads = 0;
};

// A path that cannot be opened gives an empty vector, because the iterators meet the end of the
// stream at once.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PreviewWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent folders must exist beforehand: OpenPageFile makes the numbered job folder but
        // not "PreviewDir\1" above it.
        fs::create_directories(host_.path() / "PreviewDir" / "1");
        auto names = std::make_unique<FakePaperNames>();
        // The raw pointer is taken before the move; it stays valid as long as writer_ keeps the
        // object.
        names_ = names.get();
        // A4, Letter, and two trailing entries that are never looked up.
        const PaperSizeEntry sizes[] = {{595, 842}, {612, 792}, {420, 595}, {516, 729}};
        names_->table = WritePaperSizeTable(sizes);
        // In the order of the table, but counted from 0: table entry 2 (612 x 792) has the option
        // text names[1], "Letter".
        names_->names = {"A4", "Letter", "A5", "B5"};
        writer_ = std::make_unique<CPreviewWriter>(host_.path().string(), std::move(names));
    }

    fs::path JobFolder(int number) const { return host_.path() / "PreviewDir" / "1" / std::to_string(number); }

    // One page of pixelWidth x pixelHeight grey pixels sent in one band of
    // `rows` rows (more rows than the page has make a longer file).
    void GreyPage(int page, int32_t width, int32_t height, int rows, uint8_t value = 0)
    {
        // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
        // line.
        ASSERT_EQ(writer_->OpenPageFile(5, page), 0);
        const Bytes band(static_cast<std::size_t>(width * rows), value);
        // WriteBand answers the bytes written, three for a pixel: a band of 2 x 5 grey pixels
        // gives 30.
        EXPECT_EQ(writer_->WriteBand(band, 'G', width, width, rows), width * rows * 3);
        // The page size reaches the writer here and not with the band, so FinishPage can cut off
        // rows sent beyond height.
        engine_.pixelWidth = width;
        engine_.pixelHeight = height;
        EXPECT_EQ(writer_->FinishPage(engine_), 0);
    }

    // Declared first and so destroyed last: the writer is gone before its folder is.
    vbtest::TempDir host_;
    FakePaperNames* names_ = nullptr;
    std::unique_ptr<CPreviewWriter> writer_;
    Engine engine_{};
};

TEST_F(PreviewWriterTest, BandsBecomeRgbTriples)
{
    struct Case {
        const char* what;
        char kind;
        Bytes band;
        int width, stride, rows;
        Bytes rgb;
    };
    // Grey arrives as ink and is inverted, 10 becoming 245 in all three bytes. The 'R' pixel has
    // four bytes, of which the first three are written in reverse order and the last is dropped.
    const Case cases[] = {
        {"CMYK white and full cyan", 'C', {0, 0, 0, 0, 255, 0, 0, 0}, 2, 8, 1, {255, 255, 255, 0, 255, 255}},
        // T[c][k] = (255 - c)(255 - k) / 255: c = 100, k = 50 gives 155 x 205 / 255 = 124.
        {"CMYK with black", 'C', {100, 0, 255, 50}, 1, 4, 1, {124, 205, 0}},
        {"grey, the fourth byte of the row skipped",
         'G',
         {0, 10, 20, 99},
         3,
         4,
         1,
         {255, 255, 255, 245, 245, 245, 235, 235, 235}},
        {"grey, two rows", 'G', {0, 1, 9, 255, 7, 9}, 2, 3, 2, {255, 255, 255, 254, 254, 254, 0, 0, 0, 248, 248, 248}},
        {"RGB", 'R', {1, 2, 3, 4}, 1, 4, 1, {3, 2, 1}},
    };
    int page = 0;
    for (const Case& c : cases) {
        // A new page number for each case gives it a file of its own, 0001 to 0005, so no case
        // reads another's bytes.
        ASSERT_EQ(writer_->OpenPageFile(5, ++page), 0) << c.what;
        EXPECT_EQ(writer_->WriteBand(c.band, c.kind, c.width, c.stride, c.rows), static_cast<int>(c.rgb.size()))
            << c.what;
        writer_->ClosePageFile();
        EXPECT_EQ(ReadFile(JobFolder(5) / ("000" + std::to_string(page) + ".RAW")), c.rgb) << c.what;
    }
    // A band too short for its rows is refused and writes nothing.
    ASSERT_EQ(writer_->OpenPageFile(5, 9), 0);
    // Seven bytes cannot hold one row of stride 8, and five cannot hold two grey rows of stride 4,
    // where the second row alone ends at byte 7.
    EXPECT_EQ(writer_->WriteBand(Bytes(7), 'C', 2, 8, 1), -1);
    EXPECT_EQ(writer_->WriteBand(Bytes(5), 'G', 3, 4, 2), -1);
    writer_->ClosePageFile();
    EXPECT_TRUE(ReadFile(JobFolder(5) / "0009.RAW").empty());
}

TEST_F(PreviewWriterTest, PageFilesAreNumberedInTheJobFolder)
{
    ASSERT_EQ(writer_->OpenPageFile(12, 3), 0);
    // The stored path has backslashes whatever the platform, so it is compared as text after the
    // host folder; the next check finds the file through the platform's own path.
    EXPECT_EQ(fs::path(writer_->pagePath().substr(host_.path().string().size())).string(),
              "\\PreviewDir\\1\\12\\0003.RAW");
    EXPECT_TRUE(fs::is_regular_file(JobFolder(12) / "0003.RAW"));
    EXPECT_EQ(writer_->ClosePageFile(), 0);
    EXPECT_EQ(writer_->ClosePageFile(), 1);  // nothing open any more
    // The second close did not count, so pagesClosed follows pages and not calls.
    EXPECT_EQ(writer_->pagesClosed(), 1);
    // Without "PreviewDir\1" the job folder cannot be made.
    fs::remove_all(host_.path() / "PreviewDir");
    EXPECT_EQ(writer_->OpenPageFile(12, 4), -1);
}

TEST_F(PreviewWriterTest, IndexOfThreePages)
{
    engine_.marginLeft = 5;
    engine_.marginTop = 6;
    engine_.mediaWidth = 595.75f;  // whole points: 595
    engine_.mediaHeight = 842.0f;
    GreyPage(1, 2, 1, 1);
    GreyPage(2, 2, 1, 1);
    GreyPage(3, 2, 1, 1);
    const Bytes index = ReadFile(JobFolder(5) / "PrevInfo.DAT");
    // A header of 9 bytes and three records of 72.
    ASSERT_EQ(index.size(), 9u + 216u);
    // The header is a byte 1, then two big-endian 32-bit numbers: the length of the whole index, 9
    // + 216 = 225 = 0xE1, and the page count, 3.
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 9), (Bytes{0x01, 0x00, 0x00, 0x00, 0xE1, 0x00, 0x00, 0x00, 0x03}));
    // Each record, worked by hand: 0, size 2 x 1 x 3, width 2, height 1,
    // left margin twice, top margin twice, name "A4", 595 x 842 points.
    Bytes record = {0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 1,   0,  0,
                    0, 5, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 6, 2, 'A', '4'};
    // The name has a length byte at offset 32 and 31 bytes after it, padded with zeros, so the
    // media size starts at offset 64.
    record.resize(64, 0);
    // Big-endian again: 0x0253 is 595 and 0x034A is 842.
    for (int b : {0x00, 0x00, 0x02, 0x53, 0x00, 0x00, 0x03, 0x4A}) record.push_back(static_cast<uint8_t>(b));
    for (int p = 0; p < 3; ++p) {
        const auto at = index.begin() + 9 + 72 * p;
        EXPECT_EQ(Bytes(at, at + 72), record) << "page " << p + 1;
    }
    // The reader gives back what was written.
    const auto pages = ReadPreviewIndex(index);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 3u);
    EXPECT_EQ((*pages)[2], writer_->records()[2]);
}

TEST_F(PreviewWriterTest, IndexReaderRefusesWhatIsNoIndex)
{
    PreviewPageRecord r;
    r.pixelWidth = 4;
    // 31 is the longest name a record can hold and must still be accepted; the last case goes one
    // above it.
    r.nameLength = 31;
    const PreviewPageRecord two[] = {r, r};
    const Bytes good = WritePreviewIndex(two);
    ASSERT_TRUE(ReadPreviewIndex(good).has_value());
    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes badMark = good, badLength = good, badCount = good, longName = good;
    badMark[0] = 2;
    // Two records make 9 + 144 = 153 bytes, 0x99 in the lowest length byte; the flipped bit states
    // 152.
    badLength[4] ^= 1;
    badCount[8] = 3;
    // The length byte of the second record, so a reader that checks the first record alone is
    // caught.
    longName[9 + 72 + 32] = 32;
    const Case cases[] = {
        {"empty", {}},
        {"header only, cut", Bytes(good.begin(), good.begin() + 8)},
        {"cut inside a record", Bytes(good.begin(), good.end() - 1)},
        {"first byte", badMark},
        {"stated length", badLength},
        {"page count", badCount},
        {"name length 32", longName},
    };
    for (const Case& c : cases) EXPECT_FALSE(ReadPreviewIndex(c.data).has_value()) << c.what;
}

TEST_F(PreviewWriterTest, PaperNamesOfPageSizes)
{
    struct Case {
        int32_t width, height;
        const char* name;
    };
    const Case cases[] = {
        {595, 842, "A4"},     {842, 595, "A4"},      // landscape
        {612, 792, "Letter"}, {420, 595, "Custom"},  // entry N - 1 is not looked up
        {300, 300, "Custom"},
    };
    for (const Case& c : cases) {
        std::string name;
        // The answer is the length of the name, also for "Custom", where nothing matched.
        EXPECT_EQ(writer_->LookupPaperName(c.width, c.height, name), static_cast<int>(std::strlen(c.name)));
        EXPECT_EQ(name, c.name) << c.width << " x " << c.height;
    }
    int32_t w = 0, h = 0;
    // Entries count from 1, so 2 is Letter; with N = 4 it is also the last one that can be asked
    // for.
    EXPECT_EQ(writer_->GetPaperSizeEntry(&w, &h, 2), 0);
    EXPECT_EQ(w, 612);
    EXPECT_EQ(h, 792);
    EXPECT_EQ(writer_->GetPaperSizeEntry(&w, &h, 3), -1);  // above N - 2
    // Entry 1 was found a moment ago; that it now fails shows that the table is loaded again for a
    // lookup and not kept.
    names_->table.clear();                                 // no "cROMs\Paper_Size"
    EXPECT_EQ(writer_->GetPaperSizeEntry(&w, &h, 1), -1);
    std::string name;
    EXPECT_EQ(writer_->LookupPaperName(595, 842, name), 6);
    EXPECT_EQ(name, "Custom");
}

TEST_F(PreviewWriterTest, LongPaperNamesAreCutTo31Characters)
{
    const std::string forty = "Forty characters of paper name, exactly.";
    ASSERT_EQ(forty.size(), 40u);
    // Replaces the text of the A4 entry, which the media size below selects.
    names_->names[0] = forty;
    engine_.mediaWidth = 595;
    engine_.mediaHeight = 842;
    GreyPage(1, 1, 1, 1);
    const Bytes index = ReadFile(JobFolder(5) / "PrevInfo.DAT");
    ASSERT_EQ(index.size(), 81u);
    // The length byte states the cut length, not the 40 characters the source gave.
    EXPECT_EQ(index[9 + 32], 31);
    EXPECT_EQ(std::string(index.begin() + 9 + 33, index.begin() + 9 + 64), forty.substr(0, 31));
    // No terminator: the media width follows the 31st character.
    EXPECT_EQ(Bytes(index.begin() + 9 + 64, index.begin() + 9 + 68), (Bytes{0, 0, 0x02, 0x53}));
}

TEST_F(PreviewWriterTest, PagesAreTrimmedToTheirSize)
{
    // Five rows sent for a page of three: the file keeps 2 x 3 x 3 bytes.
    GreyPage(1, 2, 3, 5, 55);
    // Five rows make 30 bytes and FinishPage cuts them to 18; the grey value 55 is stored as 255 -
    // 55 = 200.
    EXPECT_EQ(ReadFile(JobFolder(5) / "0001.RAW"), Bytes(18, 200));

    // A page above 1,000,000 bytes is left as it is.
    ASSERT_EQ(writer_->OpenPageFile(5, 2), 0);
    const Bytes band(1000, 0);
    EXPECT_EQ(writer_->WriteBand(band, 'G', 1000, 1000, 1), 3000);
    writer_->ClosePageFile();
    // The limit applies to the size asked for: the file has just 3000 bytes and is still refused.
    EXPECT_EQ(writer_->TrimPageFile(1000001), -1);
    // Exactly 1,000,000 is accepted, but a file that is already shorter is not extended.
    EXPECT_EQ(writer_->TrimPageFile(1000000), 0);
    EXPECT_EQ(ReadFile(JobFolder(5) / "0002.RAW").size(), 3000u);
    EXPECT_EQ(writer_->TrimPageFile(2), 0);
    EXPECT_EQ(ReadFile(JobFolder(5) / "0002.RAW"), Bytes(2, 255));
}

TEST_F(PreviewWriterTest, APageWhoseFileFailsToOpenStillHasItsRecord)
{
    // Page 1 cannot be written (a folder stands where its file would be);
    // page 2 can. The index lists both, page 2 in the second record.
    fs::create_directories(JobFolder(5) / "0001.RAW");
    engine_.pixelWidth = 4;
    engine_.pixelHeight = 2;
    EXPECT_EQ(writer_->OpenPageFile(5, 1), -1);
    // Eight bytes are enough for two rows of four, so the refusal comes from the page file that is
    // not open.
    EXPECT_EQ(writer_->WriteBand(Bytes(8), 'G', 4, 4, 2), -1);
    EXPECT_EQ(writer_->FinishPage(engine_), 0);
    // The failed page is counted too; otherwise page 2 would take the first record.
    EXPECT_EQ(writer_->pagesClosed(), 1);
    GreyPage(2, 3, 1, 1);
    const auto pages = ReadPreviewIndex(ReadFile(JobFolder(5) / "PrevInfo.DAT"));
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].pixelWidth, 4);
    EXPECT_EQ((*pages)[1].pixelWidth, 3);
    // 3 x 1 pixels x 3 bytes.
    EXPECT_EQ((*pages)[1].fileSize, 9u);
}

}  // namespace
