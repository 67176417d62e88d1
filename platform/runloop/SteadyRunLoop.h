#pragma once

#include "RunLoop.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace tavrel {

// The main loop of a program without Qt (the command-line tool): posts and timers on the steady
// clock, run on the thread that calls run().
class SteadyRunLoop : public RunLoop {
  public:
    SteadyRunLoop();
    ~SteadyRunLoop() override;

    void post(Task task) override;
    TimerId addTimer(double intervalSeconds, bool repeats, Task fn) override;
    void cancelTimer(TimerId id) override;
    double now() const override;

    // Runs posts and due timers until `done` holds. `done` is checked after each piece of work
    // and at least every `pollSeconds` (it may read an atomic set by a signal handler).
    void run(const std::function<bool()>& done, double pollSeconds = 0.05);

  private:
    bool runDueTimer();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
};

} // namespace tavrel
