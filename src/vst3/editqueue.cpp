/*
 * Passes edits through a fixed ring in first-in, first-out order; push refuses a new edit once
 * CAPACITY are waiting, so a queued one is never overwritten.
 */
#include "vst3/editqueue.h"

namespace vornakvst {

bool EditQueue::push(const Edit& edit) noexcept
{
    std::lock_guard lock(mutex_);
    if (count_ == CAPACITY)
        return false;
    ring_[(head_ + count_) % CAPACITY] = edit;
    ++count_;
    return true;
}

bool EditQueue::pop(Edit& edit) noexcept
{
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return false;
    edit = ring_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return true;
}

} // namespace vornakvst
