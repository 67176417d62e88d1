/*
 * Passes pointers between threads through a fixed array of cells, each tagged with a sequence
 * number that says whose turn it is. For a ticket `pos`, the cell is free for a producer when its
 * sequence equals `pos`, and holds an item for a consumer when it equals `pos + 1`. Producers and
 * consumers claim tickets by CAS on `tail_` and `head_`, which only ever increase.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tavrel {

// Bounded lock-free multi-producer multi-consumer FIFO of pointers (sequence-numbered cells).
// Never allocates after construction; push fails when full, pop when empty.
template <typename T, std::size_t Capacity> class BufferRing {
    // Masking with `Capacity - 1` then equals taking the ticket modulo the capacity: with Capacity
    // 8, ticket 13 maps to cell 5.
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

  public:
    // Sequence `i` makes cell `i` free for the producer holding ticket `i`.
    BufferRing() {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool push(T* value) {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & (Capacity - 1)];
            std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            // A diff of 0 means the cell is free; a negative diff means it still holds the
            // previous lap's item, so the ring is full; a positive diff means another producer
            // took this ticket.
            auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    // The release store publishes `value` before a consumer's acquire load can see
                    // `pos + 1`.
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    T* pop() {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & (Capacity - 1)];
            std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    T* value = cell.value;
                    // With Capacity 4, a pop at ticket 2 sets the sequence to 6, which frees the
                    // cell for the producer holding ticket 6.
                    cell.sequence.store(pos + Capacity, std::memory_order_release);
                    return value;
                }
            } else if (diff < 0) {
                return nullptr;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

    // The answer is only a snapshot and can be stale by the time it returns.
    bool empty() const {
        std::size_t pos = head_.load(std::memory_order_acquire);
        const Cell& cell = cells_[pos & (Capacity - 1)];
        return cell.sequence.load(std::memory_order_acquire) != pos + 1;
    }

  private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        T* value = nullptr;
    };
    Cell cells_[Capacity];
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace tavrel
