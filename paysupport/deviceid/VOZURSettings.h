// The device identifier's keys and the aid server's address, read from the bundle's settings file
// "KXSettings.plist" so that none is built into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace VOZURSettings {

// The text under `key` in the bundle's settings ("" when absent or not a text); the security SDK
// reads its own keys through it too.
std::string setting(const char* key);

// What a key setting must look like: its length and the characters it may hold.
struct KeyRule {
    std::size_t length;
    bool (*allowed)(char c);
};
// The key under `key` when it follows `rule`; otherwise absent, and the settings' fault is logged
// once per key and bundle (never the value). Callers fail rather than use a weaker key.
std::optional<std::string> keySetting(const char* key, KeyRule rule);

// The HMAC key of the identifier's check field ("VOZURIdentifierKey": 44 lower-case letters and
// digits).
std::optional<std::string> identifierKey();
// The material of the packed identifier's envelope key ("VOZUREnvelopeKeyMaterial": 256 letters and
// digits).
std::optional<std::string> envelopeKeyMaterial();
// The aid server's base address, https and ending in "/" ("VOZURAidBaseURL").
std::string aidBaseURL();

}  // namespace VOZURSettings
