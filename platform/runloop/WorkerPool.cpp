#include "platform/runloop/WorkerPool.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/base/NoDestructor.h"
#include "platform/runloop/Lock.h"

namespace ns {

namespace {

constexpr std::chrono::seconds kIdleLifetime{5};

struct Pool {
    Lock mutex;
    std::condition_variable_any work;
    std::array<std::deque<std::function<void()>>, 4> jobs KX_GUARDED_BY(mutex);  // by priority, highest last
    int workers KX_GUARDED_BY(mutex) = 0;
    int idle KX_GUARDED_BY(mutex) = 0;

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
                return true;
            }
        }
        return false;
    }

    void workerLoop() {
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
    {
        Locker lock(p.mutex);
        p.jobs[static_cast<std::size_t>(priority)].push_back(std::move(job));
        std::size_t pending = 0;
        for (const auto& queue : p.jobs) pending += queue.size();
        if (static_cast<std::size_t>(p.idle) < pending && p.workers < kMaxWorkers) {
            ++p.workers;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([&p] { p.workerLoop(); }).detach();
    } else {
        p.work.notify_one();
    }
}

}  // namespace ns
