// Running a block on another thread or queue and blocking the caller until it has run.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ns {

// Hands a wrapper of `block` to `post`, which must run it exactly once elsewhere, and returns after
// `block` has run. The caller blocks, so `block` is borrowed, not copied.
template <class Post>
void postAndWait(const std::function<void()>& block, Post&& post) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([&block, done] {
        block();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

}  // namespace ns
