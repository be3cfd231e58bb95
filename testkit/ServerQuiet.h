// testkit::serverFallsQuiet: the wait for a stand-in server to stop sending, once every reader of its
// endless or huge answers has gone.
#pragma once

#include <chrono>
#include <cstdint>

#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace testkit {

// Spins the main loop until the server has sent no body bytes for a quiet spell, up to `seconds`;
// answers whether it fell quiet.
inline bool serverFallsQuiet(const StandInServer& server, double seconds) {
    constexpr auto kQuietSpell = std::chrono::seconds(2);  // far above a live reader's pauses
    std::uint64_t sent = server.bodyBytesSent();
    auto changed = std::chrono::steady_clock::now();
    return spinUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (const std::uint64_t more = server.bodyBytesSent(); more != sent) {
                sent = more;
                changed = now;
            }
            return now - changed > kQuietSpell;
        },
        seconds);
}

}  // namespace testkit
