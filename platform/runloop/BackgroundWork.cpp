/*
 * Runs jobs on their own threads and delivers each job's result on the main run loop while its
 * owner lives. Every owner registers in a process-wide set, so finishAll() can cancel and wait for
 * all jobs. A job's thread shares the owner's Shared block rather than the owner, so a late result
 * sees alive as false and is dropped. Finished threads are joined by reap(), at the next run() or
 * in the destructor.
 */
#include "BackgroundWork.h"

#include "RunLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>

namespace tavrel {

// What the owner's jobs and their posted results share: results are delivered only while the
// owner lives, which the main thread alone decides.
struct BackgroundWork::Shared {
    std::atomic<bool> alive{true};
    // Counts jobs whose result is neither delivered nor dropped yet; a posted result counts until
    // the main loop runs it.
    std::atomic<std::size_t> pending{0};
};

struct BackgroundWork::Task {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::condition_variable endedChanged;
    std::thread thread;
};

namespace {

std::mutex& ownersMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<BackgroundWork*>& owners() {
    static std::set<BackgroundWork*> all;
    return all;
}

} // namespace

BackgroundWork::BackgroundWork() : shared_(std::make_shared<Shared>()) {
    std::lock_guard<std::mutex> lock(ownersMutex());
    owners().insert(this);
}

BackgroundWork::~BackgroundWork() {
    {
        std::lock_guard<std::mutex> lock(ownersMutex());
        owners().erase(this);
    }
    shared_->alive.store(false);
    // Cancels every task and joins them all, so the destructor blocks until each job returns.
    reap(true);
}

void BackgroundWork::run(Job job) {
    // Joins threads that have ended before adding another, so tasks_ does not keep growing.
    reap(false);
    auto task = std::make_unique<Task>();
    Task* raw = task.get();
    shared_->pending.fetch_add(1);
    std::shared_ptr<Shared> shared = shared_;
    raw->thread = std::thread([raw, shared, job = std::move(job)] {
        Result result = job(raw->cancelled);
        RunLoop* main = RunLoop::main();
        // With no main loop, a cancel or a dead owner, the result is dropped here instead of being
        // posted.
        if (main != nullptr && !raw->cancelled.load() && shared->alive.load()) {
            main->post([shared, result = std::move(result)] {
                shared->pending.fetch_sub(1);
                if (shared->alive.load() && result)
                    result();
            });
        } else {
            shared->pending.fetch_sub(1);
        }
        // ended is set under the task mutex, so a waiter in finishAll() cannot miss the
        // notification.
        std::lock_guard<std::mutex> lock(raw->mutex);
        raw->ended.store(true);
        raw->endedChanged.notify_all();
    });
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void BackgroundWork::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Task>& task : tasks_)
        task->cancelled.store(true);
}

std::size_t BackgroundWork::pending() const {
    return shared_->pending.load();
}

void BackgroundWork::reap(bool all) {
    std::vector<std::unique_ptr<Task>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (all)
                (*it)->cancelled.store(true);
            if (all || (*it)->ended.load()) {
                done.push_back(std::move(*it));
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::unique_ptr<Task>& task : done)
        if (task->thread.joinable())
            task->thread.join();
}

bool BackgroundWork::finishAll(double seconds) {
    // One deadline for all tasks: with 2.0 seconds, the waits together end at most two seconds
    // from now.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    std::vector<BackgroundWork*> all;
    {
        std::lock_guard<std::mutex> lock(ownersMutex());
        all.assign(owners().begin(), owners().end());
    }
    bool ended = true;
    for (BackgroundWork* owner : all) {
        owner->shared_->alive.store(false);
        std::lock_guard<std::mutex> lock(owner->mutex_);
        for (const std::unique_ptr<Task>& task : owner->tasks_) {
            task->cancelled.store(true);
            std::unique_lock<std::mutex> wait(task->mutex);
            // Once any task misses the deadline the result stays false; the owner's mutex is held
            // while waiting.
            ended = task->endedChanged.wait_until(wait, deadline, [&] {
                return task->ended.load();
            }) && ended;
        }
    }
    for (BackgroundWork* owner : all)
        owner->reap(false);
    return ended;
}

} // namespace tavrel
