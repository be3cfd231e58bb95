// ns::URLComponents and ns::URLQueryItem: a URL taken apart and put together, with the query as
// name/value items. The plain setters percent-encode with the platform's allowed sets; the
// percent-encoded ones take text as it must stand in the URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/URL.h"

namespace ns {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // absent: the item has no "="
    bool operator==(const URLQueryItem&) const = default;
};

class URLComponents {
public:
    URLComponents() = default;
    // Absent when the string is not a valid URL.
    static std::optional<URLComponents> componentsWithString(std::string_view string);
    static URLComponents componentsWithURL(const ns::URL& url, bool resolvingAgainstBaseURL);

    // The URL the components form; absent when they form none (a path that does not start with "/"
    // after a host, or text that may not stand in a URL).
    std::optional<ns::URL> URL() const;
    std::optional<ns::URL> URLRelativeToURL(const ns::URL& base) const;
    std::optional<std::string> string() const;

    std::optional<std::string> scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }

    // Decoded views and encoding setters.
    std::optional<std::string> user() const;
    void setUser(std::optional<std::string> user);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);
    std::optional<std::string> host() const;
    void setHost(std::optional<std::string> host);
    std::string path() const;
    void setPath(std::string_view path);
    std::optional<std::string> query() const;
    void setQuery(std::optional<std::string> query);
    std::optional<std::string> fragment() const;
    void setFragment(std::optional<std::string> fragment);

    const std::optional<std::string>& percentEncodedUser() const { return user_; }
    void setPercentEncodedUser(std::optional<std::string> user) { user_ = std::move(user); }
    const std::optional<std::string>& percentEncodedPassword() const { return password_; }
    void setPercentEncodedPassword(std::optional<std::string> password) { password_ = std::move(password); }
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    void setPercentEncodedHost(std::optional<std::string> host) { host_ = std::move(host); }
    const std::string& percentEncodedPath() const { return path_; }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
    void setPercentEncodedFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

    // The query split at "&" and the first "=" of each item, decoded; absent without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Encodes names and values (also "&", "=" and "+" in them); absent removes the query.
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
    void setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

private:
    std::optional<std::string> scheme_, user_, password_, host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_, fragment_;
};

}  // namespace ns
