// The deadline of every request to the channel server. The clients' time-outs are idle time, which
// restarts with every byte: a server answering a byte at a time would hold a request without end.
#pragma once

#include <atomic>

#include "platform/network/URLSession.h"

namespace QVRequestDeadline {

// Seconds a whole request may take; past it the request fails with NSURLErrorTimedOut. A minute is
// plenty for replies of a few kB; tests lower it.
inline std::atomic<double> seconds{60};

// The default session configuration with the deadline, for the session-based clients.
inline ns::URLSessionConfiguration sessionConfiguration() {
    ns::URLSessionConfiguration configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.timeoutIntervalForResource = seconds.load();
    return configuration;
}

}  // namespace QVRequestDeadline
