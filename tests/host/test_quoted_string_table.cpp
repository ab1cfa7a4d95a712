/*
 * Checks a reader that copies the k-th quoted string of a text into a caller's buffer, and a
 * writer that produces such texts. Inside a string a doubled quote stands for one quote, and text
 * between strings is skipped. The cases cover the result codes together with what is left in the
 * buffer, then the buffer limit, the piece limit of the two modes, and a round trip from writer to
 * reader.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "host/quoted_string_table.h"

namespace {

// A view without a copy, so the text must outlive the call. The size is passed on, so bytes after
// an embedded zero are still handed to the reader.
std::span<const uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(QuotedStringTable, FindsStringsAndAnswersErrors)
{
    using R = QuotedStringResult;
    struct Case {
        const char* what;
        // Held as std::string so that a table can contain a zero byte. Those cases give the length
        // explicitly, because the constructor would otherwise stop at the zero.
        std::string table;
        // Counts from 1; 0 is answered with Missing.
        unsigned k;
        R result;
        // For an unterminated string this is the part up to the last doubled quote: "a""b leaves
        // a", while the open piece b is not copied.
        std::string text;  // dst after the call
    };
    const std::string threeStrings = "\"a\"\r\n\"b\"\"c\"\r\n\"d\"\r\n";
    const Case cases[] = {
        {"first", threeStrings, 1, R::Found, "a"},
        {"doubled quote inside", threeStrings, 2, R::Found, "b\"c"},
        {"after a doubled quote", threeStrings, 3, R::Found, "d"},
        {"past the last string", threeStrings, 4, R::Missing, ""},
        {"k of 0", threeStrings, 0, R::Missing, ""},
        {"text outside quotes ignored", "; comment\n\"x\" , junk \"y\"\n", 2, R::Found, "y"},
        {"empty string", "\"\"\"\"\"\"\n\"\"", 2, R::Found, ""},
        {"only a quote", "\"\"\"\"", 1, R::Found, "\""},
        {"unterminated target", "\"one\"\r\n\"two", 2, R::Unterminated, ""},
        {"unterminated after doubled quote", "\"a\"\"b", 1, R::Unterminated, "a\""},
        {"no quotes at all", "no strings here", 1, R::Missing, ""},
        {"empty file", "", 1, R::Missing, ""},
        {"zero byte ends the text", std::string("\"a\"\0\"b\"", 7), 2, R::Missing, ""},
        {"zero byte inside a string", std::string("\"a\0b\"", 5), 1, R::Unterminated, ""},
        {"line ends inside a string kept", "\"two\r\nlines\"", 1, R::Found, "two\r\nlines"},
    };
    for (const Case& c : cases) {
        char dst[32];
        // Without a terminator in the filled buffer, the text check relies on the call writing one
        // even when it finds nothing.
        std::memset(dst, '#', sizeof dst);
        EXPECT_EQ(FindQuotedString(Bytes(c.table), c.k, dst), c.result) << c.what;
        EXPECT_EQ(std::string(dst), c.text) << c.what;
    }
}

TEST(QuotedStringTable, OversizedStringIsCutToTheBufferAndReported)
{
    const std::string table = "\"short\"\r\n\"" + std::string(40, 'x') + "\"\r\n\"0123456789\"";
    // Room for ten characters and the terminating zero, exactly the length of the third string.
    char dst[11];
    EXPECT_EQ(FindQuotedString(Bytes(table), 2, dst), QuotedStringResult::TooLong);
    EXPECT_EQ(std::string(dst), std::string(10, 'x'));
    // A string that exactly fills the buffer fits.
    EXPECT_EQ(FindQuotedString(Bytes(table), 3, dst), QuotedStringResult::Found);
    EXPECT_EQ(std::string(dst), "0123456789");
    // An earlier oversized string does not spoil a later one.
    char small[6];
    EXPECT_EQ(FindQuotedString(Bytes(table), 1, small), QuotedStringResult::Found);
    EXPECT_EQ(std::string(small), "short");
}

TEST(QuotedStringTable, PieceCounterEndsDoubledQuotesInTablesOnly)
{
    // 600 doubled quotes in one string: a table stops continuing it after
    // 512 pieces, a language text file does not.
    std::string table = "\"";
    for (int i = 0; i < 600; ++i) table += "\"\"";
    table += "\"";
    // Large enough for all 600 quotes, so the shorter result in table mode comes from the piece
    // counter and not from the buffer.
    std::vector<char> dst(1024);
    EXPECT_EQ(FindQuotedString(Bytes(table), 1, dst, QuotedStringMode::LangText), QuotedStringResult::Found);
    EXPECT_EQ(std::string(dst.data()), std::string(600, '"'));
    // Reaching the piece limit still counts as Found; the text just ends after 512 quotes.
    EXPECT_EQ(FindQuotedString(Bytes(table), 1, dst, QuotedStringMode::Table), QuotedStringResult::Found);
    EXPECT_EQ(std::string(dst.data()), std::string(512, '"'));
}

TEST(QuotedStringTable, WriterOutputIsTheFileFormat)
{
    const std::string strings[] = {"a", "b\"c", "", "d"};
    // The line end follows every string, the last one included, and an empty string is written as
    // two quotes.
    EXPECT_EQ(WriteQuotedStringTable(strings), "\"a\"\r\n\"b\"\"c\"\r\n\"\"\r\n\"d\"\r\n");
    const std::string table = WriteQuotedStringTable(strings);
    for (unsigned k = 1; k <= 4; ++k) {
        char dst[16];
        // Stops at the first failure, since the text check below only makes sense for a string
        // that was found.
        ASSERT_EQ(FindQuotedString(Bytes(table), k, dst), QuotedStringResult::Found) << k;
        EXPECT_EQ(std::string(dst), strings[k - 1]) << k;
    }
}

}  // namespace
