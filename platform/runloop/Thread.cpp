/*
 * Gives each thread an object tied to a run loop. create builds one in the Created state with a
 * fresh loop. start moves it to Executing under the lock and spawns a detached std::thread, which
 * installs the object as the thread-local current one, adopts the loop, applies the name and runs
 * the body, or with no body a port-kept loop, before marking it Finished. Threads not started here
 * get an Executing object on their first call to current, and the main thread shares one
 * process-wide object built around the main loop.
 */
#include "platform/runloop/Thread.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/runloop/PostAndWait.h"

namespace ns {

namespace {

// The calling thread's object, set by the thread lambda in start or lazily by current.
thread_local std::shared_ptr<Thread> threadObject;

}  // namespace

Thread::Thread(Private, std::function<void()> body, std::shared_ptr<RunLoop> loop, State state)
    : body_(std::move(body)), loop_(std::move(loop)), state_(state) {}

std::shared_ptr<Thread> Thread::create(std::function<void()> body) {
    return std::make_shared<Thread>(Private{}, std::move(body), RunLoop::make(), State::Created);
}

std::shared_ptr<Thread> Thread::detachNewThread(std::function<void()> body) {
    auto thread = create(std::move(body));
    thread->start();
    return thread;
}

std::shared_ptr<Thread> Thread::mainThread() {
    if (!RunLoop::hasMainThread()) return nullptr;
    // Built once, on the first call after the main loop exists; earlier calls return null without
    // creating anything.
    static const kx::NoDestructor<std::shared_ptr<Thread>> main(
        std::make_shared<Thread>(Private{}, nullptr, RunLoop::mainLoopPtr(), State::Executing));
    return *main;
}

bool Thread::isMainThread() {
    return RunLoop::onMainThread();
}

std::shared_ptr<Thread> Thread::current() {
    // Checked first so the main thread always gets the shared main object rather than a
    // thread-local one.
    if (RunLoop::onMainThread()) return mainThread();
    if (!threadObject)
        threadObject = std::make_shared<Thread>(Private{}, nullptr, RunLoop::currentLoop(), State::Executing);
    return threadObject;
}

void Thread::sleepForTimeInterval(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Thread::start() {
    {
        Locker lock(mutex_);
        // A second start, or start on an object that is already Executing, does nothing; switching
        // the state under the lock lets only one caller spawn.
        if (state_ != State::Created) return;
        state_ = State::Executing;
    }
    // The captured shared_from_this keeps the object alive until the thread ends, even after every
    // caller drops it.
    std::thread([self = shared_from_this()] {
        kx::ensureAlternateSignalStack();
        threadObject = self;
        RunLoop::adopt(self->loop_);
        self->applySystemName();
        std::function<void()> body;
        {
            Locker lock(self->mutex_);
            // Moved out under the lock, so body_ is left empty and the body's captures go when
            // this thread's local does.
            body = std::move(self->body_);
        }
        if (body) {
            body();
        } else {
            // Without a body, a port in the default mode gives run a source, so it does not return
            // at once.
            self->loop_->addPort(DefaultRunLoopMode);
            self->loop_->run();
        }
        Locker lock(self->mutex_);
        self->state_ = State::Finished;
    }).detach();
}

std::string Thread::name() const {
    Locker lock(mutex_);
    return name_;
}

void Thread::setName(std::string name) {
    {
        Locker lock(mutex_);
        name_ = std::move(name);
    }
    // pthread_setname_np here names only the calling thread, so another thread's name is applied
    // when that thread starts.
    if (current().get() == this) applySystemName();
}

void Thread::applySystemName() const {
    std::string name = this->name();
    if (name.empty()) return;
    // pthread names hold 16 bytes including the terminator; a 20-byte name keeps its first 15.
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(pthread_self(), name.c_str());
}

int Thread::qualityOfService() const {
    Locker lock(mutex_);
    return qualityOfService_;
}

void Thread::setQualityOfService(int qualityOfService) {
    Locker lock(mutex_);
    qualityOfService_ = qualityOfService;
}

void Thread::cancel() {
    Locker lock(mutex_);
    cancelled_ = true;
}

bool Thread::isCancelled() const {
    Locker lock(mutex_);
    return cancelled_;
}

bool Thread::isExecuting() const {
    Locker lock(mutex_);
    return state_ == State::Executing;
}

bool Thread::isFinished() const {
    Locker lock(mutex_);
    return state_ == State::Finished;
}

bool Thread::isMain() const {
    return loop_ == RunLoop::mainLoopPtr();
}

void Thread::perform(std::function<void()> block, bool waitUntilDone, std::vector<std::string> modes) {
    if (!block) return;
    if (!waitUntilDone) {
        loop_->performBlock(std::move(block), std::move(modes));
        return;
    }
    // Waiting on itself would never end, because the loop cannot run the block while this call
    // holds the thread, so the block runs inline.
    if (current().get() == this) {
        block();
        return;
    }
    postAndWait(block, [&](std::function<void()> wrapped) {
        loop_->performBlock(std::move(wrapped), std::move(modes));
    });
}

}  // namespace ns
