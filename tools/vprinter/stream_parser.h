#pragma once
// The printer's side of the byte stream: the job frame (preamble, reset,
// remote mode with its two-letter commands), the page set-up, the raster
// commands (handed to the raster decoder) and the form feed that ends each
// page. The stream may come in pieces of any size.
#include "tools/vprinter/page_planes.h"
#include "tools/vprinter/raster_decoder.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vprinter {

// One two-letter command of remote mode.
struct RemoteCommand {
    std::string name;  // two letters
    std::vector<uint8_t> params;
    bool operator==(const RemoteCommand&) const = default;
};

// What one page brought besides its dots.
struct PageSummary {
    int number = 0;  // from 1
    PageSetup setup;
    int64_t rasterCommands = 0;
    int64_t passes = 0;
    int64_t feeds = 0;
    int64_t fedLines = 0;
    uint64_t droppedDots = 0;
    // The paper's width and the furthest right end of a raster block, in
    // horizontal units; raster blocks with dots past the paper's right edge
    // and those dots (not drawn). Such a page is printed wrong.
    int64_t paperDots = 0;
    int64_t rightmostEnd = 0;
    int64_t offPaperBlocks = 0;
    int64_t offPaperDots = 0;
    bool Wrong() const { return offPaperBlocks > 0; }
};

class StreamParser {
public:
    using PageDone = std::function<void(const PageSummary&, const PagePlanes&)>;

    explicit StreamParser(PageDone onPage);

    // Parses what it can; false once the stream is malformed (error() says
    // where and why; later bytes are ignored).
    bool Feed(std::span<const uint8_t> bytes);
    // End of the stream: false when a command was cut off or a page was
    // left without its form feed.
    bool Finish();

    const std::string& error() const { return error_; }
    int pages() const { return pages_; }
    int jobResets() const { return resets_; }
    uint64_t preambleBytes() const { return preamble_; }
    // Every remote command of the stream, in order.
    const std::vector<RemoteCommand>& remoteCommands() const { return remote_; }
    bool inRemoteMode() const { return remoteMode_; }
    bool pageOpen() const { return pageOpen_; }

private:
    // Bytes the command at the start of data takes: > 0 done, 0 need more,
    // -1 malformed.
    std::ptrdiff_t Step(std::span<const uint8_t> data);
    std::ptrdiff_t RemoteStep(std::span<const uint8_t> data);
    std::ptrdiff_t EscapeStep(std::span<const uint8_t> data);
    std::ptrdiff_t SetupCommand(char kind, std::span<const uint8_t> params, std::size_t total);
    std::ptrdiff_t Raster(std::span<const uint8_t> data);
    void OpenPage();
    void EndPage();
    bool Fail(const std::string& why);

    PageDone onPage_;
    PagePlanes planes_;
    RasterDecoder decoder_{planes_};
    PageSetup setup_;
    std::vector<uint8_t> pending_;
    uint64_t offset_ = 0;  // stream offset of pending_[0]
    uint64_t commandOffset_ = 0;
    std::string error_;
    std::vector<RemoteCommand> remote_;
    bool remoteMode_ = false;
    bool pageOpen_ = false;
    bool rasterStarted_ = false;
    int pages_ = 0;
    int resets_ = 0;
    uint64_t preamble_ = 0;
    int64_t pageRasterBase_ = 0;
    int64_t pageFeedBase_ = 0;
    int64_t pagePassBase_ = 0;
    int64_t pageFeedCountBase_ = 0;
    int64_t pageOffBlocksBase_ = 0;
    int64_t pageOffDotsBase_ = 0;
};

}  // namespace vprinter
