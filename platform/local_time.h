#pragma once
// Local wall-clock time.
#include <optional>

namespace vbp {

struct LocalTime {
    int year = 0;    // e.g. 2007
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
};

LocalTime CurrentLocalTime();

// Test hook: while alive, CurrentLocalTime() answers `fixed`.
class ScopedLocalTimeOverride {
public:
    explicit ScopedLocalTimeOverride(LocalTime fixed);
    ~ScopedLocalTimeOverride();
    ScopedLocalTimeOverride(const ScopedLocalTimeOverride&) = delete;
    ScopedLocalTimeOverride& operator=(const ScopedLocalTimeOverride&) = delete;

private:
    std::optional<LocalTime> previous_;
};

}  // namespace vbp
