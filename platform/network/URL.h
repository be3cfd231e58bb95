// ns::URL: a URL as the platform parses it (RFC 3986 with its strict character rules: a string
// with a character that may not stand in a URL gives no URL), optionally relative to a base URL.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace ns {

class URL : public Object {
public:
    // Absent when the string is empty or not a valid URL (spaces, non-ASCII letters, a "%" not
    // followed by two hex digits, a port that is not a number from 0 to 65535...). A string without a scheme
    // is a relative URL; with a base it is resolved against it.
    static std::optional<URL> URLWithString(std::string_view string);
    static std::optional<URL> URLWithString(std::string_view string, const URL& relativeToURL);
    // A file URL for a path; a relative path is taken from the current directory. The path is
    // percent-encoded as a URL path; a directory URL ends in "/".
    static URL fileURLWithPath(std::string_view path);
    static URL fileURLWithPath(std::string_view path, bool isDirectory);

    // The string the URL was made from, and the resolved absolute string.
    const std::string& relativeString() const { return relative_; }
    const std::string& absoluteString() const { return absolute_; }
    const URL* baseURL() const { return base_.get(); }
    std::optional<URL> absoluteURL() const;

    // Components of the absolute URL. Host, user, password and path are percent-decoded (the path
    // without a trailing "/", except the root); query and fragment stay percent-encoded.
    const std::string& scheme() const { return parts_.scheme; }
    std::string host() const;
    std::optional<int> port() const { return parts_.port; }
    std::string user() const;
    std::string password() const;
    std::string path() const;
    std::string relativePath() const;
    const std::optional<std::string>& query() const { return parts_.query; }
    const std::optional<std::string>& fragment() const { return parts_.fragment; }
    std::string resourceSpecifier() const;  // all after "scheme:"
    // Raw forms as they stand in the string.
    const std::string& percentEncodedHost() const { return parts_.host; }
    const std::string& percentEncodedPath() const { return parts_.path; }
    const std::string& percentEncodedUser() const { return parts_.user; }
    const std::string& percentEncodedPassword() const { return parts_.password; }
    bool hasAuthority() const { return parts_.hasAuthority; }

    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    bool hasDirectoryPath() const { return parts_.path.ends_with('/'); }
    bool isFileURL() const;
    // The port in use: the given one, else 443 for https/wss, 80 for http/ws, 0 otherwise.
    int effectivePort() const;

    // Composed URLs are parsed again and answer nullopt when they form no valid URL. An extension
    // needs a last path component to extend and may not hold "/".
    std::optional<URL> URLByAppendingPathComponent(std::string_view component) const;
    std::optional<URL> URLByAppendingPathComponent(std::string_view component, bool isDirectory) const;
    std::optional<URL> URLByDeletingLastPathComponent() const;
    std::optional<URL> URLByAppendingPathExtension(std::string_view extension) const;

    // The relative string, followed by " -- " and the base's description when there is a base.
    std::string description() const override;

    bool operator==(const URL& other) const;
    bool operator!=(const URL& other) const { return !(*this == other); }

    // The parts of a URL string, raw as written; used by URLComponents too.
    struct Parts {
        std::string scheme;  // empty: none
        bool hasAuthority = false;
        bool hasUserInfo = false;
        bool hasPassword = false;
        std::string user, password, host;
        std::optional<int> port;
        std::string portText;  // as written (may be empty after a ":")
        bool hasPortColon = false;
        std::string path;
        std::optional<std::string> query, fragment;
        // The string of the parts; a path starting with "//" without an authority is written as
        // "/.//..." so that it cannot read back as a host.
        std::string compose() const;
    };
    static std::optional<Parts> parse(std::string_view string);
    const Parts& parts() const { return parts_; }

private:
    URL() = default;
    std::string relative_;
    std::string absolute_;
    std::shared_ptr<const URL> base_;
    Parts parts_;          // of the absolute URL
    Parts relativeParts_;  // of the relative string
};

}  // namespace ns

template <>
struct std::hash<ns::URL> {
    std::size_t operator()(const ns::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
