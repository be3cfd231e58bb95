/*
 * Splits text on a separator and picks out the "return_url" value. returnUrl() splits on "&" and
 * then on "=" with split(), and takes the first matching pair. The value is not decoded.
 */
#include "paysdk/core/ZorPayReturnFields.h"

namespace ZorPayReturnFields {

// Example: "a&&b" on "&" gives "a", "", "b". Empty text gives one empty piece, and a trailing
// separator gives a trailing empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
         start = at + separator.size())
        pieces.emplace_back(text.substr(start, at - start));
    // The text after the last separator, or all of it when none was found, always becomes the
    // final piece.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::optional<std::string> returnUrl(std::string_view text) {
    for (const std::string& part : split(text, "&")) {
        const auto pieces = split(part, "=");
        // A value that itself holds "=" is cut there: "return_url=x=y" yields "x". "return_url"
        // with no "=" is skipped.
        if (pieces.size() >= 2 && pieces[0] == "return_url") return pieces[1];
    }
    return std::nullopt;
}

}  // namespace ZorPayReturnFields
