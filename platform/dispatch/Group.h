// dispatch::Group: tracks a set of blocks (or entered tasks); notify and wait for all of them.
#pragma once

#include <condition_variable>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/runloop/Lock.h"

namespace dispatch {

// Blocks run through async() keep a group made by create() alive until they are done.
class Group : public std::enable_shared_from_this<Group> {
public:
    static std::shared_ptr<Group> create() { return std::make_shared<Group>(); }

    void enter();
    void leave();  // one leave per enter; an extra leave is ignored
    // Runs the block on the queue as a member of the group.
    void async(const std::shared_ptr<Queue>& queue, Block block);
    // Runs the block on the queue once the group is empty (soon, when it already is).
    void notify(const std::shared_ptr<Queue>& queue, Block block);
    // Blocks the calling thread until the group is empty or the real-time time-out passes; false on
    // time-out.
    bool wait(double timeoutSeconds = Forever);

private:
    ns::Lock mutex_;
    std::condition_variable_any empty_;
    long count_ KX_GUARDED_BY(mutex_) = 0;
    std::vector<std::pair<std::shared_ptr<Queue>, Block>> notifications_ KX_GUARDED_BY(mutex_);
};

}  // namespace dispatch
