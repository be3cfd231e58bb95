// Keyed-archive forms of the URL loading values (URLs, requests, responses, and errors whose user
// info holds URLs), for objects that archive themselves together with them. The forms are coding
// objects that ns::KeyedArchiver writes and ns::KeyedUnarchiver builds again.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URL.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace ns {

Value URLCodingValue(const URL& url);
std::optional<URL> URLFromCodingValue(const Value& value);

// Everything but a body stream, which cannot be archived.
Value URLRequestCodingValue(const URLRequest& request);
std::optional<URLRequest> URLRequestFromCodingValue(const Value& value);

// Nil for no response; HTTP responses keep their status, version and header fields.
Value URLResponseCodingValue(const std::shared_ptr<URLResponse>& response);
std::shared_ptr<URLResponse> URLResponseFromCodingValue(const Value& value);

// An error (as an error object) whose URLs, in its user info and in the errors nested there,
// are replaced by their coding forms; and back.
Value ErrorCodingValue(const Error& error);
std::optional<Error> ErrorFromCodingValue(const Value& value);

}  // namespace ns
