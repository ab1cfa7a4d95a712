/*
 * Asks the printer for its status and turns the reply into fields of the stored status record.
 * QueryPrinterStatus fetches the reply into a fixed buffer, ParseStatusReply picks the block or
 * the text parser by the reply's prefix, and the caller is answered from the record rather than
 * from the reply. errorHandler feeds replies it is given through the same parser and marks the
 * records busy around its callback, which keeps queries off the channel meanwhile. The two Write
 * functions build replies in the two formats.
 */
#include "host/status_query.h"

#include "host/byte_fields.h"
#include "host/text_utilities.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vbhost {
namespace {

// The query's reply buffer with room behind it, so that a field's data byte
// 0 (which a field of length 0 still names) is always inside.
struct ReplyBuffer {
    std::array<uint8_t, kStatusReplyBytes * 2> bytes{};

    explicit ReplyBuffer(std::span<const uint8_t> reply)
    {
        // A longer reply is cut to kStatusReplyBytes; a shorter one leaves zeros behind it, which
        // the text parser strips again.
        std::copy_n(reply.begin(), std::min(reply.size(), kStatusReplyBytes), bytes.begin());
    }
    std::span<const uint8_t> text() const { return std::span(bytes).first(kStatusReplyBytes); }
};

bool StartsWith(std::span<const uint8_t> data, std::string_view prefix)
{
    // The size is tested first, so that memcmp never reads past a short reply.
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

struct StatusPair {
    char text[3];
    int32_t status;
};
constexpr StatusPair kStatusPairs[] = {
    {"00", 0}, {"20", 2}, {"30", 3}, {"40", 4}, {"50", 5}, {"60", 6}, {"70", 7}, {"B0", 11}, {"C0", 12},
};

// Position of the text behind pattern when it is found with at least
// `following` characters behind it inside n; -1 otherwise.
int FindField(std::span<const uint8_t> text, int n, std::string_view pattern, int following)
{
    // n must lie between 0 and the size of text. In "ST:00;" with n of 6, "ST:" with 3 following
    // gives 3; with n of 5 the same search gives -1.
    const int at = FindText(text.first(static_cast<std::size_t>(n)), n, pattern);
    if (at < 0) return -1;
    const int behind = at + static_cast<int>(pattern.size());
    return behind + following <= n ? behind : -1;
}

std::string_view TextFrom(std::span<const uint8_t> text, int at)
{
    const auto rest = text.subspan(static_cast<std::size_t>(at));
    return {reinterpret_cast<const char*>(rest.data()), rest.size()};
}

// The caller must have made sure that both characters exist, as FindField does. "1F" gives 1 * 16
// + 15 = 31, and the cast keeps any result within 0 to 255.
int32_t HexPair(std::span<const uint8_t> text, int at)
{
    const unsigned high = HexDigitValue(static_cast<char>(text[static_cast<std::size_t>(at)]));
    const unsigned low = HexDigitValue(static_cast<char>(text[static_cast<std::size_t>(at) + 1]));
    return static_cast<int32_t>(static_cast<uint8_t>(high * 16 + low));
}

}  // namespace

// positions limits where a match may start, not where it ends: the pattern may run past it as long
// as it stays inside data. An empty pattern is never found.
int FindText(std::span<const uint8_t> data, int positions, std::string_view pattern)
{
    const auto size = static_cast<int64_t>(data.size());
    const auto length = static_cast<int64_t>(pattern.size());
    if (length == 0) return -1;
    for (int64_t i = 0; i < positions && i + length <= size; ++i) {
        if (std::memcmp(data.data() + i, pattern.data(), pattern.size()) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::vector<uint8_t> WriteBlockReply(std::span<const BlockReplyField> fields)
{
    std::vector<uint8_t> out(kBlockReplyPrefix.begin(), kBlockReplyPrefix.end());
    // Room for the length, which is known only after the fields have been added.
    out.resize(out.size() + 2);
    for (const BlockReplyField& field : fields) {
        // A field's length is a single byte, so longer data is cut to 255.
        const std::size_t n = std::min<std::size_t>(field.data.size(), 255);
        out.push_back(field.id);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), field.data.begin(), field.data.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Counts the field area alone, without the prefix and the length itself: one field with one
    // data byte gives 3.
    const std::size_t length = out.size() - kBlockReplyPrefix.size() - 2;
    StoreLe16(out.data() + kBlockReplyPrefix.size(), static_cast<uint16_t>(length));
    return out;
}

// Pair "00" with error 5 starts the reply with "ST:00;ER:05;IQ:", followed by two hex digits for
// each of the seven levels.
std::string WriteTextReply(std::string_view pair, uint8_t error, std::span<const uint8_t, 7> levels,
                           std::string_view ink)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto hex = [](std::string& s, uint8_t v) {
        s += kHex[v >> 4];
        s += kHex[v & 15];
    };
    std::string out = "ST:";
    out += pair;
    out += ";ER:";
    hex(out, error);
    out += ";IQ:";
    for (uint8_t level : levels) hex(out, level);
    out += ";INK:";
    out += ink;
    out += ';';
    return out;
}

CBackEnd_Status::CBackEnd_Status(std::shared_ptr<StatusRecords> records, JobStore& store, DataLocator* locator,
                                 ChannelSource channel)
    : CBackEnd(std::move(records), store), locator_(locator), channel_(std::move(channel))
{}

int CBackEnd_Status::QueryPrinterStatus(PrinterStatus* out, InkInfo* inkOut)
{
    std::array<char, kStatusReplyBytes> buffer{};
    std::copy(kNoStatusText.begin(), kNoStatusText.end(), buffer.begin());
    // The source is asked anew for each query, and may be empty or give null.
    StatusChannel* channel = channel_ ? channel_() : nullptr;
    // While the records are busy, or without a channel, the record is neither parsed into nor
    // forgotten, and the caller gets it as it stands.
    if (!records().busy && channel != nullptr) {
        // The status channel is opened only around a query that found it closed.
        if (channel->GetStatus(buffer.data(), kStatusReplyBytes) == -1) {
            channel->Open(kStatusChannelMode);
            // The answer is not needed: a buffer that still holds the text put in above tells that
            // no reply came.
            channel->GetStatus(buffer.data(), kStatusReplyBytes);
            channel->Close(kStatusChannelMode);
        }
        if (std::equal(kNoStatusText.begin(), kNoStatusText.end(), buffer.begin()))
            ForgetPrinterState();
        else
            ParseStatusReply(std::span(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size()));
    }
    return GetStoredStatus(out, inkOut);
}

void CBackEnd_Status::ForgetPrinterState()
{
    // A printer that does not answer is in no state we know: the record
    // reads as it did before the printer was ever reached, not as the last
    // state a job or a reply left (a dead printer would still read
    // "printing"). The ink levels stay the last ones reported.
    SetStatusField(kStatusState, 0, nullptr);
    SetStatusField(kStatusPrinter, 0, nullptr);
    SetStatusField(kStatusError, 0, nullptr);
    SetStatusField(kStatusMessage, 0, "");
}

int CBackEnd_Status::ParseStatusReply(std::span<const uint8_t> reply)
{
    if (reply.data() == nullptr) return -1;
    // An ignored reply counts as success and leaves the record as it is.
    if (StartsWith(reply, kIgnoredReplyPrefix)) return 0;
    if (StartsWith(reply, kBlockReplyPrefix)) return ParseBinaryStatus(reply);
    return ParseAsciiStatus(reply);
}

int CBackEnd_Status::ParseAsciiStatus(std::span<const uint8_t> reply)
{
    const ReplyBuffer buffer(reply);
    const auto text = buffer.text();
    // Becomes the length without trailing zeros, so that the searches below do not take the
    // padding for field text.
    int n = static_cast<int>(kStatusReplyBytes);
    while (n > 0 && text[static_cast<std::size_t>(n) - 1] == 0) --n;

    // The 3 stands for the two characters of the pair and one more behind them, so a reply cut off
    // right after the pair is refused.
    const int st = FindField(text, n, "ST:", 3);
    if (st < 0) return -1;
    int32_t status = n;  // a pair outside the table reports the reply's length
    for (const StatusPair& pair : kStatusPairs) {
        if (text[static_cast<std::size_t>(st)] == pair.text[0] &&
            text[static_cast<std::size_t>(st) + 1] == pair.text[1])
            status = pair.status;
    }
    int32_t error = 0;
    // The error code is needed only with status 0; with any other status a reply without "ER:" is
    // still accepted.
    if (status == 0) {
        const int er = FindField(text, n, "ER:", 3);
        if (er < 0) return -1;
        error = HexPair(text, er);
    }
    const int iq = FindField(text, n, "IQ:", 3);
    if (iq < 0) return -1;
    ParseIqField(TextFrom(text, iq));
    const int ink = FindField(text, n, "INK:", 4);
    if (ink < 0) return -1;
    ParseInkField(TextFrom(text, ink));

    // Written only after every required field has been found, so a reply answered with -1 sets
    // none of these three fields here.
    SetStatusField(kStatusPrinter, status, nullptr);
    if (status != 0) {
        SetStatusField(kStatusError, 0, nullptr);
        SetStatusField(kStatusMessage, 1, nullptr);
        return 0;
    }
    SetErrorWithMessage(error);
    return error;
}

int CBackEnd_Status::ParseBinaryStatus(std::span<const uint8_t> reply)
{
    // The old error is cleared before the length is checked, so a block that is then refused
    // clears it as well.
    SetStatusField(kStatusError, 0, nullptr);
    SetStatusField(kStatusMessage, 1, nullptr);
    const ReplyBuffer buffer(reply);
    const auto& bytes = buffer.bytes;
    int remaining = LoadLe16(bytes.data() + kBlockReplyPrefix.size());
    // The fields start at byte 12. The shortest area accepted is 3 bytes, an id, a length and one
    // data byte, which gives an areaEnd of 15.
    const int areaEnd = 12 + remaining;
    if (areaEnd < 15 || areaEnd > static_cast<int>(kStatusReplyBytes)) return -1;

    bool sawStatus = false;
    int at = 12;
    // Fields are applied as they are met, so those in front of a malformed one stay stored
    // although the answer is -1.
    while (remaining > 0) {
        // A field must lie wholly inside the field area; one that overruns
        // it is not applied.
        if (at + 2 > areaEnd || at + 2 + bytes[static_cast<std::size_t>(at) + 1] > areaEnd) return -1;
        const uint8_t id = bytes[static_cast<std::size_t>(at)];
        const int length = bytes[static_cast<std::size_t>(at) + 1];
        const uint8_t data0 = bytes[static_cast<std::size_t>(at) + 2];
        const auto field =
            std::span(bytes).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(areaEnd - at));
        switch (id) {
        case kFieldPrinterStatus:
            sawStatus = true;
            SetStatusField(kStatusPrinter, data0, nullptr);
            // The order of the fields matters: an error field behind this one sets the error and
            // its message again.
            if (data0 != 0) {
                SetStatusField(kStatusError, 0, nullptr);
                SetStatusField(kStatusMessage, 1, nullptr);
            }
            break;
        case kFieldError: SetErrorWithMessage(data0); break;
        case kFieldPaperPath: SetInputSlotFromStatus(data0); break;
        case kFieldByte13: SetField13(data0); break;
        case kFieldInkLevels: ParseInkLevels(field); break;
        case kFieldSerialNumber: SetSerialNumber(field); break;
        case kFieldPrinterBlock: KeepStatusBlock32(field); break;
        // Unknown ids are passed over by their length.
        default: break;
        }
        // The sum of at and remaining stays areaEnd: with 7 bytes remaining, a field of length 1
        // moves at from 12 to 15 and leaves 4.
        at += length + 2;
        remaining -= length + 2;
    }
    // Without a printer status field the answer is -1, even though the other fields have been
    // stored.
    return sawStatus ? 0 : -1;
}

int CBackEnd_Status::errorHandler(void (*fn)(), int err, std::span<const uint8_t> reply)
{
    // An abort returns before the reply is parsed and before fn is called.
    if (err == kStatusCallbackAbort) return kStatusCallbackAbort;
    StatusChannel* channel = channel_ ? channel_() : nullptr;
    int answer = err;
    if (err == 0) {
        const int parsed = ParseStatusReply(reply);
        // A positive value is the printer's error code, already stored in the record, and not a
        // failure of this call; only a negative one is passed on.
        answer = parsed > 0 ? 0 : parsed;
    } else if (channel != nullptr) {
        channel->AfterClose();
    }
    if (fn != nullptr) {
        // A status query made from inside fn is answered from the record instead of using the
        // channel.
        records().busy = true;
        fn();
        records().busy = false;
        // Asked after fn has run, so that a cancel made during the callback is noticed.
        if (store().IsCancelled() == 1 && channel != nullptr) channel->AfterClose();
    }
    return answer;
}

void CBackEnd_Status::SetErrorWithMessage(int32_t code)
{
    SetStatusField(kStatusError, code, nullptr);
    const std::string message = ErrorMessage(code);
    SetStatusField(kStatusMessage, 0, message.c_str());
}

std::string CBackEnd_Status::ErrorMessage(int32_t code)
{
    std::string text;
    if (locator_ == nullptr) return text;
    // Code 0 has a string of its own; any other code is itself the number of its string.
    const unsigned k = code == 0 ? kNoErrorMessage : static_cast<unsigned>(code);
    // A failed read gives an empty text, so the error code is stored even when no message can be
    // found for it.
    if (locator_->ReadString(kErrorMessageTable, k, text) != 0) text.clear();
    return text;
}

}  // namespace vbhost
