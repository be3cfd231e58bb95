// Response: an answer of the web-resource cache: the body and the URL response, or the error that
// kept the cache from answering (a failed download, an unreadable copy).
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLResponse.h"

class Response {
public:
    ns::Data data;
    std::shared_ptr<ns::URLResponse> response;
    std::optional<ns::Error> error;
};
