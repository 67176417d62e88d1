/*
 * Keeps observers in one mutex-guarded list and delivers each notification on the main run loop's
 * thread. postNotification either calls deliver directly or queues it to RunLoop::main(), and
 * deliver matches by name and sender, then calls the handlers outside the lock.
 */
#include "NotificationCenter.h"

#include "../runloop/RunLoop.h"

#include <algorithm>
#include <memory>

namespace tavrel {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId
NotificationCenter::addObserver(const std::string& name, const void* sender, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    ObserverId id = nextId_++;
    observers_.push_back(Entry{id, name, sender, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [id](const Entry& e) { return e.id == id; }),
                     observers_.end());
}

void NotificationCenter::postNotification(Notification note) {
    RunLoop* loop = RunLoop::main();
    // With no main loop set up, delivery happens at once on the posting thread.
    if (loop == nullptr || loop->isMainThread()) {
        deliver(note);
        return;
    }
    // The queued task holds the note through a shared pointer, so copying the task does not copy
    // userInfo.
    auto shared = std::make_shared<Notification>(std::move(note));
    loop->post([this, shared] { deliver(*shared); });
}

void NotificationCenter::postNotification(const std::string& name, const void* sender) {
    postNotification(Notification{name, sender, {}});
}

void NotificationCenter::deliver(const Notification& note) {
    // Handlers may add or remove observers, so call from a snapshot and re-check membership.
    std::vector<Entry> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : observers_) {
            if (e.name == note.name && (e.sender == nullptr || e.sender == note.sender))
                matching.push_back(e);
        }
    }
    for (const Entry& e : matching) {
        bool stillObserving;
        {
            // An observer removed by an earlier handler in this delivery is skipped; one added
            // during it is not in the snapshot and waits for the next post.
            std::lock_guard<std::mutex> lock(mutex_);
            stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                         [&](const Entry& o) { return o.id == e.id; });
        }
        if (stillObserving)
            e.handler(note);
    }
}

} // namespace tavrel
