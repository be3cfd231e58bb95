/*
 * Decides whether a cached HTTP response can still be used: Cache-Control no-cache or no-store
 * makes it stale, a max-age is compared with the age measured from the Date header, and otherwise
 * an Expires date is compared with now.
 */
#include "platform/network/internal/CacheFreshness.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/network/HTTPHeaderFields.h"

namespace ns::detail {

bool isFresh(const HTTPURLResponse& response) {
    auto control = asciiLowercase(response.valueForHTTPHeaderField("Cache-Control").value_or(""));
    if (control.find("no-cache") != std::string::npos || control.find("no-store") != std::string::npos)
        return false;
    auto dateText = response.valueForHTTPHeaderField("Date");
    // Without a readable Date header the response counts as stale, even when Expires alone would
    // say fresh.
    if (!dateText) return false;
    std::tm tm{};
    if (!strptime(dateText->c_str(), "%a, %d %b %Y %H:%M:%S", &tm)) return false;
    double date = static_cast<double>(timegm(&tm));
    double now = Date::now().secondsSince1970;
    // max-age takes precedence over Expires; for example, a Date 100 s ago with max-age=300 gives
    // 100 < 300, so fresh.
    if (auto pos = control.find("max-age="); pos != std::string::npos)
        return now - date < std::atof(control.c_str() + pos + 8);
    if (auto expires = response.valueForHTTPHeaderField("Expires")) {
        std::tm etm{};
        if (strptime(expires->c_str(), "%a, %d %b %Y %H:%M:%S", &etm))
            return now < static_cast<double>(timegm(&etm));
    }
    return false;
}

}  // namespace ns::detail
