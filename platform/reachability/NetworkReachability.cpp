/*
 * Answers reachability flags for a host name or socket address, either by scanning the machine's
 * interfaces with getifaddrs or from a process-wide fake state that tests drive. One shared State,
 * behind one lock, holds that fake, the weak list of targets scheduled on a run loop or queue, and
 * whether the watcher has started. The first target to be scheduled starts a detached thread that
 * listens to kernel netlink link and address messages and calls notifyChanges. notifyChanges
 * re-reads every live scheduled target through check(), which compares the flags with the last
 * ones seen and posts the callback. Each fake change also installs the offline check that URL
 * loads consult, then notifies the targets.
 */
#include "platform/reachability/NetworkReachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/NetworkAvailability.h"
#include "platform/network/URLHostMap.h"

namespace sc {

namespace {

// Answered for loopback addresses and localhost names without reading any interface, and even
// while the fake network is down.
constexpr NetworkReachabilityFlags kLocalFlags = kSCNetworkReachabilityFlagsReachable |
                                                 kSCNetworkReachabilityFlagsIsLocalAddress |
                                                 kSCNetworkReachabilityFlagsIsDirect;

// Ignored while active is false, except for refused, which createWithName checks whether or not
// the fake is on.
struct Fake {
    // Set by every change made through changeFake; only reset() clears it.
    bool active = false;
    NetworkReachabilityFlags flags = 0;
    std::map<std::string, NetworkReachabilityFlags> perHost;
    // While true, getFlags fails for every target, loopback and localhost included, because it is
    // checked first.
    bool unreadable = false;
    // Lowercased names; createWithName looks them up in lowercase as well.
    std::set<std::string> refused;
};

struct State {
    ns::Lock mutex;
    Fake fake KX_GUARDED_BY(mutex);
    // Weak, so a target its owner drops leaves the list; expired entries are pruned in
    // registerIfScheduled and in notifyChanges.
    std::vector<std::weak_ptr<NetworkReachability>> scheduled KX_GUARDED_BY(mutex);
    // Set by the first scheduling and never cleared, so the watcher thread is started at most once
    // per process.
    bool watching KX_GUARDED_BY(mutex) = false;
};
State& state() {
    // Never destroyed, so the watcher thread and calls made during process exit still find a live
    // lock.
    static kx::NoDestructor<State> s;
    return *s;
}

// IPv4 matches the whole 127/8 block by its top byte; IPv6 matches only ::1.
bool isLoopback(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
    if (a->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    return false;
}

bool isZero(const sockaddr* a) {
    if (a->sa_family == AF_INET) return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == 0;
    if (a->sa_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    return false;
}

bool isLinkLocal(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 16) ==
               0xA9FE;  // 169.254/16
    if (a->sa_family == AF_INET6)
        return IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    return false;
}

// Whether `a` and `b` share the network `mask` (same family), or are equal when mask is null.
bool sameNetwork(const sockaddr* a, const sockaddr* b, const sockaddr* mask) {
    // Addresses of different families never match, so an IPv4 target is never local or direct
    // through an IPv6 interface address.
    if (a->sa_family != b->sa_family) return false;
    const unsigned char *x, *y, *m = nullptr;
    std::size_t n;
    if (a->sa_family == AF_INET) {
        x = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
        y = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(b)->sin_addr);
        if (mask)
            m = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        n = 4;
    } else {
        x = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
        y = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr);
        if (mask)
            m = reinterpret_cast<const unsigned char*>(
                &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        n = 16;
    }
    for (std::size_t i = 0; i < n; ++i)
        if ((x[i] & (m ? m[i] : 0xff)) != (y[i] & (m ? m[i] : 0xff))) return false;
    return true;
}

// The flags of the machine's interfaces for a target address (null: the network in general).
NetworkReachabilityFlags realFlags(const sockaddr* target) {
    // Loopback targets skip the interface scan entirely.
    if (target && isLoopback(target)) return kLocalFlags;
    ifaddrs* list = nullptr;
    // A getifaddrs failure gives 0, the same as no network; getFlags still reports success with
    // these flags.
    if (getifaddrs(&list) != 0) return 0;
    bool up = false, local = false, direct = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Skips entries with no address or with a non-IP family, such as link-layer entries.
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
            continue;
        // Only interfaces that are up, running and not loopback count, so a machine with nothing
        // but lo reports 0.
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        up = true;
        // A null or unspecified target asks only whether any interface is up.
        if (target && !isZero(target)) {
            // The target is one of this machine's own addresses.
            if (sameNetwork(target, i->ifa_addr, nullptr)) local = true;
            if (i->ifa_netmask && sameNetwork(target, i->ifa_addr, i->ifa_netmask)) direct = true;
        }
    }
    freeifaddrs(list);
    if (!up) return 0;
    NetworkReachabilityFlags flags = kSCNetworkReachabilityFlagsReachable;
    if (local) flags |= kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;
    // Link-local targets count as direct even when no interface subnet contains them.
    if (direct || (target && isLinkLocal(target))) flags |= kSCNetworkReachabilityFlagsIsDirect;
    return flags;
}

// Zeroes out first, so the port and every other field stay 0. Returns false for anything that is
// not a literal address, which leaves out all zero.
bool literalAddress(const std::string& name, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return true;
    }
    return false;
}

// Watches the kernel's link and address changes and re-reads the scheduled targets.
void startWatching() {
    // Detached: it runs for the life of the process unless recv fails.
    std::thread([] {
        kx::ensureAlternateSignalStack();
        int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        // Subscribes to link changes and to IPv4 and IPv6 address changes.
        addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ns::Log("NetworkReachability: interface changes cannot be watched here");
            if (fd >= 0) ::close(fd);
            return;
        }
        char buffer[8192];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            // EINTR and ENOBUFS, the latter meaning the kernel dropped messages on overflow, keep
            // the loop going. Any other error ends the thread, and from then on real changes are
            // no longer reported.
            if (n < 0 && errno != EINTR && errno != ENOBUFS) break;
            // The message is not parsed, so any message triggers a full re-read. While the fake is
            // active the message is ignored, because targets read the fake flags and fake changes
            // notify on their own.
            if (n > 0 && !FakeNetwork::isActive()) NetworkReachability::notifyChanges();
        }
        ::close(fd);
    }).detach();
}

void installOfflineCheck() {
    // The predicate reads the fake under the state lock at each call, so later fake changes take
    // effect without reinstalling it. Per-host flags do not affect it.
    ns::setNetworkOfflineCheck([] {
        State& s = state();
        ns::Locker lock(s.mutex);
        return s.fake.active && !(s.fake.flags & kSCNetworkReachabilityFlagsReachable);
    });
}

// notifyChanges and getFlags take the state lock themselves, so they must run only after the inner
// block has released it.
template <class F>
void changeFake(F change) {
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        s.fake.active = true;
        change(s.fake);
    }
    installOfflineCheck();
    NetworkReachability::notifyChanges();
}

}  // namespace

// Literal IP names also get an address, so the interfaces are tested against it. Other names keep
// hasAddress_ false and are judged by the name and by the network in general.
std::shared_ptr<NetworkReachability> NetworkReachability::createWithName(std::string_view nodename) {
    std::string name(nodename);
    if (name.empty()) return nullptr;
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        if (s.fake.refused.contains(ns::asciiLowercase(name))) return nullptr;
    }
    auto target = std::make_shared<NetworkReachability>(Private{});
    target->name_ = name;
    target->hasAddress_ = literalAddress(name, target->address_);
    return target;
}

// Copies only the bytes of the family's own struct into the zeroed address_. A target built this
// way has no name, so per-host fake flags and localhost checks never apply to it.
std::shared_ptr<NetworkReachability> NetworkReachability::createWithAddress(const sockaddr* address) {
    if (!address) return nullptr;
    std::size_t length;
    if (address->sa_family == AF_INET) {
        length = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6) {
        length = sizeof(sockaddr_in6);
    } else {
        return nullptr;
    }
    auto target = std::make_shared<NetworkReachability>(Private{});
    std::memcpy(&target->address_, address, length);
    target->hasAddress_ = true;
    return target;
}

NetworkReachability::~NetworkReachability() = default;

// The order of precedence, while the fake is active: unreadable fails, then loopback addresses and
// localhost names, then a per-host entry, then the global fake flags. Without the fake: localhost
// names, then host-map names, then the interfaces. For example, after FakeNetwork::down(),
// "localhost" still reads as local.
bool NetworkReachability::getFlags(NetworkReachabilityFlags& flags) const {
    const sockaddr* address = hasAddress_ ? reinterpret_cast<const sockaddr*>(&address_) : nullptr;
    std::string host = name_ ? ns::asciiLowercase(*name_) : std::string();
    bool localName = host == "localhost" || host.ends_with(".localhost");
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        if (s.fake.active) {
            if (s.fake.unreadable) return false;
            if ((address && isLoopback(address)) || localName) {
                flags = kLocalFlags;
            } else if (auto it = s.fake.perHost.find(host); !host.empty() && it != s.fake.perHost.end()) {
                flags = it->second;
            } else {
                flags = s.fake.flags;
            }
            return true;
        }
    }
    if (localName) {
        flags = kLocalFlags;
    } else if (!address && ns::URLHostMap::shared().contains(host)) {
        // A name the host map sends to a stand-in on this machine.
        flags = kLocalFlags;
    } else {
        flags = realFlags(address);
    }
    return true;
}

// The callback is read again under the lock when each delivery runs. A replacement therefore
// applies to deliveries already posted, and an empty callback skips them.
bool NetworkReachability::setCallback(Callback callback) {
    ns::Locker lock(mutex_);
    callback_ = std::move(callback);
    return true;
}

// A repeated loop and mode pair is not added twice. The loop is held strongly through
// shared_from_this, so the RunLoop must be owned by a shared_ptr.
bool NetworkReachability::scheduleWithRunLoop(ns::RunLoop& runLoop, const std::string& mode) {
    {
        ns::Locker lock(mutex_);
        auto loop = runLoop.shared_from_this();
        for (const auto& [l, m] : loops_)
            if (l == loop && m == mode) return true;
        loops_.emplace_back(std::move(loop), mode);
    }
    registerIfScheduled();
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(ns::RunLoop& runLoop, const std::string& mode) {
    ns::Locker lock(mutex_);
    auto before = loops_.size();
    // Matches the loop by address. The target stays in the shared scheduled list, but check() and
    // the posted call both stop once nothing is scheduled.
    std::erase_if(loops_, [&](const auto& e) { return e.first.get() == &runLoop && e.second == mode; });
    return loops_.size() != before;
}

// A null queue leaves the target scheduled only if it still has run loops; registerIfScheduled
// then returns early when nothing is scheduled.
bool NetworkReachability::setDispatchQueue(std::shared_ptr<dispatch::Queue> queue) {
    {
        ns::Locker lock(mutex_);
        queue_ = std::move(queue);
    }
    registerIfScheduled();
    return true;
}

void NetworkReachability::registerIfScheduled() {
    NetworkReachabilityFlags flags = 0;
    // Read before taking mutex_, because getFlags takes the state lock.
    bool readable = getFlags(flags);
    {
        ns::Locker lock(mutex_);
        if (!scheduledLocked()) return;
        // The baseline is set only once, so scheduling does not call back for the current state.
        // If the flags are unreadable, last_ stays empty and the first readable check calls back.
        if (!last_ && readable) last_ = flags;
    }
    State& s = state();
    bool watch = false;
    {
        ns::Locker lock(s.mutex);
        std::erase_if(s.scheduled, [](const auto& w) { return w.expired(); });
        bool known = std::any_of(s.scheduled.begin(), s.scheduled.end(),
                                 [&](const auto& w) { return w.lock().get() == this; });
        if (!known) s.scheduled.push_back(weak_from_this());
        // exchange returns the previous value, so only the first caller starts the watcher.
        watch = !std::exchange(s.watching, true);
    }
    if (watch) startWatching();
}

void NetworkReachability::notifyChanges() {
    // Takes strong references under the lock and runs check() outside it, since check() reads the
    // flags through getFlags, which locks the state again.
    std::vector<std::shared_ptr<NetworkReachability>> targets;
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        std::erase_if(s.scheduled, [](const auto& w) { return w.expired(); });
        for (const auto& w : s.scheduled)
            if (auto t = w.lock()) targets.push_back(std::move(t));
    }
    for (const auto& t : targets) t->check();
}

void NetworkReachability::check() {
    NetworkReachabilityFlags flags = 0;
    // An unreadable read leaves last_ unchanged, so the next readable read is compared with the
    // last good flags.
    if (!getFlags(flags)) return;
    std::shared_ptr<ns::RunLoop> loop;
    std::vector<std::string> modes;
    std::shared_ptr<dispatch::Queue> queue;
    {
        ns::Locker lock(mutex_);
        if (last_ == flags || !scheduledLocked()) return;
        // Updated even when no callback is set, so a callback set later is not told of a change
        // already seen.
        last_ = flags;
        if (!callback_) return;
        queue = queue_;
        // Only the first scheduled loop gets the call, in every mode it was scheduled with. When a
        // queue is also set, the callback runs once on each.
        if (!loops_.empty()) {
            loop = loops_.front().first;
            for (const auto& [l, m] : loops_)
                if (l == loop) modes.push_back(m);
        }
    }
    std::weak_ptr<NetworkReachability> weak = weak_from_this();
    // Holds the target weakly so a posted call does not keep it alive. It checks the schedule
    // again at run time, so unscheduling after the post suppresses the call. It reports the flags
    // of this check.
    auto call = [weak, flags] {
        auto self = weak.lock();
        if (!self) return;
        Callback callback;
        {
            ns::Locker lock(self->mutex_);
            if (!self->scheduledLocked()) return;
            callback = self->callback_;
        }
        if (callback) callback(*self, flags);
    };
    if (queue) queue->async(call);
    if (loop) loop->performBlock(call, std::move(modes));
}

namespace FakeNetwork {

void down() {
    // No flags, so the offline check also fails URL loads.
    changeFake([](Fake& f) { f.flags = 0; });
}

void upOverWiFi() {
    changeFake([](Fake& f) { f.flags = kSCNetworkReachabilityFlagsReachable; });
}

void upOverMobile() {
    changeFake([](Fake& f) {
        f.flags = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN |
                  kSCNetworkReachabilityFlagsTransientConnection;
    });
}

void setFlags(NetworkReachabilityFlags flags) {
    changeFake([flags](Fake& f) { f.flags = flags; });
}

void setFlagsForHost(const std::string& host, NetworkReachabilityFlags flags) {
    // Keys are lowercased to match getFlags' lookup. Only reset() removes them.
    changeFake([&](Fake& f) { f.perHost[ns::asciiLowercase(host)] = flags; });
}

void setFlagsUnreadable(bool unreadable) {
    changeFake([unreadable](Fake& f) { f.unreadable = unreadable; });
}

// Does not go through changeFake: it neither turns the fake on nor notifies anyone.
void refuseCreation(const std::string& host) {
    State& s = state();
    ns::Locker lock(s.mutex);
    s.fake.refused.insert(ns::asciiLowercase(host));
}

bool isActive() {
    State& s = state();
    ns::Locker lock(s.mutex);
    return s.fake.active;
}

void reset() {
    {
        State& s = state();
        ns::Locker lock(s.mutex);
        // Clears everything, refused names and per-host flags included. The following notify makes
        // scheduled targets re-read the real interfaces.
        s.fake = Fake{};
    }
    ns::setNetworkOfflineCheck(nullptr);
    NetworkReachability::notifyChanges();
}

}  // namespace FakeNetwork

}  // namespace sc
