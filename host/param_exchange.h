#pragma once
// The exchange record the module hands to the host at start: the 256
// module-wide integer slots behind Set and Get, the page size the page
// geometry works out and the job trailer record.
#include <vorne_backend.h>

#include <array>
#include <cstdint>

namespace vbhost {

// Slot operations the host reaches through ParamExchange Set and Get.
// 0, or -1 for a slot above 255 (nothing stored, *value untouched).
int32_t SetExchangeSlot(uint32_t slot, int32_t value);
int32_t GetExchangeSlot(uint32_t slot, int32_t* value);

// The exchange record with its page-size and trailer records, made once at
// start. Making it clears every slot; version, Set and Get are filled by the
// device description.
class ExchangeRecords {
public:
    ExchangeRecords();
    virtual ~ExchangeRecords() = default;
    ExchangeRecords(const ExchangeRecords&) = delete;
    ExchangeRecords& operator=(const ExchangeRecords&) = delete;

    ParamExchange* exchange() { return &exchange_; }
    HostPageSize* pageSize() { return &pageSize_; }
    JobTrailerRecord* trailer() { return &trailer_; }

private:
    ParamExchange exchange_{};
    HostPageSize pageSize_{};
    JobTrailerRecord trailer_{};
    std::array<char, VB_JOB_TRAILER_BYTES> trailerText_{};
};

}  // namespace vbhost
