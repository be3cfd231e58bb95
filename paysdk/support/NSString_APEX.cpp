/*
 * Stateless text helpers: JSON decoding into mutable containers, percent-encoding delegated to
 * MMPTools, random identifiers built from the system's random bytes, and splitting of
 * "key=value&..." order strings into a dictionary.
 */
#include "paysdk/support/NSString_APEX.h"

#include <algorithm>
#include <limits>

#include "paysdk/support/MMPTools.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Random.h"

namespace NSString_APEX {

ns::Value objectWithString(const std::optional<std::string>& text) {
    if (!text) return {};
    return ns::JSONSerialization::JSONObjectWithString(*text, ns::JSONReadingMutableContainers);
}

std::string urlStrWithUnencode(std::string_view text) {
    return MMPTools::urlEncode(text);
}

std::string randomNumWithCount(std::size_t count) {
    static constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Bytes at or above the largest multiple of 36 are drawn again, so every character is as likely.
    constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        unsigned char bytes[64];
        ns::randomBytes(bytes, sizeof bytes);
        for (unsigned char b : bytes) {
            if (out.size() == count) break;
            // kLimit is 252 (7 × 36), so bytes 252–255 are dropped. Further 64-byte batches are
            // drawn until count is reached, and a count of 0 returns the empty string at once.
            if (b < kLimit) out += kAlphabet[b % kAlphabet.size()];
        }
    }
    return out;
}

ns::Value parseOrder(const std::optional<std::string>& order) {
    if (!order) return {};
    ns::Dictionary result;
    std::size_t start = 0;
    // The "<=" lets the empty piece after a trailing "&" (or an empty order) be visited and
    // skipped; start then passes the size, which ends the loop.
    while (start <= order->size()) {
        std::size_t end = order->find('&', start);
        if (end == std::string::npos) end = order->size();
        std::string_view piece(order->data() + start, end - start);
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            std::string key(piece.substr(0, eq));
            std::string_view rest = piece.substr(eq + 1);
            // For the piece sign="x=y", rest is "x=y" with its quotes, the value is cut at the
            // second "=" to a quote and an x, and removing the quote leaves x.
            std::string value(rest.substr(0, rest.find('=')));  // parts after the second are ignored
            std::erase(value, '"');
            if (!key.empty() && !value.empty()) result.set(std::move(key), std::move(value));
        }
        start = end + 1;
    }
    return result;
}

}  // namespace NSString_APEX
