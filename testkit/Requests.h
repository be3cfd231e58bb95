// Requests that suites build from URL text.
#pragma once

#include <string>

#include "platform/network/URLRequest.h"

namespace testkit {

// A GET request for the URL (a request without URL when the text is not one, as the platform makes).
inline ns::URLRequest requestFor(const std::string& url) {
    return ns::URLRequest(ns::URL::URLWithString(url));
}

}  // namespace testkit
