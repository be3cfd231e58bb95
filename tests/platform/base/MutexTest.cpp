#include "platform/base/Mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Whether another thread can take the lock now (it lets go at once when it could).
bool takenElsewhere(ns::Lock& lock) {
    bool taken = false;
    std::thread([&] {
        if (!lock.tryLock()) return;
        lock.unlock();
        taken = true;
    }).join();
    return taken;
}

bool writerElsewhere(ns::SharedLock& lock) {
    bool taken = false;
    std::thread([&] {
        if (!lock.tryLock()) return;
        lock.unlock();
        taken = true;
    }).join();
    return taken;
}

bool readerElsewhere(ns::SharedLock& lock) {
    bool taken = false;
    std::thread([&] {
        if (!lock.tryLockShared()) return;
        lock.unlockShared();
        taken = true;
    }).join();
    return taken;
}

TEST(Mutex, LockerLetsGoAndTakesAgainInsideItsScope) {
    ns::Lock lock;
    {
        ns::Locker held(lock);
        EXPECT_FALSE(takenElsewhere(lock));
        held.unlock();
        EXPECT_TRUE(takenElsewhere(lock));
        held.lock();
        EXPECT_FALSE(takenElsewhere(lock));
    }
    EXPECT_TRUE(takenElsewhere(lock));
}

TEST(Mutex, LockerLeftUnlockedDoesNotLetGoAgainAtTheEnd) {
    ns::Lock lock;
    {
        ns::Locker held(lock);
        held.unlock();
        lock.lock();  // taken again directly, not through the holder
    }
    EXPECT_FALSE(takenElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(takenElsewhere(lock));
}

TEST(Mutex, LockerTakesOverALockHeldAfterTryLock) {
    ns::Lock lock;
    if (!lock.tryLock()) FAIL() << "a free lock refused tryLock";
    {
        ns::Locker held(lock, std::adopt_lock);
        EXPECT_FALSE(takenElsewhere(lock));
    }
    EXPECT_TRUE(takenElsewhere(lock));
}

TEST(Mutex, SharedLockAdmitsReadersTogetherAndAWriterAlone) {
    ns::SharedLock lock;
    {
        ns::ReaderLocker reading(lock);
        EXPECT_TRUE(readerElsewhere(lock));
        EXPECT_FALSE(writerElsewhere(lock));
    }
    {
        ns::Locker writing(lock);
        EXPECT_FALSE(readerElsewhere(lock));
        EXPECT_FALSE(writerElsewhere(lock));
    }
    EXPECT_TRUE(writerElsewhere(lock));
    EXPECT_TRUE(readerElsewhere(lock));
}

}  // namespace
