/*
 * Keeps each URL part in its percent-encoded form and converts only at the edges.
 * componentsWithString parses a string into these fields; the plain getters decode them, and the
 * plain setters encode with an allowed set chosen per part. string() composes the fields back into
 * text, which URL() and URLRelativeToURL() hand to the URL parser. The query is also offered as
 * name/value items: percentEncodedQueryItems splits the stored text, queryItems decodes that
 * split, and setQueryItems escapes items with a narrower set before setPercentEncodedQueryItems
 * joins them.
 */
#include "platform/network/URLComponents.h"

#include "platform/base/NoDestructor.h"
#include "platform/text/PercentEncoding.h"

namespace ns {

namespace {

// When decoding yields nothing, the raw text is returned as it stands, so a present input always
// gives a present result.
std::optional<std::string> decoded(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    auto d = str::removingPercentEncoding(*raw);
    return d ? *d : *raw;
}

std::optional<std::string> encoded(const std::optional<std::string>& text, const CharacterSet& allowed) {
    if (!text) return std::nullopt;
    return str::addingPercentEncoding(*text, allowed);
}

const CharacterSet& queryItemAllowed() {
    // Taking "&", "=", "+" and "#" out of the query set escapes them inside an item, so a name
    // such as "a&b" is stored as "a%26b" and cannot be split into two items. The set is built
    // once, on first use.
    static const kx::NoDestructor<CharacterSet> set(CharacterSet::URLQueryAllowed().removing("&=+#"));
    return *set;
}

}  // namespace

std::optional<URLComponents> URLComponents::componentsWithString(std::string_view string) {
    auto parts = ns::URL::parse(string);
    if (!parts) return std::nullopt;
    URLComponents c;
    // An empty scheme stays absent, so a relative string such as "/x" gives scheme() as nullopt.
    if (!parts->scheme.empty()) c.scheme_ = parts->scheme;
    // User, password, host and port are taken only when the string had an authority; otherwise all
    // four stay absent, which string() reads as no authority.
    if (parts->hasAuthority) {
        c.host_ = parts->host;
        if (parts->hasUserInfo) c.user_ = parts->user;
        if (parts->hasPassword) c.password_ = parts->password;
        c.port_ = parts->port;
    }
    c.path_ = parts->path;
    c.query_ = parts->query;
    c.fragment_ = parts->fragment;
    return c;
}

URLComponents URLComponents::componentsWithURL(const ns::URL& url, bool resolvingAgainstBaseURL) {
    // Parses the absolute or the relative string, chosen by the flag; the optional is
    // dereferenced, so the URL's text must parse again.
    return *componentsWithString(resolvingAgainstBaseURL ? url.absoluteString() : url.relativeString());
}

std::optional<std::string> URLComponents::string() const {
    // A host followed by a rootless path such as "x" would run the two together, so no string is
    // formed.
    if (host_ && !path_.empty() && path_.front() != '/') return std::nullopt;
    ns::URL::Parts p;
    p.scheme = scheme_.value_or("");
    // Any one of host, user, password or port brings in the authority, so a lone port still
    // composes as "//:8080".
    p.hasAuthority = host_ || user_ || password_ || port_;
    p.hasUserInfo = user_ || password_;
    p.hasPassword = password_.has_value();
    p.user = user_.value_or("");
    p.password = password_.value_or("");
    p.host = host_.value_or("");
    p.port = port_;
    p.hasPortColon = port_.has_value();
    p.portText = port_ ? std::to_string(*port_) : "";
    p.path = path_;
    p.query = query_;
    p.fragment = fragment_;
    // A path that would read as an authority, or a scheme-less first segment with ":", cannot stand.
    if (!p.hasAuthority && path_.starts_with("//")) return std::nullopt;
    return p.compose();
}

std::optional<ns::URL> URLComponents::URL() const {
    auto s = string();
    return s ? ns::URL::URLWithString(*s) : std::nullopt;
}

std::optional<ns::URL> URLComponents::URLRelativeToURL(const ns::URL& base) const {
    auto s = string();
    return s ? ns::URL::URLWithString(*s, base) : std::nullopt;
}

std::optional<std::string> URLComponents::user() const {
    return decoded(user_);
}
void URLComponents::setUser(std::optional<std::string> user) {
    user_ = encoded(user, CharacterSet::URLUserAllowed());
}
std::optional<std::string> URLComponents::password() const {
    return decoded(password_);
}
void URLComponents::setPassword(std::optional<std::string> password) {
    password_ = encoded(password, CharacterSet::URLPasswordAllowed());
}
std::optional<std::string> URLComponents::host() const {
    auto h = decoded(host_);
    // An IPv6 literal is stored in brackets; they are stripped here, so a stored "[::1]" reads
    // back as "::1".
    if (h && h->size() >= 2 && h->front() == '[' && h->back() == ']') return h->substr(1, h->size() - 2);
    return h;
}
void URLComponents::setHost(std::optional<std::string> host) {
    // A host containing ":" and not already bracketed is taken as an IPv6 literal and stored
    // bracketed without encoding: setHost("::1") stores "[::1]".
    if (host && host->find(':') != std::string::npos && !host->starts_with('[')) {
        host_ = "[" + *host + "]";  // an IPv6 literal
        return;
    }
    host_ = encoded(host, CharacterSet::URLHostAllowed());
}
std::string URLComponents::path() const {
    return decoded(path_).value_or("");
}
void URLComponents::setPath(std::string_view path) {
    path_ = str::addingPercentEncoding(path, CharacterSet::URLPathAllowed());
}
std::optional<std::string> URLComponents::query() const {
    return decoded(query_);
}
void URLComponents::setQuery(std::optional<std::string> query) {
    query_ = encoded(query, CharacterSet::URLQueryAllowed());
}
std::optional<std::string> URLComponents::fragment() const {
    return decoded(fragment_);
}
void URLComponents::setFragment(std::optional<std::string> fragment) {
    fragment_ = encoded(fragment, CharacterSet::URLFragmentAllowed());
}

// Splits the raw query at each "&" and each item at its first "=": "a=1&b" gives {a, "1"} and {b,
// absent}, and "a=1=2" gives value "1=2". An empty query gives an empty list, not an absent one.
std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::string_view q = *query_;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view item = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            items.push_back({std::string(item), std::nullopt});
        } else {
            items.push_back({std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
        }
        // A trailing "&" adds a last empty item with no value, so "a&" gives {a, absent} and {"",
        // absent}.
        if (amp != std::string_view::npos && q.empty()) items.push_back({"", std::nullopt});
    }
    return items;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    auto items = percentEncodedQueryItems();
    if (!items) return std::nullopt;
    for (auto& item : *items) {
        // decoded never turns a present string into an absent one, so the name can be dereferenced
        // directly.
        item.name = *decoded(item.name);
        item.value = decoded(item.value);
    }
    return items;
}

void URLComponents::setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string q;
    // Adds "=value" only for present values; an empty list gives a present but empty query,
    // whereas an absent list removes the query.
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (i) q += '&';
        q += (*items)[i].name;
        if ((*items)[i].value) q += "=" + *(*items)[i].value;
    }
    query_ = std::move(q);
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::vector<URLQueryItem> escaped;
    // Names and values are escaped with the item set before joining, so "&" or "=" inside them
    // cannot change the item boundaries.
    for (const auto& item : *items)
        escaped.push_back({str::addingPercentEncoding(item.name, queryItemAllowed()),
                           encoded(item.value, queryItemAllowed())});
    setPercentEncodedQueryItems(escaped);
}

}  // namespace ns
