/*
 * Reads now through a replaceable function pointer held atomically, so the run loop can swap in
 * its clock while other threads read the time. A null source falls back to the system clock.
 */
#include "platform/foundation/Date.h"

#include <atomic>
#include <chrono>

namespace ns {

namespace {

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::atomic<NowSource> nowSource{&systemNow};

}  // namespace

Date Date::now() {
    return Date{nowSource.load()()};
}
Date Date::distantFuture() {
    return Date{64092211200.0};
}  // 4001-01-01 00:00:00 UTC
Date Date::distantPast() {
    return Date{-62135769600.0};
}  // 0001-01-01 00:00:00 UTC

void setNowSource(NowSource source) {
    nowSource.store(source ? source : &systemNow);
}

}  // namespace ns
