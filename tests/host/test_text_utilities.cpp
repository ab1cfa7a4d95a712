/*
 * Checks the host's text, memory and console helpers with fixed inputs and exact expected results.
 * The cases lean on the edges: empty and negative lengths, overlapping ranges, and destinations
 * too small for the full text. Each test builds its own buffers, so the tests share no state and
 * can run in any order.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "host/console_diagnostics.h"
#include "host/memory_utilities.h"
#include "host/text_utilities.h"
#include "platform/local_time.h"

namespace {

TEST(TextUtilities, HexDigitValues)
{
    // 255 is the answer for a character that is no hex digit, which keeps it apart from the values
    // 0 to 15. 'G' and 'g' sit just past the last valid letters.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},
                                          {'F', 15}, {'G', 255}, {'g', 255}, {' ', 255}, {'\0', 255}};
    for (const auto& [c, value] : cases) {
        EXPECT_EQ(HexDigitValue(c), value) << c;
    }
}

TEST(TextUtilities, SwapBytes32ReversesEachGroup)
{
    uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes32(data, 2, 4);
    const uint8_t expected[] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(data, expected, 8), 0);
    // A 6-byte run on an exact-size heap block: the short tail stays and
    // nothing past the block is touched.
    auto block = std::make_unique<uint8_t[]>(6);
    for (uint8_t i = 0; i < 6; ++i) block[i] = static_cast<uint8_t>(i + 1);
    // 3 times 2 gives 6 bytes: one whole group of four is reversed, and bytes 5 and 6 form the
    // tail.
    SwapBytes32(block.get(), 3, 2);
    const uint8_t tail[] = {4, 3, 2, 1, 5, 6};
    EXPECT_EQ(std::memcmp(block.get(), tail, 6), 0);
    SwapBytes32(nullptr, 0, 5);  // nothing to do
}

TEST(TextUtilities, FindBytesStaysInsideItsData)
{
    struct Case {
        std::string data;
        std::string pattern;
        int at;  // -1: not found
    };
    const Case cases[] = {
        {"@BDC ST2\r\n", "ST2", 5}, {"abcabc", "abc", 0}, {"xxab", "abc", -1},  // would match past the end
        {"ab", "abc", -1},          {"", "a", -1},        {"aaab", "aab", 1},  {"abc", "c", 2},
    };
    for (const Case& c : cases) {
        // Exactly the data's bytes on the heap: a read past them is caught.
        auto data = std::make_unique<char[]>(c.data.size() + 1);
        std::memcpy(data.get(), c.data.data(), c.data.size());
        const char* found = FindBytes(data.get(), c.pattern.data(), static_cast<int>(c.pattern.size()),
                                      static_cast<int>(c.data.size()));
        // The result is a pointer into the data, so it is turned into an offset for the
        // comparison, with null as -1.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - data.get()), c.at) << c.data << " / " << c.pattern;
    }
    // An empty pattern matches nowhere, not at offset 0, and a negative data length also gives
    // null.
    EXPECT_EQ(FindBytes("abc", "", 0, 3), nullptr);
    EXPECT_EQ(FindBytes("abc", "a", 1, -1), nullptr);
}

TEST(TextUtilities, DecimalsBytesAndReversal)
{
    char text[12];
    // The smallest int needs 11 characters plus the terminator, which fills all 12 bytes. The
    // returned length leaves the terminator out.
    EXPECT_EQ(IntToDecimal(-2147483647 - 1, text), 11);
    EXPECT_STREQ(text, "-2147483648");
    EXPECT_EQ(IntToDecimal(0, text), 1);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(BytesEqual("abcd", "abcx", 3), 1);
    EXPECT_EQ(BytesEqual("abcd", "abcx", 4), 0);
    uint8_t bytes[] = {1, 2, 3, 4, 5};
    ReverseBytes(bytes, 5);
    const uint8_t reversed[] = {5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(bytes, reversed, 5), 0);
}

TEST(TextUtilities, FormatLocalTimeWithoutLeadingZeros)
{
    vbp::ScopedLocalTimeOverride fixed({2007, 3, 5, 9, 4, 3});
    char out[64];
    FormatLocalTime(out);
    EXPECT_STREQ(out, "2007/3/5, 9:4:3");
    // Eight bytes hold seven characters and the terminator, so the text is cut after "2007/3/".
    char small[8];
    FormatLocalTime(small);
    EXPECT_STREQ(small, "2007/3/");
}

TEST(TextUtilities, AnsiToUtf8IsBoundedAtCharacterBoundaries)
{
    char out[64];
    AnsiToUtf8("Caf\xE9 \x80", out);
    EXPECT_STREQ(out, "Caf\xC3\xA9 \xE2\x82\xAC");
    char cut[5];
    AnsiToUtf8("Caf\xE9", cut);  // the two bytes of the e acute do not both fit
    EXPECT_STREQ(cut, "Caf");
    const std::string longText(400, 'a');
    char wide[512];
    AnsiToUtf8(longText.c_str(), wide);
    // 400 characters would fit into 512 bytes, yet 255 come out: the conversion has a limit of its
    // own besides the destination size.
    EXPECT_EQ(std::strlen(wide), 255u);
}

TEST(TextUtilities, PathParts)
{
    char out[64];
    EXPECT_EQ(GetDriveAndDir("/data/printer\\cROMs\\PPDFile", out), 0);
    EXPECT_STREQ(out, "/data/printer\\cROMs\\");
    // The buffer still holds the previous directory, so the empty result shows that a path without
    // a separator overwrites it.
    GetDriveAndDir("PPDFile", out);
    EXPECT_STREQ(out, "");
    // The extension starts at the last dot and keeps it, so "name.ext" stays whole as the name.
    const SplitPathParts parts = SplitPath("/a/b.c/name.ext.icc");
    EXPECT_EQ(parts.dir, "/a/b.c/");
    EXPECT_EQ(parts.name, "name.ext");
    EXPECT_EQ(parts.ext, ".icc");
    EXPECT_EQ(SplitPath("noext").ext, "");
}

TEST(MemoryUtilities, AllocZeroFillAndCopy)
{
    MemBlock zeroed(MemAlloc(64, 0x101));  // low byte 1
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    EXPECT_EQ(MemAlloc(-1, 1), nullptr);
    MemBlock empty(MemAlloc(0, 1));
    EXPECT_NE(empty, nullptr);
    uint8_t overlap[] = {1, 2, 3, 4, 5};
    // The source comes first and the destination second. The ranges overlap, and a plain ascending
    // byte copy would smear the first byte into 1, 1, 1, 1, 1.
    EXPECT_EQ(MemCopy(overlap, overlap + 1, 4), 4u);
    const uint8_t moved[] = {1, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(overlap, moved, 5), 0);
    EXPECT_EQ(MemFree(nullptr), 0);
}

TEST(ConsoleDiagnostics, WritesTheFormattedMessageAsIs)
{
    testing::internal::CaptureStdout();
    PrintConsoleError("RGB_NCWNewColorWorld Error = =%ld\n", -5102L);
    // A message of 600 characters is cut to 511, and no newline is added.
    PrintConsoleError("%s", std::string(600, 'z').c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "RGB_NCWNewColorWorld Error = =-5102\n" + std::string(511, 'z'));
}

}  // namespace
