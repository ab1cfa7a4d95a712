/*
 * Splits a printer job's byte stream into commands and delivers each finished page to a callback.
 * Feed buffers the bytes and lets Step take one command at a time from the front; Step passes it
 * to the remote-mode, escape or raster handler, and the raster decoder draws into the shared
 * planes. A handler that answers 0 sees the same bytes again with more behind them, so it must not
 * record anything twice. The first error is final.
 */
#include "tools/vprinter/stream_parser.h"

#include <cstring>

namespace vprinter {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kPreambleByte = 0x11;
constexpr uint8_t kRemoteParams[] = {0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'};

// Little-endian: 40 0B 00 00 gives 0x0B40 = 2880, and FF FF FF FF gives -1. The bytes are widened
// to unsigned first because shifting an int by 24 could run into the sign bit.
int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

std::string Hex(uint64_t v)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

}  // namespace

StreamParser::StreamParser(PageDone onPage) : onPage_(std::move(onPage)) {}

// Keeps the first error only. The offset is that of the command's first byte, not of the byte
// found wrong inside it.
bool StreamParser::Fail(const std::string& why)
{
    if (error_.empty()) error_ = why + " at offset " + std::to_string(commandOffset_);
    return false;
}

bool StreamParser::Feed(std::span<const uint8_t> bytes)
{
    if (!error_.empty()) return false;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    while (at < pending_.size()) {
        commandOffset_ = offset_ + at;
        const std::ptrdiff_t used = Step(std::span(pending_).subspan(at));
        if (used < 0) {
            offset_ += at;
            pending_.clear();
            return false;
        }
        // The command is incomplete: its bytes stay in pending_ and are parsed from their start at
        // the next Feed.
        if (used == 0) break;
        at += static_cast<std::size_t>(used);
    }
    // Both steps belong together: offset_ must remain the stream position of pending_[0], or the
    // offsets in error messages drift.
    offset_ += at;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool StreamParser::Finish()
{
    if (!error_.empty()) return false;
    commandOffset_ = offset_;
    if (!pending_.empty()) return Fail("stream ends inside a command");
    if (pageOpen_) return Fail("stream ends inside a page");
    if (remoteMode_) return Fail("stream ends in remote mode");
    return true;
}

std::ptrdiff_t StreamParser::Step(std::span<const uint8_t> data)
{
    if (remoteMode_) return RemoteStep(data);
    const uint8_t b = data[0];
    if (b == kPreambleByte) {
        ++preamble_;
        return 1;
    }
    // NUL bytes are no-ops (a cancelled copy ends with a block of them).
    if (b == 0x00) return 1;
    if (b == kFormFeed) {
        // A form feed with no page open is skipped, so it produces no empty page.
        if (pageOpen_) EndPage();
        return 1;
    }
    if (b == 0x0D) return Raster(data);
    if (b == kEsc) return EscapeStep(data);
    Fail("unexpected byte " + Hex(b));
    return -1;
}

std::ptrdiff_t StreamParser::RemoteStep(std::span<const uint8_t> data)
{
    if (data[0] == kEsc) {
        // The exit: ESC 00 00 00.
        if (data.size() < 4) return 0;
        if (data[1] != 0 || data[2] != 0 || data[3] != 0) {
            Fail("escape inside remote mode");
            return -1;
        }
        remoteMode_ = false;
        return 4;
    }
    if (data.size() < 4) return 0;
    if (data[0] < 'A' || data[0] > 'Z' || data[1] < 'A' || data[1] > 'Z') {
        Fail("malformed remote command " + Hex(data[0]));
        return -1;
    }
    const std::size_t n = data[2] | (static_cast<std::size_t>(data[3]) << 8);
    // Nothing is stored until all parameters are there, otherwise the retry would record the
    // command twice. A length of 08 00 makes the command 4 + 8 = 12 bytes long.
    if (data.size() < 4 + n) return 0;
    remote_.push_back({std::string{static_cast<char>(data[0]), static_cast<char>(data[1])},
                       std::vector<uint8_t>(data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(n))});
    return static_cast<std::ptrdiff_t>(4 + n);
}

std::ptrdiff_t StreamParser::EscapeStep(std::span<const uint8_t> data)
{
    if (data.size() < 2) return 0;
    switch (data[1]) {
    case '@': ++resets_; return 2;
    case 'U':
        if (data.size() < 3) return 0;
        if (!rasterStarted_) setup_.direction = data[2] == '0' ? 0 : 1;
        // On an open page this counts as the first raster command, so set-up commands after it
        // reach the decoder through UpdateSetup.
        return pageOpen_ ? Raster(data) : 3;
    case '(': break;
    default: return Raster(data);
    }
    if (data.size() < 5) return 0;
    const std::size_t n = data[3] | (static_cast<std::size_t>(data[4]) << 8);
    // The length covers the parameters only. Raster gets the whole of data rather than params,
    // since raster data may follow them.
    if (data.size() < 5 + n) return 0;
    const auto params = data.subspan(5, n);
    const char kind = static_cast<char>(data[2]);
    switch (kind) {
    case 'R':
        // The length is compared first, which keeps memcmp inside params.
        if (n != sizeof kRemoteParams || std::memcmp(params.data(), kRemoteParams, n) != 0) {
            Fail("unknown remote-mode entry");
            return -1;
        }
        remoteMode_ = true;
        return static_cast<std::ptrdiff_t>(5 + n);
    case 'G':
    case 'U':
    case 'C':
    case 'c':
    case 'S': return SetupCommand(kind, params, 5 + n);
    case 'K':
        // Two parameter bytes: the page's colour mode; three: the raster's
        // ink mode.
        if (n == 2) return SetupCommand(kind, params, 5 + n);
        return Raster(data);
    default: return Raster(data);
    }
}

std::ptrdiff_t StreamParser::SetupCommand(char kind, std::span<const uint8_t> p, std::size_t total)
{
    const auto fail = [&](const char* what) {
        Fail(std::string("malformed ") + what);
        return std::ptrdiff_t{-1};
    };
    switch (kind) {
    case 'G':
        if (p.size() != 1) return fail("graphics mode");
        // OpenPage resets setup_, so it has to run before the mode is stored; on a page already
        // open it does nothing.
        OpenPage();
        setup_.graphicsMode = p[0] == 1;
        break;
    case 'U':
        if (p.size() != 5) return fail("unit");
        setup_.unitBase = p[3] | (p[4] << 8);
        // Must come before the divisions. Bytes 04 02 01 A0 05 give a base of 0x05A0 = 1440 and
        // units of 360, 720 and 1440.
        if (p[0] == 0 || p[1] == 0 || p[2] == 0) return fail("unit of zero");
        setup_.unitPage = setup_.unitBase / p[0];
        setup_.unitVertical = setup_.unitBase / p[1];
        setup_.unitHorizontal = setup_.unitBase / p[2];
        break;
    case 'C':
        if (p.size() != 4) return fail("page length");
        setup_.pageLength = Le32(p.data());
        break;
    case 'c':
        if (p.size() != 8) return fail("page format");
        setup_.topMargin = Le32(p.data());
        setup_.bottomMargin = Le32(p.data() + 4);
        break;
    case 'S':
        if (p.size() != 8) return fail("paper size");
        setup_.paperWidth = Le32(p.data());
        setup_.paperLength = Le32(p.data() + 4);
        break;
    case 'K': setup_.colorMode = p[1]; break;
    default: break;
    }
    if (kind != 'G' && !pageOpen_) OpenPage();
    // StartPage runs once a page, so later changes need this call. Before the first raster command
    // there is nothing to update.
    if (rasterStarted_) decoder_.UpdateSetup(setup_);
    return static_cast<std::ptrdiff_t>(total);
}

std::ptrdiff_t StreamParser::Raster(std::span<const uint8_t> data)
{
    if (!pageOpen_) OpenPage();
    // Starting waits for the first raster command so that the set-up before it is gathered. The
    // flag keeps a retried command from starting the page again, which would send the head back to
    // the top left.
    if (!rasterStarted_) {
        decoder_.StartPage(setup_);
        rasterStarted_ = true;
    }
    const std::ptrdiff_t used = decoder_.Feed(data);
    if (used < 0) {
        std::string why = decoder_.error().empty() ? "raster command" : decoder_.error();
        why += " (";
        why += Hex(data[0]);
        if (data.size() > 1) {
            why += ' ';
            why += Hex(data[1]);
        }
        why += ')';
        Fail(why);
    }
    return used;
}

void StreamParser::OpenPage()
{
    if (pageOpen_) return;
    pageOpen_ = true;
    rasterStarted_ = false;
    planes_.Clear();
    setup_ = PageSetup{};
    // The decoder counts over its whole life, so EndPage subtracts these: 120 at the start and 300
    // at the end make 180 for the page.
    pageRasterBase_ = decoder_.rasterCommands();
    pageFeedBase_ = decoder_.fedLines();
    pagePassBase_ = decoder_.passes();
    pageFeedCountBase_ = decoder_.feeds();
    pageOffBlocksBase_ = decoder_.offPaperBlocks();
    pageOffDotsBase_ = decoder_.offPaperDots();
}

void StreamParser::EndPage()
{
    // A page without raster commands still has to give the decoder its own set-up before it is
    // ended.
    if (!rasterStarted_) decoder_.StartPage(setup_);
    // Comes before the counters are read, so that anything the decoder adds at the page's end
    // belongs to this page.
    decoder_.EndPage();
    ++pages_;
    PageSummary summary;
    summary.number = pages_;
    summary.setup = setup_;
    summary.rasterCommands = decoder_.rasterCommands() - pageRasterBase_;
    summary.fedLines = decoder_.fedLines() - pageFeedBase_;
    summary.passes = decoder_.passes() - pagePassBase_;
    summary.feeds = decoder_.feeds() - pageFeedCountBase_;
    summary.droppedDots = planes_.droppedDots();
    summary.paperDots = decoder_.paperDots();
    summary.rightmostEnd = decoder_.rightmostEnd();
    summary.offPaperBlocks = decoder_.offPaperBlocks() - pageOffBlocksBase_;
    summary.offPaperDots = decoder_.offPaperDots() - pageOffDotsBase_;
    // The planes are cleared when the next page opens, so the callback must copy or write out what
    // it wants to keep.
    if (onPage_) onPage_(summary, planes_);
    pageOpen_ = false;
    rasterStarted_ = false;
}

}  // namespace vprinter
