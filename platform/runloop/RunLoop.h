#pragma once

#include <cstdint>
#include <functional>

namespace tavrel {

// The main thread's event loop as seen by code that must not depend on Qt.
// The app installs a Qt implementation; tests install a ManualRunLoop with a stepped clock.
class RunLoop {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~RunLoop();

    // Thread-safe: runs `task` later on the main thread, in posting order.
    virtual void post(Task task) = 0;

    // Main thread only. A repeating timer fires at start + k * interval, like a platform timer;
    // cancelling from inside its own callback is allowed. Returns a non-zero id.
    virtual TimerId addTimer(double intervalSeconds, bool repeats, Task fn) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    // Seconds on the loop's clock (monotonic; stepped in tests).
    virtual double now() const = 0;

    bool isMainThread() const;

    // The process's main loop; set once by whoever owns the main thread.
    static RunLoop* main();
    static void setMain(RunLoop* loop);

  protected:
    RunLoop();

    // A timer as the loops keep it: due at `due` on the loop's clock, again every `interval`.
    struct Timer {
        double interval;
        double due;
        bool repeats;
        Task fn;
    };

  private:
    std::uintptr_t mainThreadTag_;
};

} // namespace tavrel
