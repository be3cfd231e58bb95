// KxHttp: the shell's small HTTP client for the game's web server: address building with its own
// percent-encoding, and GETs on the shared URL session whose answers arrive on a background queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {
class URLResponse;
}

class KxHttp {
public:
    using DataHandler = std::function<void(const std::optional<ns::Data>& data,
                                           const std::shared_ptr<ns::URLResponse>& response,
                                           const std::optional<ns::Error>& error)>;
    using JsonHandler = std::function<void(const ns::Value& object)>;
    using TextHandler = std::function<void(const std::optional<std::string>& text)>;

    static constexpr double kDefaultTimeout = 10.0;
    // The most answer bytes (decoded) taken in: the game server answers notices and small JSON
    // objects, and a whole answer is kept in memory. Past it the handler gets
    // NSURLErrorDataLengthExceedsMaximum.
    static constexpr std::int64_t kMaxAnswerLength = 4 << 20;
    // Seconds a whole request may take, however steadily its answer comes (the time-out is idle time,
    // restarted by every byte); past it the handler gets NSURLErrorTimedOut. A minute is plenty for
    // answers of a few kB; tests lower it.
    static inline std::atomic<double> requestDeadline{60};

    // A GET (or POST with the body) for the address on the shared session, started at once; the
    // handler gets the data, the response and the error on a background queue.
    static void sendGet(const std::string& url, DataHandler handler = {}, double timeout = kDefaultTimeout);
    static void get(const std::string& url) { sendGet(url); }
    static void get(const std::string& url, DataHandler call) { sendGet(url, std::move(call)); }
    static void sendPost(const std::string& url, const ns::Data& requestData, DataHandler handler = {},
                         double timeout = kDefaultTimeout);

    // The answer parsed as JSON: on a transport error the fixed object
    // {"result": "false", "msg": "to dict error!"}, on a parse error nil.
    static void getJson(const std::string& url, double timeout, JsonHandler call);
    static void getJson(const std::string& url, JsonHandler call) {
        getJson(url, kDefaultTimeout, std::move(call));
    }
    static void callJson(const std::string& tag, const std::optional<ns::Data>& data,
                         const std::optional<ns::Error>& error, const JsonHandler& call);
    // The answer as UTF-8 text: on a transport error the text {"result":false,"msg":"to string error!"},
    // for bytes that are not UTF-8 no text.
    static void getText(const std::string& url, double timeout, TextHandler call);
    static void getText(const std::string& url, TextHandler call) {
        getText(url, kDefaultTimeout, std::move(call));
    }
    static void callText(const std::string& tag, const std::optional<ns::Data>& data,
                         const std::optional<ns::Error>& error, const TextHandler& call);
    // Success with the parsed object, failure on a transport or parse error; absent handlers are skipped.
    static void getJson_succ_fail(const std::string& url, JsonHandler succ, std::function<void()> fail);
    static void getJson_succ(const std::string& url, JsonHandler succ) {
        getJson_succ_fail(url, std::move(succ), {});
    }

    // The framed error block, always written, when there is an error.
    static void logError(const std::optional<ns::Error>& error, const std::string& tag,
                         const std::optional<std::string>& str = std::nullopt);

    // Appends key=value to an address: "?" first, then "&" (none when the address already ends
    // with "&"); with `encode`, key and value go through urlEncode.
    static void setUrlParam(std::string& url, const std::string& key, const std::string& value, bool encode);
    static void setUrlParam(std::string& url, const std::string& key, const std::string& value) {
        setUrlParam(url, key, value, false);
    }
    static void setUrlParamEncode(std::string& url, const std::string& key, const std::string& value) {
        setUrlParam(url, key, value, true);
    }
    static void addParam(std::string& url, const std::string& key, const std::string& value) {
        setUrlParam(url, key, value, true);
    }
    // The same for form bodies: "&" between pairs, never "?".
    static void setUriParam(std::string& body, const std::string& key, const std::string& value, bool encode);
    static void setUriParam(std::string& body, const std::string& key, const std::string& value) {
        setUriParam(body, key, value, false);
    }
    static void setUriParamEncode(std::string& body, const std::string& key, const std::string& value) {
        setUriParam(body, key, value, true);
    }

    // Percent-encodes, as UTF-8 bytes, the 29 characters ?!@#$^&%*+,:;='"`<>()[]{}/\| and the blank,
    // and every byte that cannot stand in an address (controls and characters outside ASCII).
    static std::string urlEncode(const std::string& text);
    // Removes percent-encoding; none when an escape is malformed or the bytes are not UTF-8.
    static std::optional<std::string> urlDecode(const std::string& text);

    KxHttp() = delete;
};
