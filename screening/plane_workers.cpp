#include "screening/plane_workers.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

int HtThreadSetting()
{
    if (const char* text = std::getenv("VB_THREADS"); text != nullptr && *text != '\0') {
        int value = 0;
        const char* end = text + std::strlen(text);
        const auto [ptr, ec] = std::from_chars(text, end, value);
        if (ec == std::errc{} && ptr == end && value >= 1 && value <= kHtMaxThreads) return value;
    }
    // The planes' threads meet once a band call (a pair of raster lines);
    // measured on an eight-core machine that wait costs more than the split
    // work saves, so threads are only used when the setting asks for them.
    return 1;
}

HtPlaneWorkers::HtPlaneWorkers(int threads)
{
    workers_.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
    try {
        for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { WorkerLoop(t); });
    } catch (...) {
        stopping_ = true;
        generation_.store(~0u, std::memory_order_release);
        generation_.notify_all();
        for (std::thread& w : workers_) w.join();
        throw;
    }
}

HtPlaneWorkers::~HtPlaneWorkers()
{
    stopping_ = true;
    generation_.store(~0u, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& w : workers_) w.join();
}

namespace {

// Waits until `value` differs from `old`, parked. A spin before parking was
// measured on a busy machine: it cost CPU time and won no wall time.
void WaitChange(const std::atomic<uint32_t>& value, uint32_t old) { value.wait(old, std::memory_order_acquire); }

}  // namespace

void HtPlaneWorkers::WorkerLoop(int thread)
{
    uint32_t seen = 0;
    for (;;) {
        WaitChange(generation_, seen);
        const uint32_t now = generation_.load(std::memory_order_acquire);
        if (now == seen) continue;
        if (now == ~0u && stopping_) return;
        seen = now;
        job_(arg_, thread);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void HtPlaneWorkers::Run(void (*job)(void*, int), void* arg)
{
    if (workers_.empty()) {
        job(arg, 0);
        return;
    }
    job_ = job;
    arg_ = arg;
    pending_.store(static_cast<uint32_t>(workers_.size()), std::memory_order_relaxed);
    // Never ~0, which ends the workers.
    uint32_t next = generation_.load(std::memory_order_relaxed) + 1;
    if (next == ~0u) next = 1;
    generation_.store(next, std::memory_order_release);
    generation_.notify_all();
    job(arg, 0);
    for (uint32_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire))
        WaitChange(pending_, left);
}

HalftoneContext& HtPlaneWorkers::PlaneContext(int index)
{
    while (planeContexts_.size() <= static_cast<std::size_t>(index))
        planeContexts_.push_back(std::make_unique<HalftoneContext>());
    return *planeContexts_[static_cast<std::size_t>(index)];
}

HtPlaneWorkers* HtPlaneWorkersCreate(int threads)
{
    if (threads <= 1) return nullptr;
    try {
        return std::make_unique<HtPlaneWorkers>(threads).release();
    } catch (...) {
        return nullptr;
    }
}

void HtPlaneWorkersDispose(HtPlaneWorkers* workers) { std::unique_ptr<HtPlaneWorkers> owned(workers); }
