/*
 * Formats a request error as its domain and code alone, or "(null)" when there is none.
 */
#include "channel/net/QVNetLog.h"

#include "platform/text/Format.h"

namespace QVNetLog {

std::string describe(const std::optional<ns::Error>& error) {
    if (!error) return "(null)";
    return ns::format("Error Domain=%@ Code=%ld", error->domain, error->code);
}

}  // namespace QVNetLog
