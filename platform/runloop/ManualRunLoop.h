#pragma once

#include "RunLoop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace tavrel {

// A run loop driven by hand, with a clock that only moves when told to.
// Tests use it to step timers deterministically and to collect posts from other threads.
class ManualRunLoop : public RunLoop {
  public:
    explicit ManualRunLoop(double startTime = 0.0);
    ~ManualRunLoop() override;

    void post(Task task) override;
    TimerId addTimer(double intervalSeconds, bool repeats, Task fn) override;
    void cancelTimer(TimerId id) override;
    double now() const override { return now_; }

    // Runs every posted task, including ones posted while running. Returns how many ran.
    int runPending();

    // Moves the clock forward, firing due timers in time order and running posts between them.
    void advance(double seconds);

    // Runs posts until `done` holds or `realTimeoutSeconds` of wall time pass; for work that
    // arrives from another thread. Returns `done()`.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 5.0);

    std::size_t activeTimerCount() const { return timers_.size(); }

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    double now_;
};

} // namespace tavrel
