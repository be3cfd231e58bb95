// Keeps secrets out of the log: a token shows only its length, and the token values in an address
// or a JSON text are masked the same way.
#pragma once

#include <string>
#include <string_view>

namespace Redact {

// "<N chars>" for a non-empty secret, "" for an empty one.
std::string secret(std::string_view value);
// The address with the value of every query parameter whose name contains "token" masked.
std::string url(std::string_view address);
// When the text is a JSON object or array, every string under a key containing "token" (any letter
// case) masked, written compactly; any other text unchanged.
std::string json(std::string_view text);

}  // namespace Redact
