// The binary model tables: engine table, media table, option files and the
// paper-size table. Layouts are pinned by byte offsets computed by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/engine_table.h"
#include "host/media_info.h"
#include "host/option_info.h"
#include "host/paper_size_table.h"

using namespace vbhost;

namespace {

// Writes the declared count separately from the number of records that follow, so a test can make
// the two disagree. The count is 16 bits, low byte first: 513 = 0x0201 is stored as 01 02, and -4
// as FC FF. The records themselves are all zero.
std::vector<uint8_t> MediaTable(int16_t declared, std::size_t records)
{
    std::vector<uint8_t> bytes(2 + records * kMediaRecordSize, 0);
    bytes[0] = static_cast<uint8_t>(declared & 0xFF);
    bytes[1] = static_cast<uint8_t>((declared >> 8) & 0xFF);
    return bytes;
}

}  // namespace

TEST(EngineTable, WriterPlacesFieldsAtTheirOffsets)
{
    EngineTable t;
    t.resolutionX = 720;
    t.pixelHeight = 0x01020304;
    // Negative values check that the sign fills the whole field: -2 in four bytes is FE FF FF FF,
    // and -3 in one byte is FD.
    t.bandHeight = -2;
    t.trayCode = -3;
    t.weavePlanes = 4;
    t.bitsPerColor = 8;
    t.engineValue = 0x1234;
    t.horizontalOffsetMode = -1;
    t.bottomMargin = 0x0506;
    const auto b = WriteEngineTable(t);
    // The last field starts at 106 and is two bytes wide, which makes 108.
    ASSERT_EQ(b.size(), 108u);
    EXPECT_EQ(b[0], 0xD0);  // 720 = 0x2D0, little-endian
    EXPECT_EQ(b[1], 0x02);
    EXPECT_EQ(b[20], 0x04);
    EXPECT_EQ(b[23], 0x01);
    EXPECT_EQ(b[40], 0xFE);
    EXPECT_EQ(b[43], 0xFF);
    EXPECT_EQ(b[61], 0xFD);
    EXPECT_EQ(b[65], 4);
    EXPECT_EQ(b[71], 8);
    EXPECT_EQ(b[74], 0x34);
    EXPECT_EQ(b[75], 0x12);
    EXPECT_EQ(b[96], 0xFF);
    EXPECT_EQ(b[99], 0xFF);
    EXPECT_EQ(b[106], 0x06);
    EXPECT_EQ(b[107], 0x05);
    // The unread gaps stay zero.
    for (int gap : {24, 31, 52, 55, 62, 63, 66, 67, 72, 73, 76, 79}) EXPECT_EQ(b[gap], 0) << gap;
    const auto back = ReadEngineTable(b);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, t);
}

// Every field read from its own offset: byte n of the table holds n + 1, so
// a field of width w at offset o reads the bytes o + 1 ... o + w, and a field
// read from any other offset, or with its bytes swapped, reads another value.
TEST(EngineTable, ReaderTakesEveryFieldFromItsOffset)
{
    EngineTableBytes bytes{};
    // The bytes run from 1 to 108. They all differ and stay below 0x80, so every field reads as a
    // positive number; signs are covered by the test before this one.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    const auto t = ReadEngineTable(bytes);
    ASSERT_TRUE(t.has_value());
    // Works out the expected value from the offset alone, without looking at the table. It goes
    // from the highest byte down: offset 16 and width 4 take 20, 19, 18, 17 and give 0x14131211.
    // The casts apply the sign of the field's width before widening.
    const auto le = [](int offset, int width) {
        uint32_t v = 0;
        for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<uint32_t>(offset + 1 + k);
        return width == 4   ? static_cast<int64_t>(static_cast<int32_t>(v))
               : width == 2 ? static_cast<int64_t>(static_cast<int16_t>(v))
                            : static_cast<int64_t>(static_cast<int8_t>(v));
    };
    struct Field {
        const char* name;
        int offset;
        int width;
        // Wide enough for every field, so that fields of one, two and four bytes fit in the same
        // list.
        int64_t read;
    };
    // Each field needs a row here. If the writer stored a field that is not listed, its bytes
    // would count as a gap and fail the last loop.
    const Field fields[] = {
        {"resolutionX", 0, 4, t->resolutionX},
        {"resolutionY", 4, 4, t->resolutionY},
        {"mediaWidth", 8, 4, t->mediaWidth},
        {"mediaHeight", 12, 4, t->mediaHeight},
        {"pixelWidth", 16, 4, t->pixelWidth},
        {"pixelHeight", 20, 4, t->pixelHeight},
        {"marginLeft", 32, 4, t->marginLeft},
        {"marginTop", 36, 4, t->marginTop},
        {"bandHeight", 40, 4, t->bandHeight},
        {"inputTrays", 44, 4, t->inputTrays},
        {"outputBins", 48, 4, t->outputBins},
        {"invert", 56, 1, t->invert},
        {"longEdgeScan", 57, 1, t->longEdgeScan},
        {"originLeadingEdge", 58, 1, t->originLeadingEdge},
        {"mirrored", 59, 1, t->mirrored},
        {"numberOfBuffers", 60, 1, t->numberOfBuffers},
        {"trayCode", 61, 1, t->trayCode},
        {"linePlanes", 64, 1, t->linePlanes},
        {"weavePlanes", 65, 1, t->weavePlanes},
        {"type", 68, 1, t->type},
        {"colorModel", 69, 1, t->colorModel},
        {"packing", 70, 1, t->packing},
        {"bitsPerColor", 71, 1, t->bitsPerColor},
        {"engineValue", 74, 2, t->engineValue},
        {"minMediaWidth", 80, 4, t->minMediaWidth},
        {"minMediaHeight", 84, 4, t->minMediaHeight},
        {"printableWidth", 88, 4, t->printableWidth},
        {"printableHeight", 92, 4, t->printableHeight},
        {"horizontalOffsetMode", 96, 4, t->horizontalOffsetMode},
        {"leftMargin", 100, 2, t->leftMargin},
        {"topMargin", 102, 2, t->topMargin},
        {"rightMargin", 104, 2, t->rightMargin},
        {"bottomMargin", 106, 2, t->bottomMargin},
    };
    // The writer puts each field back where it came from and nothing else.
    const auto written = WriteEngineTable(*t);
    // Marks the bytes that belong to some field; what stays unmarked is a gap, such as bytes 24 to
    // 31.
    std::vector<bool> covered(bytes.size(), false);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.read, le(f.offset, f.width));
        for (int k = 0; k < f.width; ++k) {
            const auto at = static_cast<std::size_t>(f.offset + k);
            covered[at] = true;
            EXPECT_EQ(written[at], bytes[at]) << "byte " << at;
        }
    }
    // The gaps held nonzero bytes in the input, yet they are written as zero, so reading a table
    // and writing it back does not preserve them.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(written[i], 0) << "gap byte " << i;
        }
    }
}

// 108 bytes are the least the reader accepts: 107 are refused, while 120 are read and the last 12
// passed over.
TEST(EngineTable, ShortDataIsRefusedAndTrailingBytesIgnored)
{
    const auto bytes = WriteEngineTable(EngineTable{});
    EXPECT_FALSE(ReadEngineTable(std::span(bytes).first(107)).has_value());
    EXPECT_FALSE(ReadEngineTable({}).has_value());
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(120, 0xAA);
    EXPECT_TRUE(ReadEngineTable(longer).has_value());
}

// An A3 model at 720 dpi, with its raster and margins in range.
EngineTable PlausibleTable()
{
    EngineTable t;
    t.resolutionX = t.resolutionY = 720;
    t.mediaWidth = 842;
    t.mediaHeight = 1191;
    t.minMediaWidth = 252;
    t.minMediaHeight = 360;
    // A point is 1/72 inch, so at 720 dpi each point is 10 dots: 842 points give 8420 and 1191
    // give 11910.
    t.pixelWidth = 8420;
    t.pixelHeight = 11910;
    t.bandHeight = 64;
    t.type = 2;
    t.numberOfBuffers = 1;
    t.linePlanes = t.weavePlanes = 4;
    t.bitsPerColor = 8;
    // The raster less a margin of 85 dots on both sides: 8420 - 170 = 8250 and 11910 - 170 =
    // 11740.
    t.printableWidth = 8250;
    t.printableHeight = 11740;
    t.leftMargin = t.topMargin = t.rightMargin = t.bottomMargin = 85;
    return t;
}

TEST(EngineTable, ValuesThePrinterCannotHaveNameTheirField)
{
    const PaperLimit a3{842, 1191};
    // The unspoiled table has to pass, or the cases below would prove nothing about the field they
    // change.
    ASSERT_EQ(EngineTableFault(PlausibleTable(), a3), "");
    struct Case {
        const char* field;
        // The lambdas capture nothing, so they convert to a plain function pointer.
        void (*spoil)(EngineTable&);
    };
    // Several rows sit one step outside a limit. 359 and 2881 enclose the resolutions 360 to 2880,
    // 843 is one point wider than the paper limit, 5 buffers are one too many and so are 9 line
    // planes. Band height 0 is refused here because the table is of type 2.
    const Case cases[] = {
        {"resolutionX", [](EngineTable& t) { t.resolutionX = 359; }},
        {"resolutionX", [](EngineTable& t) { t.resolutionX = 2881; }},
        {"resolutionY", [](EngineTable& t) { t.resolutionY = 0x7fffffff; }},
        {"mediaWidth", [](EngineTable& t) { t.mediaWidth = 843; }},
        {"mediaHeight", [](EngineTable& t) { t.mediaHeight = 0; }},
        {"minMediaWidth", [](EngineTable& t) { t.minMediaWidth = 843; }},
        // 842 points at 720 dpi are 8420 dots: one more does not fit the page.
        {"pixelWidth", [](EngineTable& t) { t.pixelWidth = 8421; }},
        {"pixelHeight", [](EngineTable& t) { t.pixelHeight = -1; }},
        {"bandHeight", [](EngineTable& t) { t.bandHeight = 0; }},
        {"inputTrays", [](EngineTable& t) { t.inputTrays = -1; }},
        {"numberOfBuffers", [](EngineTable& t) { t.numberOfBuffers = 5; }},
        {"linePlanes", [](EngineTable& t) { t.linePlanes = 9; }},
        {"weavePlanes", [](EngineTable& t) { t.weavePlanes = -1; }},
        {"printableWidth", [](EngineTable& t) { t.printableWidth = 8421; }},
        {"bottomMargin", [](EngineTable& t) { t.bottomMargin = -1; }},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so exactly one field is out of range and the name returned can
        // be compared with it.
        EngineTable t = PlausibleTable();
        c.spoil(t);
        EXPECT_EQ(EngineTableFault(t, a3), c.field) << c.field;
    }
    // The limits themselves are values the model can have.
    EngineTable edge = PlausibleTable();
    edge.resolutionX = 360;
    edge.resolutionY = 2880;
    // At 2880 dpi a point is 40 dots, so this is the tallest raster the paper allows.
    edge.pixelHeight = 1191 * 40;
    // At 360 dpi a point is 5 dots, and 842 x 5 = 4210. The width has to come down with the
    // resolution, since 8420 would no longer fit. printableWidth stays at 8250 and is still
    // accepted, so its limit does not follow pixelWidth.
    edge.pixelWidth = 4210;
    edge.numberOfBuffers = 4;
    edge.linePlanes = 8;
    EXPECT_EQ(EngineTableFault(edge, a3), "");
    // Types 0 and 3 take the page as one band.
    edge.type = 3;
    edge.bandHeight = 0;
    EXPECT_EQ(EngineTableFault(edge, a3), "");
}

TEST(MediaInfo, RecordLayoutRoundTrips)
{
    MediaRecord r;
    r.mediaCode = 301;
    r.weaveMediaType = 2;
    r.mediaGroup = 1;
    r.dotFactorX = 2;
    r.lineFactorY = 1;
    r.bitsPerDot = 2;
    r.colourSelector = -7;
    r.calibrationId = 31;
    r.profileFlags = 0x02;
    r.paperCodeRoll = 21;
    r.paperCodeOther = 52;
    // A default record goes first, so the one under test starts at 2 + 26 and the step between
    // records is checked along with the fields.
    const std::vector<MediaRecord> records{MediaRecord{}, r};
    const auto bytes = WriteMediaInfo(records);
    ASSERT_EQ(bytes.size(), 2u + 2 * 26);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);
    const uint8_t* p = bytes.data() + 2 + 26;
    // 301 is 0x012D, stored as 2D 01.
    EXPECT_EQ(p[0] | (p[1] << 8), 301);
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[16], 0xF9);  // -7
    EXPECT_EQ(p[17], 0xFF);
    EXPECT_EQ(p[20], 0x02);
    EXPECT_EQ(p[22], 21);
    EXPECT_EQ(p[24], 52);
    std::vector<MediaRecord> back;
    ASSERT_TRUE(ReadMediaInfo(bytes, back));
    EXPECT_EQ(back, records);
}

// A count of zero or less reads as an empty table, and a count beyond the whole records present is
// cut down to them. A count over 512 is refused even when few records follow, as with 513 declared
// and 3 held. Data too short for the count is refused too.
TEST(MediaInfo, CountIsLimitedToTheFileAndTo512)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int expected;
    };
    std::vector<uint8_t> oneByte{5};
    std::vector<uint8_t> partial = MediaTable(3, 2);
    partial.resize(partial.size() + 25);  // a third record cut one byte short
    const Case cases[] = {
        {"empty", {}, -1},
        {"no count field", oneByte, -1},
        {"count 0", MediaTable(0, 0), 0},
        {"negative count", MediaTable(-4, 2), 0},
        {"count as held", MediaTable(2, 2), 2},
        {"count beyond the records", MediaTable(5, 2), 2},
        {"partial last record", partial, 2},
        {"512 records", MediaTable(512, 512), 512},
        {"513 records", MediaTable(513, 513), -1},
        {"count 513, fewer records", MediaTable(513, 3), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MediaInfoRecordCount(c.data), c.expected) << c.name;
        std::vector<MediaRecord> records;
        // Count 0 is a success with no records, and -1 is a failure, which also leaves the list
        // empty.
        EXPECT_EQ(ReadMediaInfo(c.data, records), c.expected >= 0) << c.name;
        EXPECT_EQ(static_cast<int>(records.size()), std::max(c.expected, 0)) << c.name;
    }
}

TEST(OptionInfo, RecordsRoundTripAndCountsAreLimited)
{
    const std::vector<OptionRecord> records{{-50, 3, 50, -70, -4, 3, 1, 2}, {10, 1, 0, 70, 0, 1, 0, 1}};
    const auto bytes = WriteOptionInfo(records);
    // One count byte and two records of 8 bytes each.
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0xCE);  // -50
    // The fourth field of the first record: the count byte and three fields come before it.
    EXPECT_EQ(bytes[4], 0xBA);  // -70
    EXPECT_EQ(bytes[9], 10);
    EXPECT_EQ(ReadOptionInfo(bytes), records);

    struct Case {
        std::vector<uint8_t> data;
        int expected;
    };
    // The count is a signed byte, so 0x80 is -128 and reads as no records. Unlike the media table,
    // empty data gives 0 here and not -1.
    const Case cases[] = {
        {{}, 0},
        {{0}, 0},
        {{0x80, 1, 2, 3, 4, 5, 6, 7, 8}, 0},  // negative count byte
        {{1, 1, 2, 3, 4, 5, 6, 7, 8}, 1},
        {{3, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},  // claims three, holds one whole record
        {{1, 1, 2, 3}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(OptionInfoRecordCount(c.data), c.expected) << c.data.size();
    // 128 does not fit a signed count byte, whose largest value is 127, so the writer returns
    // nothing at all instead of a table with a wrong count.
    EXPECT_TRUE(WriteOptionInfo(std::vector<OptionRecord>(128)).empty());
}

TEST(PaperSizeTable, BigEndianEntriesAndTheLookupRange)
{
    const std::vector<PaperSizeEntry> entries{{595, 842}, {612, 792}, {842, 1191}, {252, 360}};
    const auto bytes = WritePaperSizeTable(entries);
    // A count of two bytes, then two 32-bit numbers per entry.
    ASSERT_EQ(bytes.size(), 2u + 4 * 8);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 4);
    // The width fills bytes 2 to 5 with the high byte first, so 595 ends in 02 53 at bytes 4 and
    // 5.
    EXPECT_EQ(bytes[4], 0x02);  // 595 = 0x0253
    EXPECT_EQ(bytes[5], 0x53);
    EXPECT_EQ(ReadPaperSizeTable(bytes), entries);

    struct Case {
        int k;
        int16_t answer;
        int32_t width;
    };
    // N = 4: entries 1 and 2 are looked up, 3 and 4 are not.
    const Case cases[] = {{0, -1, 0}, {-1, -1, 0}, {1, 0, 595}, {2, 0, 612}, {3, -1, 0}, {4, -1, 0}, {5, -1, 0}};
    for (const auto& c : cases) {
        // Starts at 0 so that a width stored by a refused lookup would show.
        int32_t w = 0;
        int32_t h = 0;
        EXPECT_EQ(LookupPaperSizeEntry(bytes, c.k, &w, &h), c.answer) << c.k;
        EXPECT_EQ(w, c.width) << c.k;
    }
    // A count beyond the entries the file holds: only the held ones answer.
    auto cut = bytes;
    // Claims 40 entries where 4 are held. Entry 4 now lies inside the claimed range and is
    // answered, although it was refused while the count said 4. Entry 5 is inside the claimed
    // range as well, but its bytes are not in the data.
    cut[1] = 40;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(LookupPaperSizeEntry(cut, 4, &w, &h), 0);
    EXPECT_EQ(LookupPaperSizeEntry(cut, 5, &w, &h), -1);
    // A single byte cannot hold even the count, so the lookup fails before it looks for an entry.
    EXPECT_EQ(LookupPaperSizeEntry(std::span(bytes).first(1), 1, &w, &h), -1);
}
