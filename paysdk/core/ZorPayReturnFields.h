// Reading the "return_url" pair out of a wallet's return query or a cashier's result text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZorPayReturnFields {

// The text cut at every `separator`, empty pieces kept.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// The text split at "&" and each part at "=": the second piece of the first part that has at least
// two pieces and whose first piece is "return_url", as it stands.
std::optional<std::string> returnUrl(std::string_view text);

}  // namespace ZorPayReturnFields
