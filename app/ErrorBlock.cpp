/*
 * Writes the framed error block line by line through the platform log. A missing error is replaced
 * by an empty dictionary and a null value, so the block keeps the same shape either way.
 */
#include "app/ErrorBlock.h"

#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace ErrorBlock {

void write(const std::string& frame, const std::string& prefix, const std::optional<std::string>& text,
           const std::optional<ns::Error>& error) {
    ns::Log(frame);
    if (text) ns::Log(ns::format("%@ %@", prefix, *text));
    ns::Dictionary none;
    // Binding to the local empty dictionary keeps the lookups below valid when no error is given.
    const ns::Dictionary& info = error ? error->userInfo : none;
    ns::Log(ns::format("%@ %d", prefix, error ? error->code : 0));
    // The description falls back to the platform's generic sentence, as the platform's does.
    ns::Log(ns::format("%@ %@", prefix, error ? ns::Value(error->localizedDescription()) : ns::Value()));
    ns::Log(ns::format("%@ %@", prefix, info[ns::LocalizedFailureReasonErrorKey]));
    ns::Log(ns::format("%@ %@", prefix, info[ns::LocalizedRecoverySuggestionErrorKey]));
    ns::Log(frame);
}

}  // namespace ErrorBlock
