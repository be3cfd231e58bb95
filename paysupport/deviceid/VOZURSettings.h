// The device identifier's keys and the aid server's address, read from the bundle's settings file
// "KXSettings.plist" so that none is built into the program.
#pragma once

#include <string>

namespace VOZURSettings {

// The text under `key` in the bundle's settings ("" when absent or not a text); the security SDK
// reads its own keys through it too.
std::string setting(const char* key);

// The HMAC key of the identifier's check field ("VOZURIdentifierKey"; "" when the settings lack it).
std::string identifierKey();
// The material of the packed identifier's envelope key ("VOZUREnvelopeKeyMaterial").
std::string envelopeKeyMaterial();
// The aid server's base address, https and ending in "/" ("VOZURAidBaseURL").
std::string aidBaseURL();

}  // namespace VOZURSettings
