// The vocabulary the game shell and the aggregator share: result codes of the facade's integer
// operations and the names of every notification that crosses the aggregator.
#pragma once

// Result codes of the facade.
inline constexpr int kRararResultSuccess = 0;  // or accepted and carried out later
inline constexpr int kRararResultChannelFailed = -1;
inline constexpr int kRararResultCheckingLogin = -4;  // a login check is running
inline constexpr int kRararResultLoginDisabled = -5;  // the server has disabled login
inline constexpr int kRararResultNotOffered = -100;   // the channel adapter lacks the operation

// From the channel adapter to the bridge.
inline constexpr const char* kVoraQCInitDidFinishedNotification = "kVoraQCInitDidFinishedNotification";
inline constexpr const char* kVoraQCLoginNotification = "kVoraQCLoginNotification";
inline constexpr const char* kVoraQCLogoutNotification = "kVoraQCLogoutNotification";
inline constexpr const char* kVoraQCRechargeResultNotification = "kVoraQCRechargeResultNotification";
inline constexpr const char* kVoraQCRealAuthNotification = "kVoraQCRealAuthNotification";
inline constexpr const char* kVoraQCLeavedNotification = "kVoraQCLeavedNotification";
inline constexpr const char* kVoraQCPauseDidExitNotification = "kVoraQCPauseDidExitNotification";

// From the bridge to the game.
inline constexpr const char* kVoraQPInitDidFinishedNotification = "kVoraQPInitDidFinishedNotification";
inline constexpr const char* kVoraQPLoginNotification = "kVoraQPLoginNotification";
inline constexpr const char* kVoraQPLogoutNotification = "kVoraQPLogoutNotification";
inline constexpr const char* kVoraQPNotiRecharge = "kVoraQPNotiRecharge";
inline constexpr const char* kVoraQPRealAuthNotification = "kVoraQPRealAuthNotification";
inline constexpr const char* kVoraQPLeavedNotification = "kVoraQPLeavedNotification";
inline constexpr const char* kVoraQPPauseOverNotification = "kVoraQPPauseOverNotification";
