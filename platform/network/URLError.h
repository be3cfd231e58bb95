// Transport errors as the platform reports them: the domain "NSURLErrorDomain", its codes, and the
// user info that names the failing URL.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace ns {

class URL;

inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* URLErrorFailingURLPeerTrustErrorKey = "NSURLErrorFailingURLPeerTrustErrorKey";
// The failure reason of a load whose client refused the server's certificate at its TLS challenge:
// such a load ends as cancelled, as the client asked, and this tells it from a cancel of any other kind.
inline constexpr const char* URLErrorRefusedAtChallengeReason =
    "the client refused the server's certificate at its TLS challenge";

enum URLErrorCode : long {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorDNSLookupFailed = -1006,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorResourceUnavailable = -1008,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorRedirectToNonExistentLocation = -1010,
    URLErrorBadServerResponse = -1011,
    URLErrorUserCancelledAuthentication = -1012,
    URLErrorUserAuthenticationRequired = -1013,
    URLErrorZeroByteResource = -1014,
    URLErrorCannotDecodeRawData = -1015,
    URLErrorCannotDecodeContentData = -1016,
    URLErrorCannotParseResponse = -1017,
    URLErrorRequestBodyStreamExhausted = -1021,
    URLErrorFileDoesNotExist = -1100,
    URLErrorFileIsDirectory = -1101,
    URLErrorNoPermissionsToReadFile = -1102,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateHasBadDate = -1201,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorServerCertificateHasUnknownRoot = -1203,
    URLErrorServerCertificateNotYetValid = -1204,
    URLErrorClientCertificateRejected = -1205,
    URLErrorClientCertificateRequired = -1206,
    URLErrorCannotLoadFromNetwork = -2000,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotOpenFile = -3001,
    URLErrorCannotCloseFile = -3002,
    URLErrorCannotWriteToFile = -3003,
    URLErrorCannotRemoveFile = -3004,
    URLErrorCannotMoveFile = -3005,
};

// The platform's sentence for a code ("The request timed out.", "cancelled", ...).
std::string URLErrorDescription(long code, const std::string& host = {});

// An NSURLErrorDomain error with the description and, when a URL is given, the failing-URL keys
// (the URL object and its absolute string). `extra` entries are added as they are.
Error URLError(long code, const URL* failingURL, Dictionary extra = {});

}  // namespace ns
