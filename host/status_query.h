#pragma once
// The printer status query (CBackEnd_Status): asks the printer over the status channel of the
// I/O handler and turns its reply into the module-wide status and ink
// records. Two reply forms exist: text with "ST:", "ER:", "IQ:" and "INK:"
// fields, and a block reply "@BDC ST2\r\n" with a little-endian 16-bit
// length and numbered fields {id, length n, n data bytes}.
//
// A reply is read as the 256-byte buffer the query fills: the bytes given
// (at most 256) followed by zeros. Nothing outside that buffer is read.
#include "host/back_end_base.h"
#include "host/io_handler.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vbhost {

inline constexpr std::size_t kStatusReplyBytes = 256;
inline constexpr int kErrorMessageTable = 21000;
// Message of error code 0.
inline constexpr unsigned kNoErrorMessage = 8;
inline constexpr int kStatusCallbackAbort = -1000;

inline constexpr std::string_view kIgnoredReplyPrefix = "@QRL STATUS CODE=";
inline constexpr std::string_view kBlockReplyPrefix = "@BDC ST2\r\n";
inline constexpr std::string_view kNoStatusText = "No Printer Status";

// Status field ids of the block reply.
enum BlockField : uint8_t {
    kFieldPrinterStatus = 1,
    kFieldError = 2,
    kFieldPaperPath = 6,
    kFieldByte13 = 13,
    kFieldInkLevels = 15,
    kFieldSerialNumber = 31,
    kFieldPrinterBlock = 32,
};

// The offset of the first position in 0 .. positions - 1 at which the
// pattern lies wholly inside data, or -1.
int FindText(std::span<const uint8_t> data, int positions, std::string_view pattern);

class CBackEnd_Status : public CBackEnd, public StatusParser {
public:
    using ChannelSource = std::function<StatusChannel*()>;

    // locator gives the error messages (string table 21000; may be null);
    // channel the current I/O handler (may answer null).
    CBackEnd_Status(std::shared_ptr<StatusRecords> records, JobStore& store, DataLocator* locator,
                    ChannelSource channel);
    ~CBackEnd_Status() override = default;

    int QueryPrinterStatus(PrinterStatus* out, InkInfo* inkOut) override;
    int ParseStatusReply(std::span<const uint8_t> reply);
    // A live query that got no reply at all: the printer state is unknown.
    void ForgetPrinterState();
    int ParseAsciiStatus(std::span<const uint8_t> reply);
    int ParseBinaryStatus(std::span<const uint8_t> reply);
    int errorHandler(void (*fn)(), int err, std::span<const uint8_t> reply);

private:
    void SetErrorWithMessage(int32_t code);
    std::string ErrorMessage(int32_t code);

    DataLocator* locator_;
    ChannelSource channel_;
};

// Writers of the two reply forms (the virtual printer and the tests answer
// with them). A block field is {id, data}; data longer than 255 bytes is cut.
struct BlockReplyField {
    uint8_t id = 0;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> WriteBlockReply(std::span<const BlockReplyField> fields);
// "ST:<pair>;ER:<two hex digits>;IQ:<14 hex digits>;INK:<ink>;" with the
// levels in the order black, cyan, magenta, yellow, light magenta, light
// black, light cyan.
std::string WriteTextReply(std::string_view pair, uint8_t error, std::span<const uint8_t, 7> levels,
                           std::string_view ink);

inline std::span<const uint8_t> ReplyBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace vbhost
