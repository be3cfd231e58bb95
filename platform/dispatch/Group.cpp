/*
 * Counts outstanding members under a mutex. When leave() drops the count to zero, it wakes any
 * waiters and dispatches every queued notification outside the lock. async() brackets a block with
 * enter and leave, while notify() either queues its block or dispatches it at once.
 */
#include "platform/dispatch/Group.h"

#include "platform/dispatch/Wait.h"
#include "platform/foundation/Log.h"

namespace dispatch {

void Group::enter() {
    ns::Locker lock(mutex_);
    ++count_;
}

void Group::leave() {
    std::vector<std::pair<std::shared_ptr<Queue>, Block>> due;
    {
        ns::Locker lock(mutex_);
        if (count_ == 0) {
            ns::Log("dispatch: a group was left more often than entered");
            return;
        }
        if (--count_ > 0) return;
        // Swapping the notifications out lets them be dispatched after the lock is released.
        due.swap(notifications_);
    }
    empty_.notify_all();
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

void Group::async(const std::shared_ptr<Queue>& queue, Block block) {
    enter();
    // keep holds a shared reference when the group is owned by a shared_ptr, so this stays valid
    // until leave runs.
    queue->async([this, keep = weak_from_this().lock(), block = std::move(block)] {
        block();
        leave();
    });
}

void Group::notify(const std::shared_ptr<Queue>& queue, Block block) {
    {
        ns::Locker lock(mutex_);
        if (count_ > 0) {
            notifications_.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool Group::wait(double timeoutSeconds) {
    ns::Locker lock(mutex_);
    const WaitDeadline deadline = deadlineAfter(timeoutSeconds);
    // The loop re-checks the count after each wake, so a spurious wakeup does not end the wait
    // early.
    while (count_ > 0)
        if (!waitOnce(empty_, lock, deadline)) break;
    return count_ == 0;
}

}  // namespace dispatch
