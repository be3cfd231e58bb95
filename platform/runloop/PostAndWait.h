// Running a block on another thread or queue and blocking the caller until it has run.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>

#include "platform/base/Mutex.h"

namespace ns {

// Hands a wrapper of `block` to `post`, which must run it exactly once elsewhere, and returns after
// `block` has run. The caller blocks, so `block` is borrowed, not copied.
template <class Post>
void postAndWait(const std::function<void()>& block, Post&& post) {
    struct Done {
        Lock mutex;
        std::condition_variable_any cv;
        bool done KX_GUARDED_BY(mutex) = false;
    };
    auto done = std::make_shared<Done>();
    post([&block, done] {
        block();
        Locker lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    Locker lock(done->mutex);
    while (!done->done) done->cv.wait(lock);
}

}  // namespace ns
