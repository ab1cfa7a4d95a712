// The reference host's reader of P5, P6 and P7 page images.
#include "tools/refhost/pnm_image.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using refhost::ImageKind;

// Joins a text header and binary samples. The samples come as a separate list because a string
// made from a literal ends at its first zero byte, and zero is a common sample.
std::vector<uint8_t> Bytes(const std::string& header, std::vector<uint8_t> body = {})
{
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(PnmReader, ReadsEveryKindAndScalesSamples)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        ImageKind kind;
        int32_t width, height;
        std::vector<uint8_t> samples;
    };
    // Samples come out on a scale of 0 to 255 whatever maximum the header names. A maximum above
    // 255 means two bytes a sample, so the sixteen-bit case needs four bytes for two pixels.
    const Case cases[] = {
        {"grey", Bytes("P5\n2 1\n255\n", {0, 200}), ImageKind::Gray, 2, 1, {0, 200}},
        {"rgb with comment",
         Bytes("P6\n# made by hand\n1 2\n255\n", {1, 2, 3, 4, 5, 6}),
         ImageKind::Rgb,
         1,
         2,
         {1, 2, 3, 4, 5, 6}},
        {"cmyk pam",
         Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", {9, 8, 7, 6}),
         ImageKind::Cmyk,
         1,
         1,
         {9, 8, 7, 6}},
        {"grey pam",
         Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {5, 6}),
         ImageKind::Gray,
         2,
         1,
         {5, 6}},
        // 5 of 15 is a third of the way: 85.
        {"maximum 15", Bytes("P5 3 1 15\n", {0, 5, 15}), ImageKind::Gray, 3, 1, {0, 85, 255}},
        // Two bytes a sample, big-endian: 0x8000 of 65535 rounds to 128.
        {"sixteen bits", Bytes("P5\n2 1\n65535\n", {0x80, 0x00, 0xFF, 0xFF}), ImageKind::Gray, 2, 1, {128, 255}},
        {"trailing bytes ignored", Bytes("P5\n1 1\n255\n", {3, 4, 5}), ImageKind::Gray, 1, 1, {3}},
    };
    for (const Case& c : cases) {
        const refhost::PnmResult r = refhost::ReadPnm(c.data);
        // The image is compared only after a successful read, and the reader's own message is
        // shown if it fails.
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.image.kind, c.kind) << c.name;
        EXPECT_EQ(r.image.width, c.width) << c.name;
        EXPECT_EQ(r.image.height, c.height) << c.name;
        EXPECT_EQ(r.image.samples, c.samples) << c.name;
    }
}

TEST(PnmReader, RefusesMalformedImages)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    // Several cases sit just past a rule. A maximum of 1000 needs two bytes a sample, so two
    // pixels need four bytes and three are too few. "P5\n2 1\n255" lacks the whitespace that must
    // separate the maximum from the data. A PAM depth of 4 is accepted as CMYK only when the tuple
    // type says so, and RGB_ALPHA does not.
    const Case cases[] = {
        {"empty", {}},
        {"not netpbm", Bytes("GIF89a")},
        {"ascii variant", Bytes("P3\n1 1\n255\n0 0 0\n")},
        {"data cut short", Bytes("P6\n2 2\n255\n", {1, 2, 3})},
        {"sixteen-bit data cut short", Bytes("P5\n2 1\n1000\n", {0, 1, 0})},
        {"no header end", Bytes("P5\n2 1\n255")},
        {"missing height", Bytes("P5\n2\n")},
        {"zero width", Bytes("P5\n0 1\n255\n")},
        {"zero maximum", Bytes("P5\n1 1\n0\n", {0})},
        {"maximum too large", Bytes("P5\n1 1\n70000\n", {0, 0})},
        {"huge width", Bytes("P5\n99999999999 1\n255\n", {0})},
        {"side beyond the limit", Bytes("P5\n70000 1\n255\n", {0})},
        {"pam without end", Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", {0})},
        {"pam depth 2", Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n", {0, 0})},
        {"pam depth 4 without cmyk",
         Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {0, 0, 0, 0})},
        {"pam unknown field", Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nCOLOUR 3\nMAXVAL 255\nENDHDR\n", {0})},
    };
    for (const Case& c : cases) {
        const refhost::PnmResult r = refhost::ReadPnm(c.data);
        EXPECT_FALSE(r.ok) << c.name;
        // A refusal must also carry a message, as callers print it.
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
}

TEST(PnmReader, WriterOutputReadsBack)
{
    for (const ImageKind kind : {ImageKind::Gray, ImageKind::Rgb, ImageKind::Cmyk}) {
        refhost::RasterImage image;
        image.kind = kind;
        image.width = 3;
        image.height = 2;
        // RowBytes depends on the kind and the width, so both are set before the buffer is sized.
        image.samples.resize(image.RowBytes() * 2);
        // Multiples of 37 wrap at 256, so 7 * 37 = 259 is stored as 3. As 37 is odd, no value
        // repeats within the 24 samples of the largest case, and swapped channels or pixels would
        // show.
        for (std::size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = static_cast<uint8_t>(i * 37);
        const refhost::PnmResult r = refhost::ReadPnm(refhost::WritePnm(image));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.image.kind, kind);
        EXPECT_EQ(r.image.width, 3);
        EXPECT_EQ(r.image.height, 2);
        EXPECT_EQ(r.image.samples, image.samples);
    }
}

}  // namespace
