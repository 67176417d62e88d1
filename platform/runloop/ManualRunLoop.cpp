/*
 * A hand-stepped test loop: posts from any thread queue under a mutex and run in runPending(),
 * while timers, kept by id, fire in due order as advance() moves the clock. runUntil() sleeps on
 * the condition variable until a worker posts. Timers and the clock are used without the lock, so
 * only the owning thread may touch them.
 */
#include "ManualRunLoop.h"

#include <chrono>
#include <limits>

namespace tavrel {

ManualRunLoop::ManualRunLoop(double startTime) : now_(startTime) {}

ManualRunLoop::~ManualRunLoop() = default;

void ManualRunLoop::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Wakes runUntil(), which waits on this variable for the queue to become non-empty.
    posted_.notify_all();
}

RunLoop::TimerId ManualRunLoop::addTimer(double intervalSeconds, bool repeats, Task fn) {
    if (intervalSeconds < 0.0)
        intervalSeconds = 0.0;
    TimerId id = nextId_++;
    timers_[id] = Timer{intervalSeconds, now_ + intervalSeconds, repeats, std::move(fn)};
    return id;
}

void ManualRunLoop::cancelTimer(TimerId id) {
    timers_.erase(id);
}

int ManualRunLoop::runPending() {
    int ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty())
                return ran;
            // The lock is dropped before the task runs, so a task may post more; those are picked
            // up on the next pass.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

void ManualRunLoop::advance(double seconds) {
    const double end = now_ + seconds;
    runPending();
    for (;;) {
        // Ids start at 1, so 0 means none is left; on equal due times the lowest id fires first,
        // since only a strictly earlier time replaces the pick.
        TimerId nextId = 0;
        double nextDue = std::numeric_limits<double>::infinity();
        for (const auto& [id, timer] : timers_) {
            if (timer.due < nextDue) {
                nextDue = timer.due;
                nextId = id;
            }
        }
        // A small tolerance keeps sums of 1/30 s steps from missing their tick.
        if (nextId == 0 || nextDue > end + 1e-9)
            break;
        // An overdue timer fires at the current time; the clock never moves back.
        if (nextDue > now_)
            now_ = nextDue;
        auto it = timers_.find(nextId);
        // Copied before the timer may be erased, so a callback can cancel its own timer.
        Task fn = it->second.fn;
        if (it->second.repeats) {
            // A zero interval would never let the clock move; treat it as one tick per step.
            it->second.due += it->second.interval > 0.0 ? it->second.interval : (end - now_ + 1.0);
        } else {
            timers_.erase(it);
        }
        fn();
        runPending();
    }
    now_ = end;
    runPending();
}

bool ManualRunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(realTimeoutSeconds));
    for (;;) {
        runPending();
        if (done())
            return true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); }))
            return done();
    }
}

} // namespace tavrel
