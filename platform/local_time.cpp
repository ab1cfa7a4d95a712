/*
 * Reads the local wall clock, unless a process-wide override set by ScopedLocalTimeOverride
 * supplies a fixed time; nested overrides must end in reverse order.
 */
#include "platform/local_time.h"

#include <ctime>

namespace vbp {

namespace {
std::optional<LocalTime>& TimeOverride()
{
    static std::optional<LocalTime> value;
    return value;
}
}  // namespace

LocalTime CurrentLocalTime()
{
    if (TimeOverride()) {
        return *TimeOverride();
    }
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return LocalTime{};
    }
    // tm counts years from 1900 and months from 0, so 107 and 0 become 2007 and 1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

ScopedLocalTimeOverride::ScopedLocalTimeOverride(LocalTime fixed) : previous_(TimeOverride())
{
    TimeOverride() = fixed;
}

ScopedLocalTimeOverride::~ScopedLocalTimeOverride() { TimeOverride() = previous_; }

}  // namespace vbp
