/*
 * Runs cloud backups of the memo files on one worker thread, which the constructor starts. start
 * asks for a repeating loop that copies once per period while the app stays in the background,
 * runOnce asks for a single round, and stop ends the thread. All three share state under one mutex
 * and wake the worker through one condition variable. Each round loads the memo list through the
 * hooks and copies each memo file into the container. The clock can be swapped, so a loop's waits
 * can be driven by a clock that is not real.
 */
#include "BackupLoop.h"

#include "DataManage/MemoFileName.h"
#include "platform/cloud/CloudDocuments.h"
#include "platform/log/PlatformLog.h"

#include <chrono>
#include <filesystem>

namespace tavrel {

namespace {

// Gives steady-clock seconds as a double; isReal makes waitFor sleep with timeouts instead of
// waiting for clockChanged.
struct SteadyClock : BackupLoop::Clock {
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool isReal() const override { return true; }
};

// Only the pointer is stored, so a clock set here must outlive every loop that reads it; null
// falls back to steadyClock.
std::atomic<const BackupLoop::Clock*> gDefaultClock{nullptr};

} // namespace

const BackupLoop::Clock& BackupLoop::steadyClock() {
    static const SteadyClock clock;
    return clock;
}

void BackupLoop::setDefaultClock(const Clock* clock) {
    gDefaultClock.store(clock);
}

const BackupLoop::Clock& BackupLoop::defaultClock() {
    const Clock* clock = gDefaultClock.load();
    return clock != nullptr ? *clock : steadyClock();
}

BackupLoop::BackupLoop(Hooks hooks, const Clock& clock)
    : hooks_(std::move(hooks)), clock_(clock), worker_([this] { run(); }) {}

BackupLoop::~BackupLoop() {
    // Gives the worker 30 seconds to end its current copy; detaching keeps a still-joinable
    // std::thread from calling std::terminate on destruction.
    if (!stop(30.0) && worker_.joinable())
        worker_.detach(); // a copy that would not end; the process is going anyway
}

void BackupLoop::start(double periodSeconds, std::shared_ptr<CloudDocuments> container) {
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = periodSeconds;
    loopContainer_ = std::move(container);
    inBackground_ = true;
    // Bumping the generation makes a loop that is already running leave its wait and start over
    // with the new period and container, without calling loopEnded.
    ++generation_;
    loopRequested_ = true;
    wake_.notify_all();
}

void BackupLoop::stayInForeground() {
    // Not woken: the loop notices at its next wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    inBackground_ = false;
}

void BackupLoop::runOnce(std::shared_ptr<CloudDocuments> container) {
    std::lock_guard<std::mutex> lock(mutex_);
    onceContainer_ = std::move(container);
    onceRequested_ = true;
    wake_.notify_all();
}

// stopCopy_ breaks sendAudiofiles between memos, so stop need not wait for a whole round. The
// thread is joined only if it ended within `seconds`; false means it is still running.
bool BackupLoop::stop(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    quit_ = true;
    stopCopy_.store(true);
    wake_.notify_all();
    const bool ended = finishedChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                                 [this] { return finished_; });
    lock.unlock();
    if (ended && worker_.joinable())
        worker_.join();
    return ended;
}

// Needed for a clock that is not real: its waits have no timeout, so waitFor rereads now() only
// when woken here.
void BackupLoop::clockChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
}

void BackupLoop::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        wake_.wait(lock, [this] { return quit_ || onceRequested_ || loopRequested_; });
        if (quit_)
            break;
        if (onceRequested_) {
            runRequestedRound(lock);
            continue;
        }
        loopRequested_ = false;
        // Snapshot taken under the lock, so a later start changes nothing in this loop until the
        // generation check notices it.
        const unsigned generation = generation_;
        const double period = period_;
        const std::shared_ptr<CloudDocuments> container = loopContainer_;
        looping_.store(true);
        bool tookOver = false;
        while (!quit_ && inBackground_) {
            lock.unlock();
            if (!hooks_.mayCopy || hooks_.mayCopy())
                round(container);
            lock.lock();
            if (!waitFor(lock, period, generation)) {
                tookOver = generation != generation_;
                break;
            }
        }
        looping_.store(false);
        // loopEnded runs only when stayInForeground ended the loop, not when a newer start took
        // over or stop was asked.
        if (!tookOver && !quit_ && hooks_.loopEnded) {
            lock.unlock();
            hooks_.loopEnded();
            lock.lock();
        }
    }
    finished_ = true;
    finishedChanged_.notify_all();
}

void BackupLoop::runRequestedRound(std::unique_lock<std::mutex>& lock) {
    onceRequested_ = false;
    // Moving out clears onceContainer_, so the container is not held after its round.
    const std::shared_ptr<CloudDocuments> container = std::move(onceContainer_);
    lock.unlock();
    round(container);
    lock.lock();
}

void BackupLoop::round(const std::shared_ptr<CloudDocuments>& container) {
    const MemoCellList memos = hooks_.loadMemos ? hooks_.loadMemos() : MemoCellList();
    sendAudiofiles(memos, container.get(), &stopCopy_);
    rounds_.fetch_add(1);
}

// Returns true when the period ran out and false when stop or a newer start ended the wait. For
// example, with a 600 s period, a runOnce after 100 s runs its round inside this wait, and the
// wait then resumes towards the same deadline.
bool BackupLoop::waitFor(std::unique_lock<std::mutex>& lock, double seconds, unsigned generation) {
    const double deadline = clock_.now() + seconds;
    while (!quit_ && generation == generation_ && clock_.now() < deadline) {
        if (onceRequested_) {
            runRequestedRound(lock);
            continue;
        }
        if (clock_.isReal())
            wake_.wait_for(lock, std::chrono::duration<double>(deadline - clock_.now()));
        else
            wake_.wait(lock);
    }
    return !quit_ && generation == generation_;
}

BackupLoop::Result BackupLoop::sendAudiofiles(const MemoCellList& memos, CloudDocuments* container,
                                              const std::atomic<bool>* stop) {
    Result result;
    for (const std::shared_ptr<MemoCellInfo>& memo : memos) {
        if (stop != nullptr && stop->load())
            break;
        const std::string& file = memo->file();
        if (file.empty()) {
            ++result.skipped;
            continue;
        }
        // Without a container, each memo is logged and counted as skipped. A missing Documents
        // folder is created before the copy is tried.
        if (container == nullptr || !container->documentsExists()) {
            platformLog("iCloud Documents directory does not exist");
            std::string error;
            if (container != nullptr && !container->createDocuments(&error))
                platformLog("Could not make the Documents folder in %s: %s",
                            container->describe().c_str(), error.c_str());
        } else {
            platformLog("iCloud Documents directory exists");
        }
        // The copy is named from the memo's current label, date and time, made safe the same
        // way as local names: a label never reaches outside Documents.
        MemoFileName name;
        name.label = memo->memoLabel();
        name.date = memo->date();
        name.time = memo->time();
        std::string error;
        const CloudDocuments::CopyResult copied =
            container != nullptr ? container->copyIn(file, name.toString(), &error)
                                 : CloudDocuments::CopyResult::Failed;
        if (copied == CloudDocuments::CopyResult::Copied) {
            platformLog("moved file to cloud: %s", file.c_str());
            ++result.copied;
            continue;
        }
        platformLog("Couldn't move file to iCloud: %s", file.c_str());
        ++result.skipped;
        // An existing copy or a missing container affects only this memo, so the next memo is
        // still tried; a missing source file is skipped the same way.
        if (copied == CloudDocuments::CopyResult::Exists || container == nullptr)
            continue;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            platformLog("(the memo file is gone)");
            continue;
        }
        // Not this memo's fault: the container failed or went away. Nothing is lost; the next
        // round tries again.
        platformLog("Backup to %s stopped for this round: %s", container->describe().c_str(),
                    error.c_str());
        result.containerFailed = true;
        break;
    }
    return result;
}

} // namespace tavrel
