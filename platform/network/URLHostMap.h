// ns::URLHostMap: the process-wide resolver override that sends a host and port to another address
// (a loopback stand-in server) while the URL, the Host header and the TLS name stay as they are.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {
template <class T>
class NoDestructor;
}  // namespace kx

namespace ns {

class URLHostMap {
public:
    struct Target {
        std::string host;  // an address literal or name to connect to ("127.0.0.1", "::1")
        int port = 0;
        bool operator==(const Target&) const = default;
    };

    // The map every load consults. On first use it reads KX_HOSTS (see addEntries).
    static URLHostMap& shared();

    // Sends host:port to target; port 0 matches any port of the host. Host names compare without
    // regard to case. A later entry for the same host and port replaces the earlier one.
    void map(std::string_view host, int port, Target target);
    void unmap(std::string_view host, int port);
    void clear();

    // Where host:port goes: an exact port entry first, then the any-port entry. A target port of 0
    // keeps the asked port.
    std::optional<Target> lookup(std::string_view host, int port) const;
    // Whether some entry names the host, on any port.
    bool contains(std::string_view host) const;

    // Entries in the text form of KX_HOSTS: comma-separated "from=to" pairs, where from is
    // "host:port", "host:*" or "host" (any port) and to is "address:port" or "address" (same port);
    // IPv6 addresses stand in brackets ("[::1]:8443"). Blanks around entries are ignored.
    // Example: "api.kx.example:443=127.0.0.1:40123, cdn.kx.example=127.0.0.1:40124".
    // Answers false, adding nothing, when an entry is malformed.
    bool addEntries(std::string_view text);

private:
    friend class kx::NoDestructor<URLHostMap>;  // the process-wide instance
    URLHostMap();
    struct Entry {
        std::string host;  // lower-cased
        int port;          // 0: any
        Target target;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace ns
