// The channel SDK's built-in keys (the body codec's key table, the web-page signing keys), read from
// the bundle's settings file "KXSettings.plist" so that none is compiled into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace QVSettings {

// The body codec's 64 one-character entries ("QVCodecKeyTable"); empty when the settings lack the
// table or it does not hold exactly 64 non-empty texts.
std::vector<std::u16string> codecKeyTable();
// The most bytes a reply body may hold or inflate to ("QVReplyMaxBytes"; 8 MiB when the settings
// lack a positive number).
std::size_t replyMaxBytes();
// The web-page signing app key ("QVWebSignKey").
std::optional<std::string> webSignKey();
// The user centre's tasks-page signing key ("QVTaskSignKey").
std::optional<std::string> taskSignKey();
// The address of the outside customer-service chatbot page ("QVChatbotURL").
std::optional<std::string> chatbotURL();

// Why the channel SDK cannot work with the bundle's settings (the file missing or unreadable, the
// key table or a key missing or malformed); nullopt when it can.
std::optional<std::string> problem();

}  // namespace QVSettings
