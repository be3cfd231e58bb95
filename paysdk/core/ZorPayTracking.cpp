/*
 * Holds the process-wide tracker in one slot guarded by a mutex. shared() and setShared() both
 * take the lock for each access.
 */
#include "paysdk/core/ZorPayTracking.h"

#include "platform/base/Mutex.h"

namespace {

ns::Lock& slotMutex() {
    static ns::Lock mutex;
    return mutex;
}

// Callers must hold slotMutex(). The pointer is allocated and never deleted, so it is not
// destroyed while other statics shut down.
std::shared_ptr<ZorPayTracking>& slot() KX_REQUIRES(slotMutex()) {
    static auto* tracker = new std::shared_ptr<ZorPayTracking>;  // reached until the process ends
    return *tracker;
}

}  // namespace

std::shared_ptr<ZorPayTracking> ZorPayTracking::shared() {
    ns::Locker lock(slotMutex());
    // Returns a copy, so a caller keeps its tracker alive even if setShared() replaces it at the
    // same time.
    return slot();
}

void ZorPayTracking::setShared(std::shared_ptr<ZorPayTracking> tracker) {
    ns::Locker lock(slotMutex());
    slot() = std::move(tracker);
}
