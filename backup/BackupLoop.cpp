/*
 * Runs the background backup on one worker thread, which the constructor starts at once in run().
 * run() sleeps on wake_ until a quit, a single round (runOnce) or a loop (start) is asked for. A
 * loop copies through round(), then waits the period in waitFor() on clock_, and ends when the app
 * is back in the foreground, a newer start() raises generation_, or stop() sets quit_. The request
 * fields are read and written under mutex_, and rounds run with it released. stopCopy_ reaches
 * into a copy under way, and the static sendAudiofiles() does the copying itself: it describes the
 * memos, lists the container once, pairs the copies and sends the rest.
 */
#include "BackupLoop.h"

#include "DataManage/MemoFileClaims.h"

#include "CloudCopies.h"

#include "platform/clouddocs/CloudDocuments.h"
#include "platform/log/PlatformLog.h"

#include <chrono>
#include <filesystem>
#include <set>

namespace tavrel {

namespace {

// Seconds since the steady clock's epoch, as a double; isReal() is true, so waitFor() uses timed
// waits with it.
struct SteadyClock : BackupLoop::Clock {
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool isReal() const override { return true; }
};

// Atomic, so setDefaultClock() and a constructor calling defaultClock() on other threads do not
// race. Each loop keeps a reference, so a clock set here must outlive every loop made with it.
std::atomic<const BackupLoop::Clock*> gDefaultClock{nullptr};

} // namespace

// A function-local static: one instance, built on the first call.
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

// worker_ starts run() here. It depends on every member declared before it already being built.
BackupLoop::BackupLoop(Hooks hooks, const Clock& clock)
    : hooks_(std::move(hooks)), clock_(clock), worker_([this] { run(); }) {}

// A joinable std::thread that is destroyed calls std::terminate, so a worker that has not ended
// within 30 seconds is detached instead.
BackupLoop::~BackupLoop() {
    if (!stop(30.0) && worker_.joinable())
        worker_.detach(); // a copy that would not end; the process is going anyway
}

// Raising generation_ makes a loop now in waitFor() return false with tookOver set, so it skips
// loopEnded. run() then sees loopRequested_ and starts over with the new period and container.
// Example: loop 3 is waiting, start() makes it 4, and loop 3 ends silently.
void BackupLoop::start(double periodSeconds, std::shared_ptr<CloudDocuments> container) {
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = periodSeconds;
    loopContainer_ = std::move(container);
    inBackground_ = true;
    ++generation_;
    loopRequested_ = true;
    wake_.notify_all();
}

void BackupLoop::stayInForeground() {
    // Not woken: the loop notices at its next wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    inBackground_ = false;
}

// A flag, not a count: two calls before the worker wakes give one round, with the later container.
void BackupLoop::runOnce(std::shared_ptr<CloudDocuments> container) {
    std::lock_guard<std::mutex> lock(mutex_);
    onceContainer_ = std::move(container);
    onceRequested_ = true;
    wake_.notify_all();
}

// stopCopy_ is atomic because a copy under way holds no mutex. Both quit_ and stopCopy_ are never
// cleared, so after stop() no further start() or runOnce() runs a round.
bool BackupLoop::stop(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    quit_ = true;
    stopCopy_.store(true);
    wake_.notify_all();
    const bool ended = finishedChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                                 [this] { return finished_; });
    lock.unlock();
    // The join happens only once finished_ is seen, so it cannot block past `seconds`.
    if (ended && worker_.joinable())
        worker_.join();
    return ended;
}

// A test clock makes waitFor() wait without a timeout, so this wake-up is what makes it re-read
// now() against the deadline.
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
        // Single rounds come before a loop when both are pending.
        if (onceRequested_) {
            runRequestedRound(lock);
            continue;
        }
        loopRequested_ = false;
        // These are snapshots: a later start() changes the members but not this loop, which ends
        // through the generation check.
        const unsigned generation = generation_;
        const double period = period_;
        const std::shared_ptr<CloudDocuments> container = loopContainer_;
        looping_.store(true);
        bool tookOver = false;
        while (!quit_ && inBackground_) {
            lock.unlock();
            // An empty mayCopy means always copy. A false answer skips the round but still waits
            // the full period.
            if (!hooks_.mayCopy || hooks_.mayCopy())
                round(container);
            lock.lock();
            if (!waitFor(lock, period, generation)) {
                // waitFor() returning false means either a quit or a newer start(); only the
                // generation tells them apart.
                tookOver = generation != generation_;
                break;
            }
        }
        looping_.store(false);
        // loopEnded runs only when the loop ended by leaving the background. The mutex is released
        // around it, so a hook that calls start() or runOnce() does not deadlock on the
        // non-recursive mutex.
        if (!tookOver && !quit_ && hooks_.loopEnded) {
            lock.unlock();
            hooks_.loopEnded();
            lock.lock();
        }
    }
    // This is set with the mutex held, so stop()'s predicate cannot miss it between check and
    // wait.
    finished_ = true;
    finishedChanged_.notify_all();
}

void BackupLoop::runRequestedRound(std::unique_lock<std::mutex>& lock) {
    onceRequested_ = false;
    // Moving the container out leaves onceContainer_ empty, so the container is released after
    // this round.
    const std::shared_ptr<CloudDocuments> container = std::move(onceContainer_);
    lock.unlock();
    round(container);
    lock.lock();
}

void BackupLoop::round(const std::shared_ptr<CloudDocuments>& container) {
    // A quit ends a copy under way too, not only the round between copies.
    if (container != nullptr)
        container->setStopFlag(&stopCopy_);
    // A null container still goes through sendAudiofiles(), which then logs each memo and counts
    // it failed. rounds_ counts every round, failed ones included.
    const MemoCellList memos = hooks_.loadMemos ? hooks_.loadMemos() : MemoCellList();
    sendAudiofiles(memos, container.get(), &stopCopy_);
    rounds_.fetch_add(1);
}

// The deadline is fixed on entry, so time spent on single rounds counts against the period.
// Example: with a period of 1800, a 60-second runOnce at 100 still leaves the loop resuming at
// 1800. Spurious wake-ups only lead to a re-check.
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
    // A deadline that passes gives true; only a quit or a newer generation gives false.
    return !quit_ && generation == generation_;
}

BackupLoop::Result
BackupLoop::sendAudiofiles(const MemoCellList& memos, CloudDocuments* container,
                           const std::atomic<bool>* stop,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
    Result result;
    if (memos.empty())
        return result;
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    // The memos from `from` on are not copied this round. Without a container each is logged,
    // as the backup always has; a failing one stops the round with one line.
    const auto failAll = [&](std::size_t from, const std::vector<std::string>& files) {
        // Counts the memos from `from` to the end as failed. Example: from 2 of 5 files gives 3.
        result.failed += static_cast<int>(files.size() - from);
        result.containerFailed = true;
        if (container == nullptr) {
            for (std::size_t i = from; i < files.size(); ++i)
                platformLogAt(tavrel::LogLevel::Warning, "Couldn't move file to iCloud: %s",
                              files[i].c_str());
        } else {
            platformLogAt(tavrel::LogLevel::Warning, "Couldn't move file to iCloud: %s",
                          files[from].c_str());
            platformLog("Backup to %s stopped for this round: %s", container->describe().c_str(),
                        result.error.c_str());
        }
    };

    // The memos that have a file, as the pairing sees them.
    std::vector<CloudCopies::Memo> described;
    std::vector<std::string> files;
    for (const std::shared_ptr<MemoCellInfo>& memo : memos) {
        // nullopt covers both an empty file name and an unreadable file. Both count as missing,
        // but only a named file is logged.
        std::optional<CloudCopies::Memo> one = CloudCopies::describe(*memo);
        if (!one) {
            if (!memo->file().empty())
                platformLogAt(tavrel::LogLevel::Warning,
                              "Couldn't move file to iCloud: %s (the memo file is gone)",
                              memo->file().c_str());
            ++result.missing;
            continue;
        }
        described.push_back(std::move(*one));
        files.push_back(memo->file());
    }

    // One listing a round: what is there already is never sent again.
    std::optional<std::vector<CloudDocuments::Entry>> listed;
    // There are four cases. With no container the round fails. A listing means copying against it.
    // A failed listing with Documents absent means creating it and treating it as empty. A failed
    // listing with Documents present fails the round.
    if (container == nullptr) {
        platformLog("iCloud Documents directory does not exist");
        result.error = "no cloud container is set";
    } else if (Outcome<std::vector<CloudDocuments::Entry>> listing = container->list()) {
        platformLog("iCloud Documents directory exists");
        listed = std::move(*listing);
    } else {
        result.error = listing.error();
        if (!container->documentsExists()) {
            platformLog("iCloud Documents directory does not exist");
            if (const Outcome<> made = container->createDocuments()) {
                // An empty listing: nothing is paired and no name is taken, so every memo is sent.
                listed.emplace();
            } else {
                result.error = made.error();
                platformLogAt(tavrel::LogLevel::Warning,
                              "Could not make the Documents folder in %s: %s",
                              container->describe().c_str(), result.error.c_str());
            }
        }
    }
    if (!listed) {
        failAll(0, files);
        return result;
    }

    // copies runs parallel to described. taken starts with every listed name, so a new copy never
    // takes one of them.
    const std::vector<std::optional<std::size_t>> copies = CloudCopies::pair(described, *listed);
    std::set<std::string> taken;
    for (const CloudDocuments::Entry& entry : *listed)
        taken.insert(entry.name);
    for (std::size_t i = 0; i < described.size(); ++i) {
        if (stopped())
            break;
        // Progress is reported before each memo's work, so (i, n) means i memos are done.
        if (progress)
            progress(i, described.size());
        if (copies[i]) {
            // Its copy is there: nothing is sent, as a copy never replaces a file.
            platformLogAt(tavrel::LogLevel::Warning, "Couldn't move file to iCloud: %s",
                          files[i].c_str());
            ++result.present;
            continue;
        }
        // A memo being trimmed waits for the next round: its file is about to be replaced.
        const std::optional<MemoFileClaims::Claim> claim =
            MemoFileClaims::claim(files[i], MemoFileClaims::Use::Backup);
        if (!claim) {
            platformLog("Backup left %s for the next round: it is being changed", files[i].c_str());
            ++result.busy;
            continue;
        }
        // Starting at Exists makes the loop below run at least once.
        CloudDocuments::CopyOutcome copy{CloudDocuments::CopyResult::Exists, {}};
        // A name taken since the listing (another device) moves the copy to the next one.
        for (int attempt = 0; attempt < 8 && copy.result == CloudDocuments::CopyResult::Exists;
             ++attempt) {
            const std::string name = CloudCopies::freeNameFor(described[i], taken);
            taken.insert(name);
            result.bytesSent += described[i].size;
            copy = container->copyIn(files[i], name);
        }
        if (copy.copied()) {
            platformLog("moved file to cloud: %s", files[i].c_str());
            ++result.copied;
            continue;
        }
        std::error_code ec;
        // A failed copy whose local file has vanished is the memo's own loss. It is counted
        // missing, and the round goes on.
        if (!std::filesystem::exists(files[i], ec)) {
            platformLogAt(tavrel::LogLevel::Warning,
                          "Couldn't move file to iCloud: %s (the memo file is gone)",
                          files[i].c_str());
            ++result.missing;
            continue;
        }
        // Not this memo's fault: the container failed or went away. Nothing is lost; the next
        // round tries again.
        result.error = copy.error;
        failAll(i, files);
        break;
    }
    // The final (n, n) is sent only when the round ran through without a stop or a container
    // failure.
    if (progress && !stopped() && !result.containerFailed)
        progress(described.size(), described.size());
    return result;
}

} // namespace tavrel
