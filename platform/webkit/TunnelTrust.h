// wk::detail::TunnelTrust: the engine fails a TLS error outright, and the view hears of one only for a
// page or a part, which it can load again once the platform's trust accepts the certificate; a
// WebSocket, or a part whose first meeting with a host is not a page load, would fail with nothing to
// retry. So before the page forwarder opens a tunnel to a server it has not checked, the server's chain
// is fetched on a connection of its own (with the host as the name the engine asks for), evaluated by
// the platform's trust (the system's CAs and KX_CA_FILE) for the host, and, when it verifies, the
// engine is told to accept it before its own handshake meets it. A chain the trust refuses is logged
// with the host and why, and the engine fails it as before. A server whose chain the engine took is not
// checked again: a certificate it changes to is accepted when a page or a part meets it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/base/Mutex.h"
#include "platform/webkit/ServerChain.h"
#include "platform/webkit/ServerConnect.h"

namespace wk::detail {

// The chain host:port presents in a TLS handshake of its own (naming the host unless it is an address
// literal), fetched by the deadline; none when the server could not be reached (`why` empty), or gave
// no chain (`why` says why).
std::optional<ServerChain> fetchServerChain(const std::string& host, int port,
                                            std::chrono::steady_clock::time_point deadline,
                                            const SocketWait& wait, std::string& why);

class TunnelTrust {
public:
    // Whether anyone listens (an engine runs); any thread.
    using Listening = std::function<bool()>;
    // Has the engine accept `certificate` for `host`, and calls `taken` (on any thread) once it has;
    // called on the forwarder's thread, it must not wait itself.
    using Tell = std::function<void(std::shared_ptr<GTlsCertificate> certificate, const std::string& host,
                                    std::function<void()> taken)>;

    // The page forwarder's, which tells the process's engine.
    static TunnelTrust& shared();
    TunnelTrust(Listening listening, Tell tell);

    // Before a tunnel to host:port opens: returns once the engine has taken the server's chain, the
    // chain was refused or could not be fetched, by the deadline, or when `wait` gives up. A tunnel
    // asked while the server is being checked waits for that check.
    void beforeTunnel(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                      const SocketWait& wait);
    // The servers of `host` are checked again before their next tunnel, as servers never met.
    void forget(const std::string& host);

    TunnelTrust(const TunnelTrust&) = delete;
    TunnelTrust& operator=(const TunnelTrust&) = delete;

private:
    class Signal;
    using Server = std::pair<std::string, int>;  // host (lower case), port
    // Fetches, evaluates and hands over the chain; whether the engine took it by the deadline.
    bool check(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
               const SocketWait& wait);

    const Listening listening_;
    const Tell tell_;
    mutable ns::Lock lock_;
    std::set<Server> taken_ KX_GUARDED_BY(lock_);                              // whose chain the engine took
    std::map<Server, std::shared_ptr<Signal>> checking_ KX_GUARDED_BY(lock_);  // raised when checked
};

}  // namespace wk::detail
