#include "paysdk/core/ZorPayTracking.h"

#include <mutex>

namespace {

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ZorPayTracking>& slot() {
    static auto* tracker = new std::shared_ptr<ZorPayTracking>;  // reached until the process ends
    return *tracker;
}

}  // namespace

std::shared_ptr<ZorPayTracking> ZorPayTracking::shared() {
    std::lock_guard lock(slotMutex());
    return slot();
}

void ZorPayTracking::setShared(std::shared_ptr<ZorPayTracking> tracker) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(tracker);
}
