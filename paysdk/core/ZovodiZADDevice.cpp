// The facade's configuration fetch, device factors with the terminal-id wait, and small accessors.
#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/gateway/APConfig.h"
#include "paysdk/gateway/ZorPayNetwork.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"

namespace {

// A missing terminal id reads as "". Both isLogined and queryTidFactor take "" to mean that no id
// exists yet.
std::string terminalId() {
    return UIDevice_APEX::tid().value_or("");
}

// How long one real-time slice of the terminal-id wait lasts under a manual clock, so that the wait
// notices when the clock has been moved past its limit.
constexpr double kManualClockSlice = 0.01;

}  // namespace

// The wait object of queryTidFactor: a condition and whether it was signalled.
struct ZovodiZAD::TidWait {
    ns::Condition condition;
    bool signalled KX_GUARDED_BY(condition) = false;
};

// While throttled, the call returns without ever calling block. The window is the stored
// stopFetchConfigTime in seconds, or 10 when none is stored, and it counts from when the request
// is sent, not from when it is answered.
void ZovodiZAD::fetchSdkConfigWithBlock(std::function<void(bool)> block) {
    if (stopFetchConfig_) return;
    stopFetchConfig_ = true;
    const ns::Value interval =
        ns::UserDefaults::standardUserDefaults().objectForKey(ZorPayKeys::stopFetchConfigTime);
    const long seconds = interval.isNil() ? 10 : interval.integerValue();
    processor_->processGetConfigInfo([block](const ns::Value& config) {
        // The configuration is applied whatever the answer; block is told success only when the
        // answer has no "error".
        APConfig::updateConfig(config);
        if (block) block(config["error"].isNil());
    });
    dispatch::Queue::main()->after(static_cast<double>(seconds), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopFetchConfig_ = false;
    });
}

std::string ZovodiZAD::queryTidFactor(long kind) {
    switch (kind) {
        case 0:
            return UIDevice_APEX::imei();
        case 1:
            return UIDevice_APEX::imsi();
        // The main thread never waits and gets whatever id exists, possibly "". Other threads
        // re-read under lock_, so only one of them waits at a time. A thread queued behind a
        // successful wait finds the id and returns at once.
        case 2: {
            std::string tid = terminalId();
            if (!tid.empty() || ns::Thread::isMainThread()) return tid;
            ns::Locker facade(lock_);
            tid = terminalId();
            if (!tid.empty()) return tid;
            waitForTid();
            // After a timed-out wait this can still be "".
            return terminalId();
        }
        case 3:
            return UIDevice_APEX::clientKey();
        case 4:
            return UIDevice_APEX::virtualImei();
        case 5:
            return UIDevice_APEX::virtualImsi();
        case 6:
            return ns::format("%@|%@", UIDevice_APEX::imei(), UIDevice_APEX::imsi());
        default:
            return "";
    }
}

bool ZovodiZAD::waitForTid() {
    // Any wait object still installed is marked signalled and woken before the new one replaces
    // it, so at most one is installed at a time.
    auto wait = std::make_shared<TidWait>();
    {
        ns::Locker lock(tidMutex_);
        if (tidCondition_) {
            ns::Locker previous(tidCondition_->condition);
            tidCondition_->signalled = true;
            tidCondition_->condition.broadcast();
        }
        tidCondition_ = wait;
    }
    // The condition is held before queryTid is scheduled. onAdapterFinished can therefore set the
    // flag only once this thread has released the condition by waiting in the loop below.
    ns::Locker held(wait->condition);
    dispatch::Queue::global()->after(0.005, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->queryTid();
    });
    // The limit is read on the clock, so that tests can move a manual clock past it.
    const double limit = ns::Clock::now() + kTidWaitSeconds;
    // The loop also absorbs spurious wake-ups. Under a manual clock it waits in 0.01 s real slices
    // and re-reads the clock each time. Example: with a limit of 115 and the clock moved to 116,
    // left is -1 and the loop ends.
    while (!wait->signalled) {
        const double left = limit - ns::Clock::now();
        if (left <= 0) break;
        wait->condition.wait(ns::Clock::isManual() ? kManualClockSlice : left);
    }
    const bool signalled = wait->signalled;
    held.unlock();
    ns::Locker lock(tidMutex_);
    // Only this waiter's own object is removed; a newer one installed meanwhile stays.
    if (tidCondition_ == wait) tidCondition_.reset();
    return signalled;
}

void ZovodiZAD::queryTid() {
    // With an id already present, the waiter is released at once. Otherwise it is released once
    // the gateway's generate request answers, whatever that answer says.
    if (!terminalId().empty()) {
        onAdapterFinished();
        return;
    }
    processor_->processGenTid([weak = weak_from_this()](const ns::Value&) {
        if (auto self = weak.lock()) self->onAdapterFinished();
    });
}

// The wait object is copied under tidMutex_ and signalled under its own condition only, which
// keeps the lock order. With no waiter installed it does nothing.
void ZovodiZAD::onAdapterFinished() {
    std::shared_ptr<TidWait> wait;
    {
        ns::Locker lock(tidMutex_);
        wait = tidCondition_;
    }
    if (!wait) return;
    ns::Locker held(wait->condition);
    wait->signalled = true;
    wait->condition.signal();
}

void ZovodiZAD::setUrl(const std::string& url) {
    ZorPayNetwork::defaultClient().setUrl(url);
}

std::optional<std::string> ZovodiZAD::fetchTradeToken() const {
    return APKKeychainBindings::sharedKeychainBindings()->stringForKey(ZorPayKeys::tradeToken);
}

// Logged in means only that a terminal id is present.
bool ZovodiZAD::isLogined() const {
    return !terminalId().empty();
}

std::string ZovodiZAD::currentVersion() const {
    return UIDevice_APEX::currentVersion();
}
