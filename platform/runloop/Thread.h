// ns::Thread: a named thread with its own run loop; perform-on-thread; the main thread's identity.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/RunLoop.h"

namespace ns {

class Thread : public std::enable_shared_from_this<Thread> {
public:
    // A thread, not started yet, whose body is `body`; without a body it keeps its run loop alive with
    // a port and runs it for ever. The thread keeps itself alive while it runs.
    static std::shared_ptr<Thread> create(std::function<void()> body = {});
    static std::shared_ptr<Thread> detachNewThread(std::function<void()> body);  // made and started

    // The calling thread's object (made on first use for threads this class did not start).
    static std::shared_ptr<Thread> current();
    // The main thread's object: null until a thread has called ns::RunLoop::main().
    static std::shared_ptr<Thread> mainThread();
    static bool isMainThread();
    static void sleepForTimeInterval(double seconds);  // real time

    void start();
    std::string name() const;
    void setName(std::string name);  // also the system's name of the thread (first 15 bytes)
    int qualityOfService() const;    // kept for callers; scheduling ignores it
    void setQualityOfService(int qualityOfService);
    void cancel();  // only marks the thread; its body decides what to do
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isMain() const;

    // The thread's run loop; blocks performed before the thread starts wait there.
    RunLoop& runLoop() { return *loop_; }
    // Runs the block on the thread's run loop in one of the modes (default: the common modes), in
    // posting order (perform-on-thread). With waitUntilDone the caller blocks until it ran (on the
    // thread itself it runs at once); the thread must be running its loop.
    void perform(std::function<void()> block, bool waitUntilDone = false,
                 std::vector<std::string> modes = {RunLoopCommonModes});

    // The thread's own slots; read and write them only on the thread itself.
    Dictionary& threadDictionary() { return dictionary_; }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

private:
    struct Private {};

public:
    enum class State { Created, Executing, Finished };
    Thread(Private, std::function<void()> body, std::shared_ptr<RunLoop> loop, State state);

private:
    void applySystemName() const;

    mutable Lock mutex_;
    std::function<void()> body_ KX_GUARDED_BY(mutex_);
    std::shared_ptr<RunLoop> loop_;
    State state_ KX_GUARDED_BY(mutex_);
    bool cancelled_ KX_GUARDED_BY(mutex_) = false;
    std::string name_ KX_GUARDED_BY(mutex_);
    int qualityOfService_ KX_GUARDED_BY(mutex_) = -1;  // the platform's "default"
    Dictionary dictionary_;
};

}  // namespace ns
