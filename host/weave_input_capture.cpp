/*
 * Keeps one process-wide observer pointer in an atomic slot and passes it the lines given to
 * NotifyWeaveInput, with the plane list cut at its first null.
 */
#include "host/weave_input_capture.h"

#include <atomic>

namespace vbhost {

namespace {

std::atomic<WeaveInputObserver*>& Slot()
{
    static std::atomic<WeaveInputObserver*> observer{nullptr};
    return observer;
}

}  // namespace

WeaveInputObserver* SetWeaveInputObserver(WeaveInputObserver* observer)
{
    // The exchange does not wait for a notification already running, so the replaced observer must
    // outlive it.
    return Slot().exchange(observer, std::memory_order_acq_rel);
}

void NotifyWeaveInput(int line, bool blank, int bytesPerLine, std::span<const uint8_t* const> planes)
{
    WeaveInputObserver* observer = Slot().load(std::memory_order_acquire);
    if (observer == nullptr) return;
    // The descriptor lists its planes first and leaves the rest null.
    std::size_t used = 0;
    while (used < planes.size() && planes[used] != nullptr) ++used;
    observer->OnWeaveInput(WeaveInputLine{line, blank, bytesPerLine, planes.first(used)});
}

}  // namespace vbhost
