// The transfer pool's worker threads, each with its connection cache, and the set of transfers
// running, which the process's exit cancels.
#include <openssl/crypto.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/network/TLSLibrary.h"
#include "platform/network/internal/RefusedChains.h"
#include "platform/network/internal/Transfer.h"
#include "platform/runloop/SpinWait.h"

namespace ns::detail {

namespace {

// Transfers in progress, cancelled when the process exits. Lock order: this lock, then a transfer's and
// its load's (the cancel at exit); never taken under those.
struct RunningTransfers {
    Lock lock;
    std::set<Transfer*> transfers KX_GUARDED_BY(lock);
};

RunningTransfers& runningTransfers() {
    static kx::NoDestructor<RunningTransfers> r;  // used by threads that outlive the exit
    return *r;
}

void cancelRunningTransfers() {
    auto& r = runningTransfers();
    Locker locker(r.lock);
    for (Transfer* transfer : r.transfers) {
        transfer->cancel();
        transfer->load->releaseProtocolWaits();
    }
}

// A forked child has none of the transfer threads. The lock is held from before the fork until after
// it, across these handlers, which the analysis cannot follow.
void lockTransfersBeforeFork() KX_NO_THREAD_SAFETY_ANALYSIS {
    runningTransfers().lock.lock();
}
void unlockTransfersInParent() KX_NO_THREAD_SAFETY_ANALYSIS {
    runningTransfers().lock.unlock();
}
void forgetTransfersInChild() KX_NO_THREAD_SAFETY_ANALYSIS {
    runningTransfers().transfers.clear();
    runningTransfers().lock.unlock();
}

// The libcurl handles of the workers alive. A worker the process exit stops keeps its handles to the
// end (see workerMain); listed here they stay reachable for the leak check at exit, which has reported
// them as lost when it caught a worker at that point.
struct WorkerHandles {
    Lock lock;
    std::set<void*> handles KX_GUARDED_BY(lock);
};

WorkerHandles& workerHandles() {
    static kx::NoDestructor<WorkerHandles> h;  // used by threads that outlive the exit
    return *h;
}

void keepHandle(void* handle) {
    auto& h = workerHandles();
    Locker locker(h.lock);
    h.handles.insert(handle);
}

void dropHandle(void* handle) {
    auto& h = workerHandles();
    Locker locker(h.lock);
    h.handles.erase(handle);
}

}  // namespace

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        keepTLSLibraryUntilExit();
        // libcurl sets up OpenSSL (through libssh2) here: a first transfer that starts while the
        // process exits must not reach OpenSSL after its exit handler freed its tables.
        TLSUse use;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        onTLSLibraryExit(cancelRunningTransfers);
        pthread_atfork(lockTransfersBeforeFork, unlockTransfersInParent, forgetTransfersInChild);
    });
}

RunningTransfer::RunningTransfer(Transfer* transfer) : transfer_(transfer) {
    auto& r = runningTransfers();
    Locker locker(r.lock);
    r.transfers.insert(transfer_);
}

RunningTransfer::~RunningTransfer() {
    auto& r = runningTransfers();
    Locker locker(r.lock);
    r.transfers.erase(transfer_);
}

void TransferPool::submit(std::shared_ptr<Transfer> transfer) {
    globalInit();
    std::shared_ptr<Slot> slot;
    {
        Locker locker(lock_);
        if (running_[transfer->hostKey] >= maxPerHost_) {
            pending_.push_back(std::move(transfer));
            return;
        }
        if (idle_.empty() && std::ssize(pending_) < finishing_) {
            pending_.push_back(std::move(transfer));
            return;
        }
        ++running_[transfer->hostKey];
        if (!idle_.empty()) {
            slot = std::move(idle_.back());
            idle_.pop_back();
            slot->job = std::move(transfer);
            slot->filled.store(true, std::memory_order_relaxed);
        }
    }
    // Woken after unlocking, the worker finds the lock free.
    if (slot)
        slot->cv.notify_one();
    else
        std::thread([self = shared_from_this(), transfer] { self->workerMain(transfer); }).detach();
}

void TransferPool::finishing() {
    Locker locker(lock_);
    ++finishing_;
}

void TransferPool::invalidate() {
    std::vector<std::shared_ptr<Slot>> idle;
    {
        Locker locker(lock_);
        invalid_ = true;
        for (const auto& slot : idle_) {
            slot->exit = true;
            slot->filled.store(true, std::memory_order_relaxed);
        }
        idle.swap(idle_);
    }
    for (const auto& slot : idle) slot->cv.notify_one();
}

std::shared_ptr<Transfer> TransferPool::nextPendingLocked() {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (running_[(*it)->hostKey] < maxPerHost_) {
            auto job = std::move(*it);
            pending_.erase(it);
            ++running_[job->hostKey];
            return job;
        }
    }
    return nullptr;
}

// Every call into libcurl happens under a TLSUse: once the process exits, a worker stops before
// its next call and never comes back (its handles are then left to the exit).
void TransferPool::workerMain(std::shared_ptr<Transfer> job) {
    kx::ensureAlternateSignalStack();
    CurlMulti multi;
    CurlEasy easy;
    {
        TLSUse use;
        multi.reset(curl_multi_init());
        easy.reset(curl_easy_init());
        keepHandle(multi.get());
        keepHandle(easy.get());
    }
    // The chains this thread's kept connections presented; a refusal of one elsewhere closes them.
    std::set<std::string> chains;
    auto forgetConnections = [&] {
        dropHandle(multi.get());
        multi.reset(curl_multi_init());
        keepHandle(multi.get());
        chains.clear();
    };
    std::uint64_t refusalsSeen = RefusedChains::shared().generation();
    SpinWait spin;
    Locker locker(lock_);
    for (;;) {
        if (!job) {
            if (invalid_) break;
            auto slot = std::make_shared<Slot>();
            idle_.push_back(slot);
            // The next load often comes as soon as this one's delivery ran: it finds the worker running.
            if (spin.due()) {
                locker.unlock();
                spin.poll([&slot] { return slot->filled.load(std::memory_order_relaxed); });
                locker.lock();
            }
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!slot->job && !slot->exit)
                if (slot->cv.wait_until(locker, until) == std::cv_status::timeout) break;
            std::erase(idle_, slot);
            if (!slot->job) break;
            job = std::move(slot->job);
        }
        locker.unlock();
        {
            RunningTransfer running(job.get());  // before the use: a cancel at exit reaches it
            TLSUse use;
            if (std::uint64_t refusals = RefusedChains::shared().generation(); refusals != refusalsSeen) {
                refusalsSeen = refusals;
                if (std::ranges::any_of(chains,
                                        [](const auto& c) { return RefusedChains::shared().contains(c); }))
                    forgetConnections();
            }
            job->pool = this;
            job->run(multi.get(), easy.get());
            curl_easy_reset(easy.get());
            if (job->forgetConnections) {
                forgetConnections();
            } else if (!job->acceptedChain.empty()) {
                chains.insert(std::move(job->acceptedChain));
            }
        }
        locker.lock();
        --running_[job->hostKey];
        if (job->finishing) --finishing_;
        job = nextPendingLocked();
    }
    locker.unlock();
    TLSUse use;
    dropHandle(easy.get());
    dropHandle(multi.get());
    easy.reset();
    multi.reset();
    // This thread's TLS library state goes now, while the thread still counts as running: left to the
    // thread-exit destructors, it may be freed only after a process exit has begun its leak check.
    OPENSSL_thread_stop();
}

std::shared_ptr<TransferPool> makeTransferPool(int maxConnectionsPerHost) {
    return std::make_shared<TransferPool>(maxConnectionsPerHost);
}

std::shared_ptr<TransferPool> sharedTransferPool() {
    static const kx::NoDestructor<std::shared_ptr<TransferPool>> pool(makeTransferPool(6));
    return *pool;
}

void invalidateTransferPool(const std::shared_ptr<TransferPool>& pool) {
    if (pool && pool != sharedTransferPool()) pool->invalidate();
}

}  // namespace ns::detail
