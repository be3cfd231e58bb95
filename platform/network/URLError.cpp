/*
 * Turns transport error codes into errors of the URL error domain. URLError first asks
 * URLErrorDescription for the user-facing sentence, passing the failing URL's host so the
 * certificate sentences can name it, then adds the failing-URL keys and finally the caller's extra
 * entries. Because the extra entries are set last, a caller can give any of the built keys a value
 * of its own.
 */
#include "platform/network/URLError.h"

#include "platform/network/URL.h"

namespace ns {

// The host is only spliced into text and is never checked, so an empty host, which URLError passes
// when there is no URL, gives quotes with nothing between them.
std::string URLErrorDescription(long code, const std::string& host) {
    // Built on every call but used only by the four server-certificate cases. For example,
    // URLErrorServerCertificateUntrusted with host "a.example" answers "The certificate for this
    // server is invalid." followed by this sentence naming “a.example”.
    const std::string pretending = " You might be connecting to a server that is pretending to be “" + host +
                                   "” which could put your confidential information at risk.";
    // Codes not listed here, URLErrorUnknown (-1) among them, fall through to "unknown error". The
    // code is passed as a plain long, so any value is accepted.
    switch (code) {
        case URLErrorCancelled:
            return "cancelled";
        case URLErrorBadURL:
            return "bad URL";
        case URLErrorTimedOut:
            return "The request timed out.";
        case URLErrorUnsupportedURL:
            return "unsupported URL";
        case URLErrorCannotFindHost:
            return "A server with the specified hostname could not be found.";
        case URLErrorCannotConnectToHost:
            return "Could not connect to the server.";
        case URLErrorNetworkConnectionLost:
            return "The network connection was lost.";
        case URLErrorDNSLookupFailed:
            return "DNS lookup failed";
        case URLErrorHTTPTooManyRedirects:
            return "too many HTTP redirects";
        case URLErrorResourceUnavailable:
            return "resource unavailable";
        case URLErrorNotConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case URLErrorRedirectToNonExistentLocation:
            return "redirected to nowhere";
        case URLErrorBadServerResponse:
            return "bad server response";
        case URLErrorUserCancelledAuthentication:
            return "user cancelled authentication";
        case URLErrorUserAuthenticationRequired:
            return "user authentication required";
        case URLErrorZeroByteResource:
            return "zero byte resource";
        case URLErrorCannotDecodeRawData:
            return "cannot decode raw data";
        case URLErrorCannotDecodeContentData:
            return "cannot decode content data";
        case URLErrorCannotParseResponse:
            return "cannot parse response";
        case URLErrorRequestBodyStreamExhausted:
            return "request body stream exhausted";
        case URLErrorFileDoesNotExist:
            return "The requested URL was not found on this server.";
        case URLErrorFileIsDirectory:
            return "file is directory";
        case URLErrorNoPermissionsToReadFile:
            return "You do not have permission to access the requested resource.";
        case URLErrorDataLengthExceedsMaximum:
            return "resource exceeds maximum size";
        case URLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLErrorServerCertificateHasBadDate:
            return "The certificate for this server has expired." + pretending;
        case URLErrorServerCertificateUntrusted:
            return "The certificate for this server is invalid." + pretending;
        case URLErrorServerCertificateHasUnknownRoot:
            return "The certificate for this server was signed by an unknown certifying authority." +
                   pretending;
        case URLErrorServerCertificateNotYetValid:
            return "The certificate for this server is not yet valid." + pretending;
        case URLErrorClientCertificateRejected:
            return "The server did not accept the certificate.";
        case URLErrorClientCertificateRequired:
            // Names the host directly and does not use the warning suffix, because here it is the
            // client's certificate that is at issue.
            return "The server “" + host + "” requires a client certificate.";
        case URLErrorCannotLoadFromNetwork:
            return "cannot load from network";
        case URLErrorCannotCreateFile:
            return "cannot create file";
        case URLErrorCannotOpenFile:
            return "cannot open file";
        case URLErrorCannotCloseFile:
            return "cannot close file";
        case URLErrorCannotWriteToFile:
            return "cannot write to file";
        case URLErrorCannotRemoveFile:
            return "cannot remove file";
        case URLErrorCannotMoveFile:
            return "cannot move file";
        default:
            return "unknown error";
    }
}

// The description and the two failing-URL keys come from the same URL. With no URL, the error
// holds only the description and whatever `extra` brings.
Error URLError(long code, const URL* failingURL, Dictionary extra) {
    Dictionary info;
    info.set(LocalizedDescriptionKey,
             URLErrorDescription(code, failingURL ? failingURL->host() : std::string()));
    if (failingURL) {
        // Stores its own copy of the URL in a new shared object, so the error does not depend on
        // how long the caller's URL lives.
        info.set(URLErrorFailingURLErrorKey, Value(std::make_shared<URL>(*failingURL)));
        info.set(URLErrorFailingURLStringErrorKey, failingURL->absoluteString());
    }
    // Applied after the built keys, so an extra entry under the description or failing-URL key is
    // set again with the caller's value.
    for (const auto& [k, v] : extra) info.set(k, v);
    // The code goes into the error as given, even one that got the "unknown error" text.
    return Error(URLErrorDomain, code, std::move(info));
}

}  // namespace ns
