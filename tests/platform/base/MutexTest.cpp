/*
 * Tests ns::Lock, ns::Locker and ns::SharedLock by asking a second thread whether it can take the
 * lock at that moment. takenElsewhere starts a thread, waits for it, and has it try the lock
 * without blocking and release it at once if it succeeds, so each probe leaves the lock as it
 * found it. The tests cover a holder's scope, releasing early, taking the lock again, adopting a
 * lock that is already held, and readers versus a writer.
 */
#include "platform/base/Mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// Whether another thread can take the lock now as a writer (or as a reader); it lets go at once.
template <class L>
bool takenElsewhere(L& lock, bool reader = false) {
    // Only the probe thread writes taken, and it is read after join, so join orders the write
    // before the read.
    bool taken = false;
    std::thread([&] {
        // Only a SharedLock has a shared mode; for any other lock type the reader flag is ignored
        // and the writer attempt is used.
        if constexpr (std::is_same_v<L, ns::SharedLock>) {
            if (reader) {
                if (!lock.tryLockShared()) return;
                lock.unlockShared();
                taken = true;
                return;
            }
        }
        // The probe must try rather than lock: a blocking lock would wait forever while this
        // thread holds the lock, and join would never return.
        if (!lock.tryLock()) return;
        lock.unlock();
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
    // held gave up ownership with unlock, so leaving its scope must not release the lock taken
    // directly; it is still held here, and only the explicit unlock below frees it.
    EXPECT_FALSE(takenElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(takenElsewhere(lock));
}

TEST(Mutex, LockerTakesOverALockHeldAfterTryLock) {
    ns::Lock lock;
    if (!lock.tryLock()) FAIL() << "a free lock refused tryLock";
    {
        // adopt_lock hands the holder a lock that is already held without locking it again; the
        // holder still releases it when its scope ends.
        ns::Locker held(lock, std::adopt_lock);
        EXPECT_FALSE(takenElsewhere(lock));
    }
    EXPECT_TRUE(takenElsewhere(lock));
}

TEST(Mutex, SharedLockAdmitsReadersTogetherAndAWriterAlone) {
    ns::SharedLock lock;
    {
        ns::ReaderLocker reading(lock);
        // A reader lets another reader in but keeps a writer out.
        EXPECT_TRUE(takenElsewhere(lock, true));
        EXPECT_FALSE(takenElsewhere(lock));
    }
    {
        // A plain Locker on a SharedLock takes it exclusively, so both readers and writers are
        // refused.
        ns::Locker writing(lock);
        EXPECT_FALSE(takenElsewhere(lock, true));
        EXPECT_FALSE(takenElsewhere(lock));
    }
    EXPECT_TRUE(takenElsewhere(lock));
    EXPECT_TRUE(takenElsewhere(lock, true));
}

}  // namespace
