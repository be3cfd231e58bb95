/*
 * Keeps a mutex-guarded list of host-and-port redirections and answers which address a load should
 * really connect to. The list is filled from KX_HOSTS when the shared instance is first built, and
 * later through map, unmap and addEntries. Lookups try an exact-port entry first and an any-port
 * entry next. Text entries are all parsed before any is added, so one malformed entry leaves the
 * map as it was.
 */
#include "platform/network/URLHostMap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPHeaderFields.h"

namespace ns {

namespace {

// "host", "host:port", "host:*", "[v6]", "[v6]:port". Port 0 stands for "any" / "same".
bool splitHostPort(std::string_view text, std::string& host, int& port) {
    // Reset first, so "host" and "host:*" both come back with port 0, meaning any port.
    port = 0;
    std::string_view rest;
    // Bracketed form: the host is what lies between the brackets, and what follows must be empty
    // or ":port". For example, "[::1]:8443" gives host "::1" and rest ":8443".
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        // Unbracketed text splits at its first colon. A bare IPv6 address such as "::1" therefore
        // gives an empty host and is refused, and "a:b:c" leaves ":b:c", which fails the port
        // parse.
        auto colon = text.find(':');
        host = std::string(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (host.empty()) return false;
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    if (rest == "*") return true;
    int value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The number must use up all of the rest and lie in 1..65535. "0", "+80", "80x", "70000" and
    // an empty port after the colon are all refused.
    if (ec != std::errc() || end != rest.data() + rest.size() || value < 1 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

URLHostMap::URLHostMap() {
    // A malformed value is only logged. Since addEntries adds nothing when it fails, the map then
    // starts empty.
    if (std::string env = environmentValueOrEmpty("KX_HOSTS"); !env.empty()) {
        if (!addEntries(env)) Log("URLHostMap: ignoring malformed KX_HOSTS \"" + env + "\"");
    }
}

URLHostMap& URLHostMap::shared() {
    static kx::NoDestructor<URLHostMap> map;  // outlives every load thread
    return *map;
}

void URLHostMap::map(std::string_view host, int port, Target target) {
    std::lock_guard lock(mutex_);
    std::string key = asciiLowercase(host);
    // Removing before appending keeps at most one entry per host and port. The replacement goes to
    // the end of the list.
    std::erase_if(entries_, [&](const Entry& e) { return e.host == key && e.port == port; });
    entries_.push_back({std::move(key), port, std::move(target)});
}

void URLHostMap::unmap(std::string_view host, int port) {
    std::lock_guard lock(mutex_);
    std::string key = asciiLowercase(host);
    std::erase_if(entries_, [&](const Entry& e) { return e.host == key && e.port == port; });
}

void URLHostMap::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Example: given the entries a:0 → x:0 and a:443 → y:5, lookup(a, 443) gives y:5 and lookup(a, 80)
// gives x:80. A host with neither kind of entry gives nothing.
std::optional<URLHostMap::Target> URLHostMap::lookup(std::string_view host, int port) const {
    std::lock_guard lock(mutex_);
    std::string key = asciiLowercase(host);
    const Entry* any = nullptr;
    for (const auto& e : entries_) {
        if (e.host != key) continue;
        if (e.port == port) {
            any = &e;
            break;
        }
        if (e.port == 0) any = &e;
    }
    if (!any) return std::nullopt;
    Target t = any->target;
    // Port 0 in the target means "same port", so the port that was asked for is filled in here.
    if (t.port == 0) t.port = port;
    return t;
}

bool URLHostMap::contains(std::string_view host) const {
    std::lock_guard lock(mutex_);
    std::string key = asciiLowercase(host);
    for (const auto& e : entries_)
        if (e.host == key) return true;
    return false;
}

// Empty segments are skipped, so a trailing comma or ",," is accepted. A segment without '=' or
// with a bad host:port on either side fails the whole text.
bool URLHostMap::addEntries(std::string_view text) {
    std::vector<Entry> parsed;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view entry = trimmingASCIIWhitespace(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) return false;
        Entry e;
        Target t;
        if (!splitHostPort(trimmingASCIIWhitespace(entry.substr(0, eq)), e.host, e.port)) return false;
        if (!splitHostPort(trimmingASCIIWhitespace(entry.substr(eq + 1)), t.host, t.port)) return false;
        e.host = asciiLowercase(e.host);
        e.target = std::move(t);
        parsed.push_back(std::move(e));
    }
    // Each entry goes through map, so it is lower-cased and locked there, and a later duplicate in
    // the text replaces an earlier one.
    for (auto& e : parsed) map(e.host, e.port, std::move(e.target));
    return true;
}

}  // namespace ns
