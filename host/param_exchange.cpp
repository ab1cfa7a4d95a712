#include "host/param_exchange.h"

namespace vbhost {
namespace {

// Module-wide slots; the host may use those the module does not read.
std::array<int32_t, VB_EXCHANGE_SLOTS> g_slots{};

}  // namespace

int32_t SetExchangeSlot(uint32_t slot, int32_t value)
{
    if (slot >= VB_EXCHANGE_SLOTS) return -1;
    g_slots[slot] = value;
    return 0;
}

int32_t GetExchangeSlot(uint32_t slot, int32_t* value)
{
    if (slot >= VB_EXCHANGE_SLOTS || value == nullptr) return -1;
    *value = g_slots[slot];
    return 0;
}

ExchangeRecords::ExchangeRecords()
{
    g_slots.fill(0);
    exchange_.pageSize = &pageSize_;
    exchange_.trailer = &trailer_;
    trailer_.text = trailerText_.data();
}

}  // namespace vbhost
