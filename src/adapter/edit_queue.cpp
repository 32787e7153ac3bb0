/*
 * Both counters only grow and are reduced modulo the capacity to find a slot, so equal counters
 * mean empty and a distance of 1024 means full.
 */
#include "adapter/edit_queue.h"

namespace vornakadapter {

bool EditQueue::push(const Edit& edit) noexcept
{
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == CAPACITY)
        return false;
    ring_[tail % CAPACITY] = edit;
    // Publishes the record: pop()'s acquire load sees it complete.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool EditQueue::pop(Edit& edit) noexcept
{
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return false;
    edit = ring_[head % CAPACITY];
    // Only now may push() reuse the slot.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

} // namespace vornakadapter
