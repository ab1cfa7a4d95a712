/*
 * Decodes binary netpbm data into 8-bit interleaved samples and encodes such images again. ReadPnm
 * picks a header reader by the second byte; the reader moves a HeaderCursor over the text part,
 * and the place where the cursor stops is the offset of the first sample. Size, maximum value and
 * data length are checked before the sample buffer is allocated, and a refused file comes back as
 * an error text in PnmResult.
 */
#include "tools/refhost/pnm_image.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace refhost {
namespace {

constexpr int kMaxSampleValue = 65535;

// Walks the text header of a netpbm file within its bytes.
class HeaderCursor {
public:
    explicit HeaderCursor(std::span<const uint8_t> data) : data_(data) {}

    std::size_t position() const { return pos_; }

    // Skips white space and '#' comments that run to the end of the line.
    void SkipSpace()
    {
        while (pos_ < data_.size()) {
            if (data_[pos_] == '#') {
                while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
            } else if (std::isspace(data_[pos_]) != 0) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // Needs at least one digit and stops at the first other byte without taking it, so "640 480"
    // gives 640 and leaves the blank to the next call.
    std::optional<int64_t> Number()
    {
        SkipSpace();
        int64_t value = 0;
        std::size_t digits = 0;
        while (pos_ < data_.size() && std::isdigit(data_[pos_]) != 0) {
            value = value * 10 + (data_[pos_] - '0');
            ++pos_;
            // The tenth digit ends the read, leading zeros included, so value stays far below the
            // int64_t limit.
            if (++digits > 9) return std::nullopt;  // far beyond any accepted size
        }
        if (digits == 0) return std::nullopt;
        return value;
    }

    // The word is empty only at the end of the data, which is how ReadPamHeader notices that
    // ENDHDR is missing.
    std::string Word()
    {
        SkipSpace();
        std::string word;
        while (pos_ < data_.size() && std::isspace(data_[pos_]) == 0) word.push_back(static_cast<char>(data_[pos_++]));
        return word;
    }

    // The single white-space byte that ends a P5 or P6 header.
    bool EndOfHeader()
    {
        // Takes exactly one byte, because the samples follow at once: a first sample of 32 or 35
        // would pass for a blank or a '#' comment if SkipSpace ran here.
        if (pos_ >= data_.size() || std::isspace(data_[pos_]) == 0) return false;
        ++pos_;
        return true;
    }

    // The rest of a PAM header line after its keyword.
    void SkipLine()
    {
        while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
        if (pos_ < data_.size()) ++pos_;
    }

private:
    std::span<const uint8_t> data_;
    std::size_t pos_ = 0;
};

// Holds the values as read, before any range check. A size or maximum value that a PAM header
// leaves out stays 0, which ReadPnm then refuses.
struct Header {
    ImageKind kind = ImageKind::Gray;
    int64_t width = 0;
    int64_t height = 0;
    int64_t maxValue = 0;
    std::size_t dataOffset = 0;
};

PnmResult Fail(std::string why)
{
    PnmResult r;
    r.error = std::move(why);
    return r;
}

std::optional<std::string> ReadPlainHeader(HeaderCursor& cursor, Header& h)
{
    const auto w = cursor.Number();
    const auto ht = cursor.Number();
    const auto max = cursor.Number();
    if (!w || !ht || !max) return "incomplete header";
    if (!cursor.EndOfHeader()) return "header not ended by white space";
    h.width = *w;
    h.height = *ht;
    h.maxValue = *max;
    h.dataOffset = cursor.position();
    return std::nullopt;
}

// Takes the fields in any order until ENDHDR; a repeated field overwrites the earlier value.
std::optional<std::string> ReadPamHeader(HeaderCursor& cursor, Header& h)
{
    int64_t depth = 0;
    std::string tuple;
    for (;;) {
        const std::string key = cursor.Word();
        if (key.empty()) return "PAM header without ENDHDR";
        if (key == "ENDHDR") {
            cursor.SkipLine();
            break;
        }
        // The value of this field is text, so it has to be handled before the Number call below.
        if (key == "TUPLTYPE") {
            tuple = cursor.Word();
            cursor.SkipLine();
            continue;
        }
        const auto value = cursor.Number();
        if (!value) return "PAM header field " + key + " without a number";
        if (key == "WIDTH")
            h.width = *value;
        else if (key == "HEIGHT")
            h.height = *value;
        else if (key == "DEPTH")
            depth = *value;
        else if (key == "MAXVAL")
            h.maxValue = *value;
        else
            return "unknown PAM header field " + key;
    }
    // Without a tuple type, depths 1 and 3 count as grey and RGB. Depth 4 must name CMYK, since
    // four channels could just as well be RGB with alpha.
    if (depth == 1 && (tuple.empty() || tuple == "GRAYSCALE"))
        h.kind = ImageKind::Gray;
    else if (depth == 3 && (tuple.empty() || tuple == "RGB"))
        h.kind = ImageKind::Rgb;
    else if (depth == 4 && tuple == "CMYK")
        h.kind = ImageKind::Cmyk;
    else
        return "PAM image of depth " + std::to_string(depth) + " and tuple type '" + tuple + "' not supported";
    h.dataOffset = cursor.position();
    return std::nullopt;
}

// Maps 0..maxValue to 0..255, rounded to nearest by adding half the divisor: 16 of 31 gives (4080
// + 15) / 31 = 132. A sample above the maximum becomes 255. With maxValue up to 65535 the product
// fits 32 bits.
uint8_t Scale(uint32_t value, uint32_t maxValue)
{
    if (value >= maxValue) return 255;
    return static_cast<uint8_t>((value * 255 + maxValue / 2) / maxValue);
}

}  // namespace

int ChannelsOf(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Gray: return 1;
    case ImageKind::Rgb: return 3;
    case ImageKind::Cmyk: return 4;
    }
    return 1;
}

PnmResult ReadPnm(std::span<const uint8_t> data)
{
    if (data.size() < 2 || data[0] != 'P') return Fail("not a netpbm file");
    HeaderCursor cursor(data.subspan(2));
    Header h;
    std::optional<std::string> error;
    switch (data[1]) {
    case '5':
        h.kind = ImageKind::Gray;
        error = ReadPlainHeader(cursor, h);
        break;
    case '6':
        h.kind = ImageKind::Rgb;
        error = ReadPlainHeader(cursor, h);
        break;
    case '7': error = ReadPamHeader(cursor, h); break;
    default: return Fail(std::string("netpbm variant P") + static_cast<char>(data[1]) + " not supported");
    }
    if (error) return Fail(*error);
    if (h.width < 1 || h.height < 1 || h.width > kMaxImageSide || h.height > kMaxImageSide)
        return Fail("image size out of range");
    if (h.maxValue < 1 || h.maxValue > kMaxSampleValue) return Fail("maximum sample value out of range");

    const std::size_t channels = static_cast<std::size_t>(ChannelsOf(h.kind));
    // The side limits checked above keep this product at or below 2^34, and the limit below also
    // bounds the later count * sampleBytes.
    const std::size_t count = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) * channels;
    if (count > kMaxImageSamples) return Fail("image too large");
    const std::size_t sampleBytes = h.maxValue > 255 ? 2 : 1;
    // The cursor started behind the two magic bytes, so its position is 2 short of the file
    // offset.
    const std::size_t offset = 2 + h.dataOffset;
    // The first test keeps the subtraction from wrapping below zero. Bytes after the last sample
    // are ignored.
    if (data.size() < offset || data.size() - offset < count * sampleBytes) return Fail("image data cut short");

    PnmResult r;
    r.ok = true;
    r.image.kind = h.kind;
    r.image.width = static_cast<int32_t>(h.width);
    r.image.height = static_cast<int32_t>(h.height);
    r.image.samples.resize(count);
    const uint8_t* in = data.data() + offset;
    const auto maxValue = static_cast<uint32_t>(h.maxValue);
    if (sampleBytes == 1 && maxValue == 255) {
        std::copy(in, in + count, r.image.samples.begin());
    } else if (sampleBytes == 1) {
        for (std::size_t i = 0; i < count; ++i) r.image.samples[i] = Scale(in[i], maxValue);
    } else {
        // Two-byte samples are stored high byte first: 0x12 0x34 is 0x1234.
        for (std::size_t i = 0; i < count; ++i)
            r.image.samples[i] = Scale(static_cast<uint32_t>(in[2 * i] << 8 | in[2 * i + 1]), maxValue);
    }
    return r;
}

// Each header ends in one newline, the single byte ReadPnm skips before the samples. The samples
// are appended as they stand, so their count must already match width, height and kind.
std::vector<uint8_t> WritePnm(const RasterImage& image)
{
    std::string header;
    const std::string size = std::to_string(image.width) + " " + std::to_string(image.height);
    switch (image.kind) {
    case ImageKind::Gray: header = "P5\n" + size + "\n255\n"; break;
    case ImageKind::Rgb: header = "P6\n" + size + "\n255\n"; break;
    case ImageKind::Cmyk:
        header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                 "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
        break;
    }
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.samples.begin(), image.samples.end());
    return out;
}

}  // namespace refhost
