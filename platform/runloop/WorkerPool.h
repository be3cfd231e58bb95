// ns::WorkerPool: the process's elastic pool of worker threads behind the global dispatch queues and
// the operation queues.
#pragma once

#include <functional>

namespace ns {

// A job goes to an idle worker, or to a new one while fewer than kMaxWorkers exist, so that jobs that
// block (waiting on a semaphore or a synchronous request) cannot starve the jobs they wait for.
// Beyond that, jobs wait in priority order. Idle workers leave after a few seconds.
class WorkerPool {
public:
    enum class Priority { Background, Low, Default, High };
    static constexpr int kMaxWorkers = 128;

    WorkerPool() = delete;
    static void submit(Priority priority, std::function<void()> job);
};

}  // namespace ns
