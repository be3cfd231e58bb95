// The names under which the payment facade keeps the facts of a transaction that must survive the
// trip to the wallet application (preferences), and its trade token (keychain).
#pragma once

namespace ZorPayKeys {

// The latest transaction's type ("pay", "urlpay", "auth"), kept after it ends: refusals take their
// shape from it.
inline constexpr const char* type = "zor_type";
// The running transaction's own scheme; absent when none runs, so a late return finds nothing.
inline constexpr const char* returnScheme = "zor_return_scheme";
inline constexpr const char* paymentType = "zor_paymenttype";
inline constexpr const char* isRailway = "zor_israilway";
inline constexpr const char* launchScheme = "zor_launch_scheme";
inline constexpr const char* returnUrl = "zor_returl";
inline constexpr const char* successReturnUrl = "zor_succreturl";
inline constexpr const char* endCode = "zor_endcode";
inline constexpr const char* stopFetchConfigTime = "zor_stop_fetch_config_time";
// A keychain item of the SDK's bindings.
inline constexpr const char* tradeToken = "com.zorare.zovodiZAD.tradeToken";

}  // namespace ZorPayKeys
