/*
 * Masks secrets before they reach the log: a secret becomes only its length, and any query
 * parameter or JSON value whose name contains "token" in any letter case is masked the same way.
 * url walks the query one pair at a time and copies any fragment unchanged. json parses the text,
 * rebuilds the tree through masked, and writes it again only when something was masked, so a text
 * with nothing to hide keeps its own spacing.
 */
#include "app/Redact.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Json.h"

namespace Redact {

namespace {

// Lower-cases byte by byte before searching, so "accessToken", "TOKEN" and "tokens" all match, as
// does any longer name that contains the word.
bool namesToken(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("token") != std::string::npos;
}

// Builds a new tree instead of editing the old one. A matching key masks only a scalar value. A
// matching key that holds a dictionary or array is walked into, so that keys inside it are masked
// in their turn. A nil or null value is left as it is. changed only ever becomes true, so the
// caller must start it at false.
ns::Value masked(const ns::Value& value, bool& changed) {
    if (value.isDictionary()) {
        ns::Dictionary out;
        for (const auto& [key, item] : value.dictionary()) {
            if (namesToken(key) && !item.isNilOrNull() && !item.isDictionary() && !item.isArray()) {
                out.set(key, secret(item.stringValue()));
                changed = true;
            } else {
                out.set(key, masked(item, changed));
            }
        }
        return out;
    }
    if (value.isArray()) {
        ns::Array out;
        for (const ns::Value& item : value.array()) out.push_back(masked(item, changed));
        return out;
    }
    return value;
}

}  // namespace

std::string secret(std::string_view value) {
    // "abcd" gives "<4 chars>". size() counts bytes, so each multi-byte UTF-8 character adds more
    // than one.
    return value.empty() ? std::string() : "<" + std::to_string(value.size()) + " chars>";
}

std::string url(std::string_view address) {
    const std::size_t query = address.find('?');
    // An address with no '?' comes back whole, fragment included.
    if (query == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, query + 1));
    std::size_t start = query + 1;
    // Using <= makes an empty query after '?' still go through once. The loop ends only at the
    // break statements, e.g. "a?x=1&token=abc#f" gives "a?x=1&token=<3 chars>#f".
    while (start <= address.size()) {
        std::size_t end = address.find_first_of("&#", start);
        if (end == std::string_view::npos) end = address.size();
        std::string_view pair = address.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // A pair without '=' is copied as it is, even when its text contains "token".
        if (eq != std::string_view::npos && namesToken(pair.substr(0, eq))) {
            out.append(pair.substr(0, eq + 1)).append(secret(pair.substr(eq + 1)));
        } else {
            out.append(pair);
        }
        if (end == address.size()) break;
        // Everything from '#' on is copied unchanged, including any '&' or '=' it holds.
        if (address[end] == '#') {
            out.append(address.substr(end));
            break;
        }
        out += '&';
        start = end + 1;
    }
    return out;
}

std::string json(std::string_view text) {
    ns::Value parsed = ns::JSONSerialization::JSONObjectWithString(text);
    // When the text does not parse, or parses to a scalar, it comes back unchanged.
    if (!parsed.isDictionary() && !parsed.isArray()) return std::string(text);
    bool changed = false;
    ns::Value out = masked(parsed, changed);
    if (!changed) return std::string(text);
    // If writing fails, the input text is returned as it was.
    return ns::JSONSerialization::stringWithJSONObject(out).value_or(std::string(text));
}

}  // namespace Redact
