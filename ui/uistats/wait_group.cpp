/*
 * A counter under one mutex; when Done brings it to zero, every waiter is woken.
 */
#include "uistats/wait_group.h"

namespace uistats {

void WaitGroup::Add(int n) {
    std::lock_guard lock(mu_);
    count_ += n;
}

void WaitGroup::Done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
}

void WaitGroup::Wait() {
    std::unique_lock lock(mu_);
    // The predicate makes a spurious wake-up wait again.
    zero_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace uistats
