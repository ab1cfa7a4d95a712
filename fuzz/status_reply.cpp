// Printer status replies in both forms, and the status fields on their own,
// parsed into the status and ink records from the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "host/status_query.h"

namespace {

// Job store held in memory: only the 28 parameters keep what is written, while the other calls do
// nothing or give a fixed answer.
struct ParamStore final : vbhost::JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    // An index outside 0 to 27 reads as 0 and is dropped on write, so 28, for example, cannot
    // reach past params.
    int32_t GetParam(int i) const override { return i >= 0 && i < 28 ? params[static_cast<std::size_t>(i)] : 0; }
    void SetParam(int32_t v, int i) override
    {
        if (i >= 0 && i < 28) params[static_cast<std::size_t>(i)] = v;
    }
    bool GetEngineTable(vbhost::EngineTable&) const override { return false; }
    bool GetMediaRecord(int, vbhost::MediaRecord&) const override { return false; }
    int UpdatePageRecord(const vbhost::PageRecord&) override { return 0; }
    vbhost::PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}
    std::array<int32_t, 28> params{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, data == nullptr ? 0 : size);
    // Declared before the parser that is given it, so it is destroyed after the parser.
    ParamStore store;
    vbhost::CBackEnd_Status parser(nullptr, store, nullptr, nullptr);
    const int answer = parser.ParseStatusReply(bytes.data() == nullptr ? vbhost::ReplyBytes("") : bytes);
    if (answer < -1 || answer > 255) __builtin_trap();
    (void)parser.ParseBinaryStatus(bytes);
    (void)parser.ParseAsciiStatus(bytes);
    // The field parsers get the raw bytes without a reply around them, on the same parser as
    // above, so the checks below see what all these calls left together.
    if (!bytes.empty()) {
        parser.ParseInkLevels(bytes);
        parser.SetSerialNumber(bytes);
        parser.KeepStatusBlock32(bytes);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        parser.ParseIqField(text);
        parser.ParseInkField(text);
    }
    PrinterStatus status{};
    InkInfo ink{};
    parser.GetStoredStatus(&status, &ink);
    // A zero byte must lie within the array itself, or reading the message as a C string would run
    // past its end.
    if (std::memchr(status.message, 0, sizeof status.message) == nullptr) __builtin_trap();
    if (std::memchr(ink.serialNumber, 0, sizeof ink.serialNumber) == nullptr) __builtin_trap();
    // A block of 258 passes, one of 259 traps.
    if (parser.GetStatusBlock32().size() > 258) __builtin_trap();
    return 0;
}
