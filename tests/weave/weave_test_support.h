#pragma once
// Helpers of the weave tests: a host that serves parameter files from memory
// and collects the printer bytes, an engine runner, and a decoder of the
// raster stream written for the tests from the printer's command language.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "weave/weave_engine.h"
#include "weave/weave_file_set.h"

namespace wvtest {

// The physical-memory figure every weave test runs with (set by the test
// environment): 8 GiB.
constexpr uint64_t kTestPhysicalMemory = uint64_t{8} << 30;

class FakeHost {
public:
    explicit FakeHost(std::map<int, std::vector<uint8_t>> files) : files_(std::move(files)) {}
    const WeaveOutputInit* init()
    {
        services_.context = this;
        services_.loadParamFile = &Load;
        services_.freeParamFile = &Free;
        services_.writeData = &Write;
        init_ = {0, 0, &services_};
        return &init_;
    }
    std::map<int, std::vector<uint8_t>>& files() { return files_; }
    std::vector<uint8_t>& out() { return out_; }
    int loads() const { return loads_; }
    int frees() const { return frees_; }

private:
    static const uint8_t* Load(void* context, int number, size_t* size);
    static void Free(void* context, const uint8_t* block);
    static int Write(void* context, const uint8_t* bytes, size_t count);

    std::map<int, std::vector<uint8_t>> files_;
    std::vector<uint8_t> out_;
    WeaveHostServices services_{};
    WeaveOutputInit init_{};
    int loads_ = 0;
    int frees_ = 0;
};

// Dot planes of a page: planes x lines x bytesPerLine bytes.
struct Planes {
    int planes = 0;
    int lines = 0;
    int bytesPerLine = 0;
    std::vector<uint8_t> bytes;
    uint8_t* Line(int plane, int line)
    {
        return bytes.data() + (static_cast<size_t>(plane) * static_cast<size_t>(lines) + static_cast<size_t>(line)) *
                                  static_cast<size_t>(bytesPerLine);
    }
    const uint8_t* Line(int plane, int line) const
    {
        return bytes.data() + (static_cast<size_t>(plane) * static_cast<size_t>(lines) + static_cast<size_t>(line)) *
                                  static_cast<size_t>(bytesPerLine);
    }
};

// Random planes with blank stretches, a blank plane, and dots in the first
// and last columns.
Planes RandomPlanes(int planes, int lines, int bytesPerLine, uint32_t seed, int density = 30);

struct EngineSetup {
    int inkMode = 1;
    int resX = 720;
    int resY = 720;
    int mediaType = 0;
    uint16_t flags = 0x2060 | 0x80;
    int bytesPerLine = 0;
    int pageLines = 0;
};

// Puts every line of each page (blank lines marked blank) and drains, then
// ends the page with a form feed as the print process does; answers false
// with a message on the first failure.
bool RunPages(WeaveContext* ctx, FakeHost& host, const std::vector<Planes>& pages, int linesPerCall,
              std::string* message);

// What the decoder rebuilt: per page, per engine plane (by colour code), the
// dots of each paper row at the pixel columns of the raster resolution.
struct DecodedPage {
    std::map<int, std::map<int64_t, std::vector<uint8_t>>> rows;  // plane -> paper row -> bytes
    int64_t doubleDots = 0;
    int64_t feeds = 0;
    int64_t negativeMoves = 0;
    int64_t rawBlocks = 0;     // raster headers of raw data
    int64_t packedBlocks = 0;  // raster headers of PackBits data
    int64_t inkModeCommands = 0;
    int64_t colourAfterMono = 0;  // colour raster blocks after a monochrome ink-mode command
};

struct DecodeResult {
    std::vector<DecodedPage> pages;
    std::string error;
};

// Decodes the newer raster commands of a stream; resX and resY are the
// raster resolution, rowBytes the width of the rebuilt rows.
// Plane k of the head sits headOffsets[k] lines below plane 0's nozzles.
DecodeResult DecodeStream(const std::vector<uint8_t>& stream, int resX, int resY, int bitsPerPixel, int rowBytes,
                          const std::vector<int>& headOffsets = {});

// Engine plane i is the caller's plane MapPlane(inkMode, i).
int MapPlane(int inkMode, int enginePlane);

// Compares the rebuilt page with the input; empty when they agree.
std::string ComparePage(const DecodedPage& page, const Planes& input, int inkMode, int topMarginLines);

}  // namespace wvtest
