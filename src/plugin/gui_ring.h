#pragma once
// The fixed ring that carries the editor's records to the thread that sends them to the host.
//
// Contract: one producer (the main thread, inside the editor's callbacks) and one consumer at a
// time: the audio thread in the process callback, or the thread of a parameter flush, which the
// host never runs at the same time as a block. Lock-free and wait-free on both sides; the storage
// is part of the ring, so neither side obtains or releases memory.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// One editor action waiting to be sent to the host as a CLAP event.
struct GuiEv {
    static constexpr int32_t VALUE = 0;
    static constexpr int32_t BEGIN = 1;
    static constexpr int32_t END = 2;

    int32_t param;
    double value; // plain value of a value change; 0.0 for gestures
    int32_t kind; // VALUE, BEGIN or END
};

class GuiRing {
public:
    static constexpr size_t CAPACITY = 4096; // a power of two: over two minutes of a drag, undrained

    // Producer: room for `n` more records.
    bool hasRoom(size_t n) const noexcept
    {
        return CAPACITY - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire)) >= n;
    }
    // Producer: appends the record; false, with nothing appended, when the ring is full.
    bool push(const GuiEv& ev) noexcept
    {
        if (!hasRoom(1))
            return false;
        const size_t tail = tail_.load(std::memory_order_relaxed);
        records_[tail % CAPACITY] = ev;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer: takes the oldest record; false when there is none.
    bool pop(GuiEv& ev) noexcept
    {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        ev = records_[head % CAPACITY];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<GuiEv, CAPACITY> records_{};
    alignas(64) std::atomic<size_t> head_{0}; // records taken, written by the consumer
    alignas(64) std::atomic<size_t> tail_{0}; // records appended, written by the producer
};
