#pragma once
// The raster part of the printer's byte stream: the commands the weave
// engine writes between the page set-up and the form feed (raster headers
// old and new with their raw or PackBits data, raster resolution, weave
// setting, feeds, horizontal moves and positions, dot size, ink mode,
// direction, pass end, colour selection, carriage return). The stream
// parser hands every such command here, and the decoder draws the dots into
// the page's planes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/vprinter/page_planes.h"

namespace vprinter {

class RasterDecoder {
public:
    explicit RasterDecoder(PagePlanes& page) : page_(page) {}

    // Start of a page: the head goes back to the top left, the units are
    // those of the page set-up and the paper is as wide as its paper size.
    void StartPage(const PageSetup& setup);
    // A page set-up command that comes after the page's first raster
    // command (the direction comes before the paper size): the units and the
    // paper change, the head stays.
    void UpdateSetup(const PageSetup& setup);

    // Decodes the command at the start of bytes (ESC ..., or CR): answers the
    // number of bytes it takes with its raster data, 0 when bytes hold only
    // a part of it (the caller comes back later with the same bytes and
    // more, so an answer of 0 must change nothing), -1 when it is not a
    // raster command or is malformed (error() says why).
    std::ptrdiff_t Feed(std::span<const uint8_t> bytes);

    // The form feed: the page is complete.
    void EndPage();

    const std::string& error() const { return error_; }
    // Counters for the page summary, over the decoder's life: complete
    // raster headers (old and new form) with their data, head passes (a
    // pass ends where the head moves down or a plane it printed prints
    // again), feed commands and lines fed.
    int64_t rasterCommands() const { return rasterCommands_; }
    int64_t passes() const { return passes_; }
    int64_t feeds() const { return feeds_; }
    int64_t fedLines() const { return fedLines_; }
    // Raster blocks with dots past the paper's right edge (those dots are
    // not drawn), and how many dots that were; the right end of the furthest
    // raster block (in horizontal units from the line start).
    int64_t offPaperBlocks() const { return offPaperBlocks_; }
    int64_t offPaperDots() const { return offPaperDots_; }
    int64_t rightmostEnd() const { return rightmostEnd_; }
    // The paper's width in horizontal units (0: the page set-up gave none).
    int64_t paperDots() const { return paperDots_; }

private:
    std::ptrdiff_t FeedParenthesised(std::span<const uint8_t> bytes, int64_t unitH);
    std::ptrdiff_t FeedRaster(std::span<const uint8_t> bytes, bool newer, int64_t unitV, int64_t unitH);

    PagePlanes& page_;
    PageSetup setup_{};
    std::string error_;
    int64_t rasterCommands_ = 0;
    int64_t passes_ = 0;
    int64_t feeds_ = 0;
    int64_t fedLines_ = 0;
    int64_t offPaperBlocks_ = 0;
    int64_t offPaperDots_ = 0;
    int64_t rightmostEnd_ = 0;
    int64_t paperDots_ = 0;
    uint32_t passPlanes_ = 0;  // planes the current pass has printed
    int64_t passY_ = -1;       // vertical position of the current pass
    // Decoder state of the current page (position, units, selected plane,
    // dot size, ...). The implementation keeps its state here.
    int64_t x_ = 0;
    int64_t y_ = 0;
    int32_t plane_ = 0;
    int32_t rasterUnitV_ = 0;  // ESC ( D vertical and horizontal units
    int32_t rasterUnitH_ = 0;
    int32_t dotSize_ = 0;
    int32_t weaveLines_ = 0;  // nozzle pitch of the weave setting
};

}  // namespace vprinter
