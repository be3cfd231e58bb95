#include "platform/runloop/WorkerPool.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ns {

namespace {

constexpr std::chrono::seconds kIdleLifetime{5};

struct Pool {
    std::mutex mutex;
    std::condition_variable work;
    std::array<std::deque<std::function<void()>>, 4> jobs;  // by priority, highest last
    int workers = 0;
    int idle = 0;

    bool takeLocked(std::function<void()>& job) {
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
        std::unique_lock lock(mutex);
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
            const bool woken = work.wait_for(lock, kIdleLifetime, [&] {
                for (const auto& queue : jobs)
                    if (!queue.empty()) return true;
                return false;
            });
            --idle;
            if (!woken) {
                --workers;
                return;
            }
        }
    }
};

Pool& pool() {
    static auto* p = new Pool;  // outlives workers that are still running at exit
    return *p;
}

}  // namespace

void WorkerPool::submit(Priority priority, std::function<void()> job) {
    if (!job) return;
    Pool& p = pool();
    bool spawn = false;
    {
        std::lock_guard lock(p.mutex);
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
