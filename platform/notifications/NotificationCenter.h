#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    std::map<std::string, std::any> userInfo;
};

// Name-based publish/subscribe. Observers always run on the main thread: a post from the main
// thread is delivered at once, a post from any other thread is queued to the main run loop.
class NotificationCenter {
  public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `sender` null observes the name from any sender.
    ObserverId addObserver(const std::string& name, const void* sender, Handler handler);
    void removeObserver(ObserverId id);

    void postNotification(Notification note);
    void postNotification(const std::string& name, const void* sender);

  private:
    struct Entry {
        ObserverId id;
        std::string name;
        const void* sender;
        Handler handler;
    };

    void deliver(const Notification& note);

    std::mutex mutex_;
    std::vector<Entry> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavrel
