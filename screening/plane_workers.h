#pragma once
// Worker threads of one band-screening engine. A band call hands the planes
// of its band to them and returns only when every plane is screened; between
// calls the workers wait, parked, and the engine's dispose ends them. The
// output is the same byte for byte for any number of threads: each plane
// writes its own rows, and a kernel that runs on a worker draws from its own
// copy of the generator, started at the place in the one stream where that
// plane's draws begin (see screening/plane_draws.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "screening/band_context.h"

// The thread limit of the back end: VB_THREADS when it holds a number from
// 1 to kHtMaxThreads, else 1 (every plane screened on the calling thread).
inline constexpr int kHtMaxThreads = 16;
int HtThreadSetting();

// Runs body(begin, end) over [0, count) cut into at most `threads` runs of
// whole items, one run a thread (the first on the calling thread), and
// returns when all are done. For the set-up's table builds, whose items
// each write their own part of a table. A run whose thread cannot be
// started is done on the calling thread.
template <class Body>
void HtParallelFor(int count, int threads, Body body)
{
    if (threads > count) threads = count;
    if (threads <= 1) {
        if (count > 0) body(0, count);
        return;
    }
    std::vector<std::thread> started;
    started.reserve(static_cast<std::size_t>(threads - 1));
    auto runBegin = [&](int t) { return static_cast<int>(int64_t{count} * t / threads); };
    for (int t = 1; t < threads; ++t) {
        const int begin = runBegin(t), end = runBegin(t + 1);
        try {
            started.emplace_back([&body, begin, end] { body(begin, end); });
        } catch (...) {
            body(begin, end);
        }
    }
    body(0, runBegin(1));
    for (std::thread& t : started) t.join();
}

class HtPlaneWorkers {
public:
    // threads counts the calling thread: threads - 1 workers are started.
    // Throws std::system_error when a thread cannot be started.
    explicit HtPlaneWorkers(int threads);
    ~HtPlaneWorkers();
    HtPlaneWorkers(const HtPlaneWorkers&) = delete;
    HtPlaneWorkers& operator=(const HtPlaneWorkers&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs job(arg, t) for every t from 0 to threads() - 1: t = 0 on the
    // calling thread, the others on the workers. Returns when all are done.
    void Run(void (*job)(void* arg, int thread), void* arg);

    // A context record for a plane that a worker screens with its own
    // generator (index 0 up to the planes of a band).
    HalftoneContext& PlaneContext(int index);

private:
    void WorkerLoop(int thread);

    std::vector<std::thread> workers_;
    std::vector<std::unique_ptr<HalftoneContext>> planeContexts_;
    void (*job_)(void*, int) = nullptr;
    void* arg_ = nullptr;
    // Moved on by one for every Run, and to ~0 when the workers must end.
    std::atomic<uint32_t> generation_{0};
    std::atomic<uint32_t> pending_{0};
    bool stopping_ = false;
};

// The engine's workers, made once the thread limit calls for more than one
// thread, or null (also when no thread can be started: the engine then
// screens on the calling thread alone).
HtPlaneWorkers* HtPlaneWorkersCreate(int threads);
void HtPlaneWorkersDispose(HtPlaneWorkers* workers);
