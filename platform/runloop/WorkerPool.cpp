#include "platform/runloop/WorkerPool.h"

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/runloop/ConditionVariable.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/SpinWait.h"

namespace ns {

namespace {

constexpr std::chrono::seconds kIdleLifetime{5};

struct Pool {
    Lock mutex;
    ConditionVariable work;
    std::array<std::deque<std::function<void()>>, 4> jobs KX_GUARDED_BY(mutex);  // by priority, highest last
    int workers KX_GUARDED_BY(mutex) = 0;
    int idle KX_GUARDED_BY(mutex) = 0;      // spinning or parked
    int spinning KX_GUARDED_BY(mutex) = 0;  // idle and polling `queued`, not parked yet
    // The number of jobs waiting, changed under the lock, read by spinning workers without it.
    std::atomic<std::size_t> queued{0};

    bool hasJobsLocked() const KX_REQUIRES(mutex) {
        for (const auto& queue : jobs)
            if (!queue.empty()) return true;
        return false;
    }

    bool takeLocked(std::function<void()>& job) KX_REQUIRES(mutex) {
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
            if (!it->empty()) {
                job = std::move(it->front());
                it->pop_front();
                queued.fetch_sub(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    void workerLoop() {
        SpinWait spin;
        Locker lock(mutex);
        for (;;) {
            std::function<void()> job;
            if (takeLocked(job)) {
                lock.unlock();
                job();
                job = nullptr;  // the job's captures go before the worker counts as idle
                lock.lock();
                continue;
            }
            ++idle;
            // A job that comes within microseconds (often one this worker's last job queued, or the
            // next step of the same exchange) finds the worker still running and needs no wake-up.
            if (spin.due()) {
                ++spinning;
                lock.unlock();
                spin.poll([this] { return queued.load(std::memory_order_relaxed) > 0; });
                lock.lock();
                --spinning;
            }
            // Written out rather than with a predicate, so that the lock analysis sees the reads.
            const auto until = std::chrono::steady_clock::now() + kIdleLifetime;
            bool woken = hasJobsLocked();
            while (!woken && work.wait_until(lock, until) == std::cv_status::no_timeout)
                woken = hasJobsLocked();
            woken = woken || hasJobsLocked();
            --idle;
            if (!woken) {
                --workers;
                return;
            }
        }
    }
};

Pool& pool() {
    static kx::NoDestructor<Pool> p;  // outlives workers that are still running at exit
    return *p;
}

}  // namespace

void WorkerPool::submit(Priority priority, std::function<void()> job) {
    if (!job) return;
    Pool& p = pool();
    bool spawn = false;
    bool wake = false;
    {
        Locker lock(p.mutex);
        p.jobs[static_cast<std::size_t>(priority)].push_back(std::move(job));
        p.queued.fetch_add(1, std::memory_order_relaxed);
        const std::size_t pending = p.queued.load(std::memory_order_relaxed);
        if (static_cast<std::size_t>(p.idle) < pending && p.workers < kMaxWorkers) {
            ++p.workers;
            spawn = true;
        } else {
            // A spinning worker looks at the queue again under the lock before it parks, so each one
            // takes a job without a wake-up; only jobs beyond them wake a parked worker.
            wake = pending > static_cast<std::size_t>(p.spinning);
        }
    }
    if (spawn) {
        std::thread([&p] {
            kx::ensureAlternateSignalStack();
            p.workerLoop();
        }).detach();
    } else if (wake) {
        p.work.notify_one();
    }
}

}  // namespace ns
