#pragma once

#include "DataManage/RecordLists.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrel {

class CloudDocuments;

// The background backup: a worker thread that copies every memo into the cloud container, then
// waits a period, for as long as the app stays in the background. Its wait is a condition
// variable, so quitting never waits for the period. Also runs single rounds on request (the
// cellular branch), never two rounds at once. Free of Qt.
class BackupLoop {
  public:
    // Seconds on the loop's clock. Tests step their own and call clockChanged().
    struct Clock {
        virtual ~Clock() = default;
        virtual double now() const = 0;
        // A real clock advances by itself: the wait is a timed one.
        virtual bool isReal() const = 0;
    };
    static const Clock& steadyClock();
    // The clock of loops made from now on (null: the steady clock); tests step their own.
    static void setDefaultClock(const Clock* clock);
    static const Clock& defaultClock();

    struct Hooks {
        // Whether a loop round may copy now (the delegate's isSending).
        std::function<bool()> mayCopy;
        // The memos to copy, read from the store when a round starts.
        std::function<MemoCellList()> loadMemos;
        // Called on the worker when a loop started by start() ends by itself (not when a newer
        // start() took over from it).
        std::function<void()> loopEnded;
    };

    explicit BackupLoop(Hooks hooks, const Clock& clock = defaultClock());
    ~BackupLoop(); // stops and joins

    // Entering the background: the loop copies at once (when it may), then every period,
    // until stayInForeground(). A loop still waiting from an earlier stay in the background
    // ends at its wake-up; this one takes over.
    // `container` is made on the main thread (it reads the settings) and used by the worker.
    void start(double periodSeconds, std::shared_ptr<CloudDocuments> container);
    // Back in the foreground: the running loop ends at its next wake-up.
    void stayInForeground();
    // One round now, on the worker (the cellular branch).
    void runOnce(std::shared_ptr<CloudDocuments> container);
    // Quitting: wakes the worker, asks a copy in progress to stop, and waits up to `seconds`
    // for it to end. True when it ended.
    bool stop(double seconds = 1.0);

    void clockChanged();
    int roundsDone() const { return rounds_.load(); }
    bool isLooping() const { return looping_.load(); }

    struct Result {
        int copied = 0;
        int present = 0; // its copy is in the container already
        int missing = 0; // the memo's file is gone
        int busy = 0;    // being trimmed: left for the next round
        int failed = 0;  // not copied because the container failed (the rest of the round too)
        std::uint64_t bytesSent = 0;  // audio handed to the container: each copy tried, whole
        bool containerFailed = false; // the round stopped: the container failed or went away
        std::string error;            // why, in plain words
    };
    // Lists the container once, then copies each memo whose copy is not there (see CloudCopies
    // for which file is whose) under its copy name, or the next free "-N" name when another
    // file has it; never replaces a file. Logs as the backup always has. Stops early when
    // `stop` becomes true or the container fails. `progress` gets (memos done, memos in all).
    static Result
    sendAudiofiles(const MemoCellList& memos, CloudDocuments* container,
                   const std::atomic<bool>* stop = nullptr,
                   const std::function<void(std::size_t, std::size_t)>& progress = {});

  private:
    void run();
    // Runs the rounds asked for meanwhile; called and returns with mutex_ held.
    void runRequestedRound(std::unique_lock<std::mutex>& lock);
    void round(const std::shared_ptr<CloudDocuments>& container);
    // Waits `seconds` on the clock, running single rounds asked for meanwhile; false when woken
    // by a stop or a newer loop.
    bool waitFor(std::unique_lock<std::mutex>& lock, double seconds, unsigned generation);

    Hooks hooks_;
    const Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::shared_ptr<CloudDocuments> onceContainer_; // a single round asked for
    bool onceRequested_ = false;
    bool loopRequested_ = false;
    unsigned generation_ = 0; // of the newest start()
    bool inBackground_ = false;
    double period_ = 1800;
    std::shared_ptr<CloudDocuments> loopContainer_;
    std::atomic<bool> stopCopy_{false};
    std::atomic<bool> looping_{false};
    std::atomic<int> rounds_{0};
    bool finished_ = false;
    std::condition_variable finishedChanged_;
    std::thread worker_; // last: starts once everything above exists
};

} // namespace tavrel
