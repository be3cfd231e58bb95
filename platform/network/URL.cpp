/*
 * Parses URL strings into raw Parts under strict RFC 3986 character rules, resolves references
 * against a base, and answers decoded components and derived URLs. parse splits off the scheme,
 * fragment, query, authority and path in that order, and rejects any component with a disallowed
 * character or a bad escape; compose writes Parts back to a string. Each derived URL builds Parts,
 * composes them and goes back through URLWithString, so it passes the same checks. A URL keeps its
 * relative string and parts beside the resolved ones, and accessors read the resolved parts_.
 */
#include "platform/network/URL.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/text/PercentEncoding.h"

namespace ns {

namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}
bool isHex(unsigned char c) {
    return std::isxdigit(c) != 0;
}

// Every character is allowed by `allowed` or is part of a "%XX" escape.
template <class Pred>
bool validComponent(std::string_view s, Pred allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // A "%" needs two hex digits after it: "%4" fails because i + 2 is not below the size
            // 2, while "%41" passes and the loop skips both digits.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!allowed(c)) return false;
    }
    return true;
}

bool pchar(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}
bool pathChar(unsigned char c) {
    return pchar(c) || c == '/';
}
bool queryChar(unsigned char c) {
    return pchar(c) || c == '/' || c == '?';
}
bool userChar(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':';
}
bool regNameChar(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c);
}

// A bracketed IP literal needs at least one character inside the brackets and allows no escapes
// there; any other host is a registered name that may hold "%XX" escapes.
bool validHost(std::string_view host) {
    if (host.starts_with('[')) {
        if (!host.ends_with(']') || host.size() < 3) return false;
        for (unsigned char c : host.substr(1, host.size() - 2)) {
            if (!(isHex(c) || c == ':' || c == '.' || c == 'v' || c == 'V' || isUnreserved(c) ||
                  isSubDelim(c)))
                return false;
        }
        return true;
    }
    return validComponent(host, regNameChar);
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view in) {
    std::string input(in);
    std::string output;
    // Each pass either moves one segment to output or drops a dot segment. For "/a/b/../c", output
    // gets "/a" and then "/b", "/../c" becomes "/c" and cuts output back to "/a", and the result
    // is "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.erase(0, 3);
        } else if (input.starts_with("./")) {
            input.erase(0, 2);
        } else if (input.starts_with("/./")) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // A bare "/.." leaves "/", so the next segment stays rooted; when output has no "/",
            // all of it is cleared.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            auto slash = output.find_last_of('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            std::size_t start = input.starts_with('/') ? 1 : 0;
            std::size_t next = input.find('/', start);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// When removingPercentEncoding yields no string, the raw text is answered instead.
std::string decodedOrRaw(std::string_view raw) {
    auto d = str::removingPercentEncoding(raw);
    return d ? *d : std::string(raw);
}

// A lone "/" is kept, so "/a//" gives "/a" and "/" stays "/".
std::string stripTrailingSlash(std::string p) {
    while (p.size() > 1 && p.ends_with('/')) p.pop_back();
    return p;
}

// Percent-encodes what may not stand in a URL path.
std::string encodePath(std::string_view path) {
    return str::addingPercentEncoding(path, CharacterSet::URLPathAllowed());
}

}  // namespace

std::string URL::Parts::compose() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (hasUserInfo) {
            out += user;
            if (hasPassword) out += ":" + password;
            out += "@";
        }
        out += host;
        if (hasPortColon) out += ":" + portText;
    } else if (path.starts_with("//")) {
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<URL::Parts> URL::parse(std::string_view s) {
    Parts p;
    // Scheme: a letter, then letters, digits, "+", "-", "." up to the first ":".
    auto colon = s.find(':');
    // When the colon does not end a valid scheme, as in "1a:b", the whole string stays a path,
    // where ":" is allowed.
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]))) {
        bool isScheme = true;
        for (unsigned char c : s.substr(0, colon))
            if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) isScheme = false;
        if (isScheme && s.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
            p.scheme = std::string(s.substr(0, colon));
            s.remove_prefix(colon + 1);
        }
    }
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
        if (!validComponent(*p.fragment, queryChar)) return std::nullopt;
    }
    if (auto q = s.find('?'); q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
        if (!validComponent(*p.query, queryChar)) return std::nullopt;
    }
    if (s.starts_with("//")) {
        p.hasAuthority = true;
        s.remove_prefix(2);
        auto slash = s.find('/');
        std::string_view authority = s.substr(0, slash);
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
        // Userinfo ends at the last "@"; userChar excludes "@", so any unescaped "@" before it
        // makes the URL invalid.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            p.hasUserInfo = true;
            std::string_view info = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            if (!validComponent(info, userChar)) return std::nullopt;
            auto c = info.find(':');
            p.user = std::string(info.substr(0, c));
            if (c != std::string_view::npos) {
                p.hasPassword = true;
                p.password = std::string(info.substr(c + 1));
            }
        }
        // An IP literal runs through its "]", so its colons are not taken as the port separator.
        // Whatever follows must be ":" and a port, or nothing.
        std::size_t hostEnd = authority.starts_with('[') ? authority.find(']') : authority.find(':');
        if (authority.starts_with('[')) {
            if (hostEnd == std::string_view::npos) return std::nullopt;
            ++hostEnd;
        }
        p.host = std::string(authority.substr(0, hostEnd));
        std::string_view rest = hostEnd >= authority.size() ? std::string_view() : authority.substr(hostEnd);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            p.hasPortColon = true;
            p.portText = std::string(rest.substr(1));
            if (!p.portText.empty()) {
                // Digits only: from_chars would also take a sign.
                if (p.portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
                int port = 0;
                auto [end, ec] =
                    std::from_chars(p.portText.data(), p.portText.data() + p.portText.size(), port);
                // An overflowing digit run makes from_chars fail, so it is rejected along with any
                // value above 65535.
                if (ec != std::errc() || end != p.portText.data() + p.portText.size() || port > 65535)
                    return std::nullopt;
                p.port = port;
            }
        }
        if (!p.host.empty() && !validHost(p.host)) return std::nullopt;
    }
    p.path = std::string(s);
    if (!validComponent(p.path, pathChar)) return std::nullopt;
    return p;
}

std::optional<URL> URL::URLWithString(std::string_view string) {
    if (string.empty()) return std::nullopt;
    auto parts = parse(string);
    if (!parts) return std::nullopt;
    URL url;
    url.relative_ = std::string(string);
    url.absolute_ = url.relative_;
    url.parts_ = *parts;
    url.relativeParts_ = std::move(*parts);
    return url;
}

// A reference with its own scheme ignores the base and gets no baseURL. Unlike the one-argument
// form, this one accepts an empty string: it parses to empty parts and yields the base without its
// fragment.
std::optional<URL> URL::URLWithString(std::string_view string, const URL& relativeToURL) {
    auto ref = parse(string);
    if (!ref) return std::nullopt;
    if (!ref->scheme.empty()) return URLWithString(string);
    const Parts& b = relativeToURL.parts_;
    Parts t;
    if (ref->hasAuthority) {
        t = *ref;
        t.path = removeDotSegments(ref->path);
    } else {
        t.hasAuthority = b.hasAuthority;
        t.hasUserInfo = b.hasUserInfo;
        t.hasPassword = b.hasPassword;
        t.user = b.user;
        t.password = b.password;
        t.host = b.host;
        t.port = b.port;
        t.portText = b.portText;
        t.hasPortColon = b.hasPortColon;
        if (ref->path.empty()) {
            t.path = b.path;
            t.query = ref->query ? ref->query : b.query;
        } else {
            if (ref->path.starts_with('/')) {
                t.path = removeDotSegments(ref->path);
            } else {
                std::string merged;
                if (b.hasAuthority && b.path.empty()) {
                    merged = "/" + ref->path;
                } else {
                    auto slash = b.path.find_last_of('/');
                    merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                             ref->path;
                }
                t.path = removeDotSegments(merged);
            }
            t.query = ref->query;
        }
    }
    t.scheme = b.scheme;
    t.fragment = ref->fragment;
    URL url;
    url.relative_ = std::string(string);
    url.base_ = std::make_shared<const URL>(relativeToURL);
    url.absolute_ = t.compose();
    // The resolved string is what absoluteURL answers: it must be a URL on its own.
    auto absolute = url.absolute_.empty() ? std::nullopt : parse(url.absolute_);
    if (!absolute) return std::nullopt;
    url.parts_ = std::move(*absolute);
    // relativeParts_ holds the reference's own parts, so relativePath reflects the string as
    // written.
    url.relativeParts_ = std::move(*ref);
    return url;
}

// With the error_code overload, a missing path gives false instead of throwing, so it is treated
// as a file.
URL URL::fileURLWithPath(std::string_view path) {
    std::error_code ec;
    bool dir = std::filesystem::is_directory(std::filesystem::path(std::string(path)), ec);
    return fileURLWithPath(path, dir);
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (!absolute.starts_with('/')) {
        std::error_code ec;
        // When the current directory cannot be read, current_path gives an empty path and the
        // result is rooted at "/".
        auto cwd = std::filesystem::current_path(ec).string();
        absolute = (cwd.ends_with('/') ? cwd : cwd + "/") + absolute;
    }
    if (isDirectory && !absolute.ends_with('/')) absolute += '/';
    return *URLWithString("file://" + encodePath(absolute));
}

std::optional<URL> URL::absoluteURL() const {
    if (!base_) return *this;
    return URLWithString(absolute_);
}

// An IP literal is answered without its brackets, so "[::1]" gives "::1".
std::string URL::host() const {
    std::string_view h = parts_.host;
    if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
    return decodedOrRaw(h);
}
std::string URL::user() const {
    return decodedOrRaw(parts_.user);
}
std::string URL::password() const {
    return decodedOrRaw(parts_.password);
}
// Decoding comes before trimming, so an escaped slash at the end, as in "/a%2F", is trimmed away
// as well.
std::string URL::path() const {
    return stripTrailingSlash(decodedOrRaw(parts_.path));
}
std::string URL::relativePath() const {
    return stripTrailingSlash(decodedOrRaw(relativeParts_.path));
}

std::string URL::resourceSpecifier() const {
    if (parts_.scheme.empty()) return absolute_;
    return absolute_.substr(parts_.scheme.size() + 1);
}

// The decoded path is split, so an escaped "/" also separates components. A leading "/" is a
// component of its own and empty segments are skipped: "/a//b" gives "/", "a", "b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    std::string p = path();
    if (p.empty()) return out;
    if (p.starts_with('/')) out.emplace_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        auto next = p.find('/', i);
        if (next == std::string::npos) next = p.size();
        if (next > i) out.push_back(p.substr(i, next - i));
        i = next + 1;
    }
    return out;
}

std::string URL::lastPathComponent() const {
    auto comps = pathComponents();
    return comps.empty() ? std::string() : comps.back();
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.find_last_of('.');
    // A name whose only dot comes first, or that ends in a dot, has no extension: ".profile" and
    // "a." give none, while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

bool URL::isFileURL() const {
    std::string s = parts_.scheme;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "file";
}

int URL::effectivePort() const {
    // An explicit port wins, even 0. Scheme case is ignored, so "HTTPS" also gives 443.
    if (parts_.port) return *parts_.port;
    std::string s = parts_.scheme;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "https" || s == "wss") return 443;
    if (s == "http" || s == "ws") return 80;
    return 0;
}

std::optional<URL> URL::URLByAppendingPathComponent(std::string_view component) const {
    return URLByAppendingPathComponent(component, component.ends_with('/'));
}

std::optional<URL> URL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const {
    Parts p = parts_;
    std::string comp = encodePath(component);
    while (comp.starts_with('/')) comp.erase(0, 1);
    if (!p.path.ends_with('/') && !(comp.empty() && p.path.empty() && !p.hasAuthority)) p.path += '/';
    p.path += comp;
    if (isDirectory && !p.path.ends_with('/')) p.path += '/';
    p.fragment.reset();
    p.query.reset();
    return URLWithString(p.compose());
}

std::optional<URL> URL::URLByDeletingLastPathComponent() const {
    Parts p = parts_;
    std::string path = p.path;
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        path = p.hasAuthority ? "/../" : "../";  // after a host the path must start with "/"
    } else if (path == "/") {
        path = "/../";
    } else {
        path = path.substr(0, slash + 1);
    }
    p.path = path;
    p.query.reset();
    p.fragment.reset();
    return URLWithString(p.compose());
}

std::optional<URL> URL::URLByAppendingPathExtension(std::string_view extension) const {
    Parts p = parts_;
    // Without a last component the extension would join the host ("http://h" + "png").
    if (p.path.find_first_not_of('/') == std::string::npos || extension.find('/') != std::string_view::npos)
        return std::nullopt;
    bool dir = p.path.ends_with('/');
    while (p.path.ends_with('/')) p.path.pop_back();
    p.path += "." + encodePath(extension);
    if (dir) p.path += '/';
    p.query.reset();
    p.fragment.reset();
    return URLWithString(p.compose());
}

std::string URL::description() const {
    if (!base_) return relative_;
    return relative_ + " -- " + base_->description();
}

bool URL::operator==(const URL& other) const {
    if (relative_ != other.relative_) return false;
    if (!base_ || !other.base_) return !base_ && !other.base_;
    return *base_ == *other.base_;
}

}  // namespace ns
