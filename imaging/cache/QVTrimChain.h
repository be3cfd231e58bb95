// QVScheduleTrimChain: runs a cache's background trim on a low-priority queue every auto-trim interval,
// for as long as the cache lives.
#pragma once

#include <algorithm>
#include <memory>

#include "platform/dispatch/Queue.h"

template <class Cache>
void QVScheduleTrimChain(const std::shared_ptr<Cache>& cache, void (Cache::*trim)()) {
    dispatch::Queue::global(dispatch::Priority::Low)
        ->after(std::max(cache->autoTrimInterval(), 0.0), [weak = std::weak_ptr<Cache>(cache), trim] {
            auto self = weak.lock();
            if (!self) return;
            (self.get()->*trim)();
            QVScheduleTrimChain(self, trim);
        });
}
