/*
 * A wall-clock loop: posts from any thread queue under a mutex, timers keep due times in
 * steady-clock seconds, and run() alternates between them on its own thread, sleeping on the
 * condition variable until a post arrives, the earliest timer is due or the poll interval ends.
 */
#include "SteadyRunLoop.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tavrel {

SteadyRunLoop::SteadyRunLoop() = default;
SteadyRunLoop::~SteadyRunLoop() = default;

double SteadyRunLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyRunLoop::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

RunLoop::TimerId SteadyRunLoop::addTimer(double intervalSeconds, bool repeats, Task fn) {
    intervalSeconds = std::max(intervalSeconds, 0.0);
    const TimerId id = nextId_++;
    timers_[id] = Timer{intervalSeconds, now() + intervalSeconds, repeats, std::move(fn)};
    return id;
}

void SteadyRunLoop::cancelTimer(TimerId id) {
    timers_.erase(id);
}

// Fires the earliest due timer, if any.
bool SteadyRunLoop::runDueTimer() {
    const double current = now();
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Among due timers the earliest wins; on equal times the lowest id, since only a strictly
        // earlier time replaces the pick.
        if (it->second.due <= current &&
            (next == timers_.end() || it->second.due < next->second.due))
            next = it;
    }
    if (next == timers_.end())
        return false;
    Task fn = next->second.fn;
    if (next->second.repeats) {
        // Fires at start + k * interval; after a stall it skips the ticks it missed.
        const double interval = std::max(next->second.interval, 1e-3);
        // For example with interval 0.1, due 1.0 and now 1.35, due steps to about 1.4 and the
        // callback runs once.
        while (next->second.due <= current)
            next->second.due += interval;
    } else {
        timers_.erase(next);
    }
    fn();
    return true;
}

void SteadyRunLoop::run(const std::function<bool()>& done, double pollSeconds) {
    while (!done()) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (tasks_.empty()) {
                double wait = pollSeconds;
                const double current = now();
                for (const auto& entry : timers_)
                    wait = std::min(wait, std::max(entry.second.due - current, 0.0));
                // With a timer already due the wait is zero and the loop goes straight to it.
                if (wait > 0)
                    posted_.wait_for(lock, std::chrono::duration<double>(wait),
                                     [this] { return !tasks_.empty(); });
            }
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        // A post always runs before any timer, and only one piece of work runs per pass before
        // `done` is checked again.
        if (task) {
            task();
            continue;
        }
        runDueTimer();
    }
}

} // namespace tavrel
