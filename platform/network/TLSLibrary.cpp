#include "platform/network/TLSLibrary.h"

#include "platform/base/NoDestructor.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace ns::detail {

namespace {

// Long enough for a cancelled transfer to leave libcurl; an exit never hangs on a stuck one.
constexpr std::chrono::seconds kExitWait{10};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int users = 0;
    bool closed = false;
    std::thread::id exitingThread;
    std::vector<std::function<void()>> stoppers;
};

thread_local int usesOnThisThread = 0;

Gate& gate() {
    static kx::NoDestructor<Gate> g;  // used by threads that outlive the exit
    return *g;
}

void closeGate() {
    Gate& g = gate();
    std::vector<std::function<void()>> stoppers;
    {
        std::lock_guard lock(g.mutex);
        g.closed = true;
        g.exitingThread = std::this_thread::get_id();
        stoppers = g.stoppers;
    }
    for (const auto& stop : stoppers) stop();
    std::unique_lock lock(g.mutex);
    g.changed.wait_for(lock, kExitWait, [&] { return g.users == 0; });
}

// A forked child has only the forking thread: the users are its own uses.
void lockBeforeFork() {
    gate().mutex.lock();
}
void unlockInParent() {
    gate().mutex.unlock();
}
void restartInChild() {
    Gate& g = gate();
    g.users = usesOnThisThread;
    g.mutex.unlock();
}

}  // namespace

void keepTLSLibraryUntilExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the first initialisation decides whether OpenSSL registers its cleanup.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        std::atexit(closeGate);
        pthread_atfork(lockBeforeFork, unlockInParent, restartInChild);
    });
}

void onTLSLibraryExit(std::function<void()> stopUsers) {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.stoppers.push_back(std::move(stopUsers));
}

TLSUse::TLSUse() {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // A use inside another goes on: the outer one is what the exit waits for.
    if (g.closed && usesOnThisThread == 0) {
        // The exiting thread itself goes on; any other waits for the end of the process.
        if (std::this_thread::get_id() == g.exitingThread) return;
        for (;;) g.changed.wait(lock);
    }
    ++g.users;
    ++usesOnThisThread;
    counted_ = true;
}

TLSUse::~TLSUse() {
    if (!counted_) return;
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    --usesOnThisThread;
    if (--g.users == 0) g.changed.notify_all();
}

namespace {

// Before main, so that the first use of OpenSSL, wherever it comes from, finds it set up this way.
[[maybe_unused]] const bool kept = (keepTLSLibraryUntilExit(), true);

}  // namespace

}  // namespace ns::detail
