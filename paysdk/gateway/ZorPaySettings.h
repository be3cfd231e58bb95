// ZorPaySettings: the payment SDK's built-in keys and addresses, read from the bundle's settings file
// "KXSettings.plist" so that none is compiled into the program.
#pragma once

#include <string>

namespace ZorPaySettings {

// The SDK's app key (16 decimal digits); "" when the settings lack it.
std::string appKey();
// The gateway's default RSA public key: Base64 of its DER SubjectPublicKeyInfo, one line.
std::string gatewayPublicKey();
// The query of the wallet's authorization portal.
std::string authPortalParameters();
// The App Store's web host: the only host whose https pages a gateway answer may have opened.
std::string storeHost();
// The host of the provider's own H5 cashier pages: the one host a cashier page may act on when the
// gateway gave no white list.
std::string cashierHost();

}  // namespace ZorPaySettings
