// ASSBoundedCall: runs an RPC on the default-priority global queue and waits for it a bounded time.
// The result slot is shared with the closure, so a late answer lands in a slot that is still alive
// and is dropped. The bound is measured on ns::Clock (waited out in short real-time slices), so a
// test on the manual clock decides when it has passed.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Error.h"
#include "platform/runloop/Clock.h"

namespace ASSBoundedCall {

inline constexpr double kRpcWaitSeconds = 30.0;
inline constexpr double kWaitSliceSeconds = 0.05;  // real time between two readings of the clock

// What `call` produced within `seconds`, else `initial`. A platform exception (DTRpcException among
// them) leaves `initial`; any other is passed on after the waiter has been released.
template <class T>
T run(T initial, std::function<T()> call, double seconds = kRpcWaitSeconds) {
    struct Slot {
        explicit Slot(T initial) : value(std::move(initial)) {}
        ns::Lock mutex;
        T value KX_GUARDED_BY(mutex);
        bool open KX_GUARDED_BY(mutex) = true;  // the waiter still takes the value
    };
    const double deadline = ns::Clock::now() + seconds;  // read before the call can reach the server
    auto slot = std::make_shared<Slot>(std::move(initial));
    auto done = dispatch::Semaphore::create(0);
    dispatch::Queue::global()->async([slot, done, call = std::move(call)] {
        try {
            T value = call();
            {
                ns::Locker lock(slot->mutex);
                if (slot->open) slot->value = std::move(value);
            }
            done->signal();
        } catch (const ns::Exception&) {
            done->signal();
        } catch (...) {
            done->signal();
            throw;
        }
    });
    for (double left = seconds; left > 0; left = deadline - ns::Clock::now())
        if (done->wait(left < kWaitSliceSeconds ? left : kWaitSliceSeconds)) break;
    ns::Locker lock(slot->mutex);
    slot->open = false;
    return slot->value;
}

}  // namespace ASSBoundedCall
