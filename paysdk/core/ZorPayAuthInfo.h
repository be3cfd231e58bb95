// ZorPayAuthInfo: the parameters of an authorization request and their two query forms (the
// portal's and the web page's).
#pragma once

#include <optional>
#include <string>

struct ZorPayAuthInfo {
    std::optional<std::string> appID;
    std::optional<std::string> pid;
    std::optional<std::string> redirectUri;

    static ZorPayAuthInfo initWithAppID(std::optional<std::string> appID, std::optional<std::string> pid,
                                        std::optional<std::string> redirectUri);
    // Each part present only when its value is set; values go in as they are.
    std::string description() const;
    std::string wapDescription() const;
};
