#pragma once
// Page images for the reference host: the netpbm formats P5 (grey), P6 (RGB)
// and P7 (PAM) with the tuple types GRAYSCALE, RGB and CMYK, 8 or 16 bits a
// sample. The reader and the writer of the formats live here together.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace refhost {

enum class ImageKind { Gray, Rgb, Cmyk };

int ChannelsOf(ImageKind kind);

// An 8-bit image, samples interleaved, rows without padding. For grey and
// RGB 255 is white; for CMYK 0 is no ink.
struct RasterImage {
    ImageKind kind = ImageKind::Gray;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> samples;

    uint8_t* Row(int32_t y) { return samples.data() + static_cast<std::size_t>(y) * RowBytes(); }
    const uint8_t* Row(int32_t y) const { return samples.data() + static_cast<std::size_t>(y) * RowBytes(); }
    std::size_t RowBytes() const
    {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(ChannelsOf(kind));
    }
};

// Largest image side and sample count the reader accepts.
inline constexpr int32_t kMaxImageSide = 1 << 16;
inline constexpr std::size_t kMaxImageSamples = std::size_t{1} << 30;

struct PnmResult {
    bool ok = false;
    std::string error;  // why the data was refused
    RasterImage image;
};

// Reads one image from the whole file's bytes. Samples of a maximum value
// other than 255 are scaled to 0-255.
PnmResult ReadPnm(std::span<const uint8_t> data);

// P5 for grey, P6 for RGB, P7 with TUPLTYPE CMYK for CMYK; 8 bits a sample.
std::vector<uint8_t> WritePnm(const RasterImage& image);

}  // namespace refhost
