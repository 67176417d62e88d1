/*
 * Keeps one process-wide main loop pointer and records, per loop, a hash of the creating thread's
 * id to answer isMainThread().
 */
#include "RunLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace tavrel {

namespace {
std::atomic<RunLoop*> gMainLoop{nullptr};

std::uintptr_t currentThreadTag() {
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
}
} // namespace

// The loop belongs to the thread that creates it.
RunLoop::RunLoop() : mainThreadTag_(currentThreadTag()) {}

RunLoop::~RunLoop() {
    RunLoop* self = this;
    // Clears the global only if it still points at this loop, so another installed loop stays
    // main.
    gMainLoop.compare_exchange_strong(self, nullptr);
}

bool RunLoop::isMainThread() const {
    return currentThreadTag() == mainThreadTag_;
}

RunLoop* RunLoop::main() {
    return gMainLoop.load(std::memory_order_acquire);
}

void RunLoop::setMain(RunLoop* loop) {
    gMainLoop.store(loop, std::memory_order_release);
}

} // namespace tavrel
