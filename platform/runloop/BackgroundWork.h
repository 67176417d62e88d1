#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

// Work off the main thread with one owner. Each job runs on a thread of its own; what it hands
// back runs on the main loop only while its owner (this object) lives and has not cancelled it.
// The owner's end cancels its jobs and joins them, and at quit finishAll() does that for every
// owner before the main loop goes, so no job ever posts into a loop that is gone. A job sees the
// cancel flag it is given and ends soon after it is set (transfers check it as they go).
class BackgroundWork {
  public:
    BackgroundWork();
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // What a job hands back: run on the main loop afterwards (may be empty).
    using Result = std::function<void()>;
    using Job = std::function<Result(const std::atomic<bool>& cancelled)>;

    // Starts `job` on a worker thread.
    void run(Job job);
    // Asks every job to stop; nothing they hand back runs.
    void cancel();
    // Jobs whose results have not been delivered (or dropped) yet.
    std::size_t pending() const;

    // Quitting: cancels every job of every owner and joins them, waiting up to `seconds` in
    // all. True when every job ended in time.
    static bool finishAll(double seconds);

  private:
    struct Shared;
    struct Task;
    // Joins the tasks that have ended; with `all`, cancels and joins every one.
    void reap(bool all);

    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Task>> tasks_;
};

} // namespace tavrel
