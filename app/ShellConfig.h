// Where the shell finds the game and the keys it ships with: the game's web server address and
// id (constants of the shell, overridable for a demo run against another deployment) and the keys
// read from the bundle's settings file "KXSettings.plist".
#pragma once

#include <string>

namespace ShellConfig {

// Scheme and host of the game's web server and of its resource server, without a trailing slash.
inline constexpr const char* kGameServerBase = "https://h5.kxgame.example";
inline constexpr const char* kResourceServerBase = "https://res.kxgame.example";
inline constexpr const char* kGameId = "184";

// The game server's base address in force: kGameServerBase unless overridden.
std::string gameServerBase();
// Points the shell at another deployment of the game's web server (scheme, host and port, no
// trailing slash); an empty text goes back to kGameServerBase. For the demo, before start-up.
void setGameServerBase(std::string base);
// The game's start page: the base followed by "/game/184/".
std::string gameStartURL();

// From the bundle's settings; "" when the settings lack them.
std::string productKey();
std::string productCode();
std::string resourceCacheKey();

}  // namespace ShellConfig
