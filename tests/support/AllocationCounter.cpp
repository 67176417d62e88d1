/*
 * Replaces the global operator new and delete so that every allocation goes through counted() on
 * top of malloc and free. Between start() and stop(), any allocation made on a thread other than
 * the one that called start() increments an atomic counter; relaxed loads keep the check cheap on
 * every allocation.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::thread::id> gOwner;
std::atomic<long> gForeign{0};

void* counted(std::size_t n) {
    if (gCounting.load(std::memory_order_relaxed) &&
        std::this_thread::get_id() != gOwner.load(std::memory_order_relaxed))
        gForeign.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null. Asking for at least one byte means null only on real exhaustion,
    // which then throws bad_alloc.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace tavrel::testing::allocations {

void start() {
    gOwner = std::this_thread::get_id();
    gForeign = 0;
    gCounting = true;
}

long stop() {
    gCounting = false;
    return gForeign.load();
}

} // namespace tavrel::testing::allocations

void* operator new(std::size_t n) {
    return counted(n);
}
void* operator new[](std::size_t n) {
    return counted(n);
}
// The nothrow forms turn the bad_alloc from counted() into a null return.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
