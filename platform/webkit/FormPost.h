// wk::detail::formPostDocument: how a page load with POST reaches the engine, which loads pages with
// GET only. The request becomes a small document at the target's address whose form, sent by its
// own script before the document has finished loading, posts the request's fields there: the engine
// then makes the POST itself (its history entry replaces the document's), and the page that answers
// is a page like any other. A form carries what a form can: the body's fields, sent back as
// application/x-www-form-urlencoded UTF-8 (the same fields, possibly spelt with other escapes, line
// breaks as CR LF); the request's other header fields do not go with it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/network/URLRequest.h"

namespace wk::detail {

// The fields of a form body (application/x-www-form-urlencoded): none for an empty body; nullopt
// when the body is not one a form can send (a malformed escape, text that is not UTF-8, a field
// without a name).
std::optional<std::vector<std::pair<std::string, std::string>>> formFields(const std::string& body);

// The document that posts the request; nullopt when the request is not a POST a form can make (a
// body stream, a Content-Type other than a form's, a body that is not a form).
std::optional<std::string> formPostDocument(const ns::URLRequest& request);

}  // namespace wk::detail
