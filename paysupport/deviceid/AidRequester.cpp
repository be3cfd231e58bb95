/*
 * Builds the aid request from the settings' base address and percent-encoded arguments. It then
 * sends the request either blocking (postRest) or through URL-connection callbacks
 * (postRestAsync), and turns the reply text into an aid with aidFromJson. The async path keeps its
 * delegate, old aid and app name in members set at its start. Received bytes collect in mReply and
 * are parsed once when loading finishes, after which the aid is stored and reported. A network
 * failure or an unreadable reply yields the old aid.
 */
#include "paysupport/deviceid/AidRequester.h"

#include "paysupport/deviceid/AidStorage.h"
#include "paysupport/deviceid/VOZURSettings.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Utf16.h"

namespace {

constexpr const char* kBody = "type=focus-c";
constexpr std::string_view kDataOpen = "data:{";

std::string encoded(std::string_view component) {
    static const ns::CharacterSet unreserved =
        ns::CharacterSet::fromString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return ns::str::addingPercentEncoding(component, unreserved);
}

// The text after the first `label` up to the next ",", when `text` has the label.
std::optional<std::string> field(std::string_view text, std::string_view label) {
    // Example: in "isError:false,status:200,data:{" the label "status:" gives "200"; when no comma
    // follows, the rest of the text is returned.
    const std::size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + label.size());
    return std::string(rest.substr(0, rest.find(',')));
}

std::optional<std::string> replyText(const std::optional<ns::Data>& data) {
    if (!data) return std::nullopt;
    std::string text = ns::stringFromData(*data);
    // Bytes that are not valid UTF-8 count as no reply, so the caller keeps the old aid.
    if (!ns::str::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> AidRequester::postUrl(const std::string& appName, const std::string& token,
                                                 const std::string& vozur, const std::string& oldAid) {
    std::string base = VOZURSettings::aidBaseURL();
    auto baseURL = ns::URL::URLWithString(base);
    // An unparsable, non-https or hostless base gives no address, and no request is made.
    if (!baseURL || baseURL->scheme() != "https" || baseURL->host().empty()) return std::nullopt;
    // The slash is added only when missing, so bases ending in ".../x" and ".../x/" both give
    // ".../x/<app>/get_aid/?...".
    if (base.back() != '/') base += '/';
    return base + encoded(appName) + "/get_aid/?" + encoded("auth[token]") + "=" + encoded(token) +
           "&type=" + encoded("vozur") + "&id=" + encoded(vozur) + "&aid=" + encoded(oldAid);
}

std::optional<ns::URLRequest> AidRequester::request(const std::string& appName, const std::string& token,
                                                    const std::string& vozur, const std::string& oldAid,
                                                    double timeout) {
    auto address = postUrl(appName, token, vozur, oldAid);
    auto url = address ? ns::URL::URLWithString(*address) : std::nullopt;
    if (!url) return std::nullopt;
    ns::URLRequest request(*url, ns::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    request.setHTTPMethod("POST");
    request.setHTTPBody(ns::dataFromString(kBody));
    // The length cap and the overall deadline both bound the reply. The deadline is read
    // atomically when the request is built, so a changed value applies only to later requests.
    request.setMaximumResponseLength(kMaxReplyLength);
    request.setResourceTimeoutInterval(requestDeadline.load());
    return request;
}

std::string AidRequester::postRest(const std::string& appName, const std::string& token,
                                   const std::string& vozur, const std::string& oldAid) {
    // A request that is never sent (no valid address, or the main thread, where the platform refuses
    // a synchronous load) asked the server nothing: the stored aid keeps its time.
    const auto req = request(appName, token, vozur, oldAid, kSyncTimeout);
    if (!req || ns::Thread::isMainThread()) {
        ns::Log("AidRequester: the aid request could not be sent; the stored aid stays as it was");
        return oldAid;
    }
    ns::Error error;
    const std::optional<ns::Data> reply = ns::URLConnection::sendSynchronousRequest(*req, nullptr, &error);
    // With no reply (a failure or time-out) or an unreadable one, aidFromJson gives the old aid,
    // which is then stored just like a new one.
    const std::string aid = aidFromJson(replyText(reply), oldAid);
    AidStorage::setAid(aid, appName);
    return aid;
}

void AidRequester::postRestAsync(const std::string& appName, const std::string& token,
                                 const std::string& vozur, const std::string& oldAid,
                                 const std::shared_ptr<AidProtocolDelegate>& delegate) {
    // The members are reset before each start, so nothing from an earlier request on the same
    // object is reported or parsed.
    mAidDelegate = delegate;
    mOldAid = oldAid;
    mAppName = appName;
    mReply.clear();
    auto req = request(appName, token, vozur, oldAid, kAsyncTimeout);
    if (!req || !ns::URLConnection::canHandleRequest(*req)) {
        send(AidProtocolDelegate::kRequestNotStarted, mOldAid);
        return;
    }
    ns::URLConnection::connectionWithRequest(*req, shared_from_this());
    // 1000 is sent only after the connection has been created, so "started" reaches the delegate
    // after the request exists.
    send(AidProtocolDelegate::kRequestStarted, mOldAid);
}

void AidRequester::connection_didReceiveData(const std::shared_ptr<ns::URLConnection>&,
                                             const ns::Data& data) {
    // The reply may arrive in any number of chunks; nothing is parsed until loading finishes.
    mReply.insert(mReply.end(), data.begin(), data.end());
}

void AidRequester::connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>&) {
    const std::string aid = aidFromJson(replyText(mReply), mOldAid);
    // The aid is stored before the delegate hears 1001, so a delegate reading storage sees it.
    AidStorage::setAid(aid, mAppName);
    send(AidProtocolDelegate::kAidAvailable, aid);
}

void AidRequester::connection_didFailWithError(const std::shared_ptr<ns::URLConnection>&,
                                               const ns::Error& error) {
    // The error's description would name the address, and with it the token: domain and code only.
    ns::Log(ns::format("didFailWithError: %@", ns::format("%@ %ld", error.domain, error.code)));
    // Swapping with an empty Data releases the collected bytes; the old aid is reported and
    // nothing is stored.
    ns::Data().swap(mReply);
    send(AidProtocolDelegate::kRequestFailed, mOldAid);
}

void AidRequester::send(long eventCode, const std::string& aid) const {
    // A delegate that has already been released receives nothing, because the requester holds it
    // only weakly.
    if (auto delegate = mAidDelegate.lock()) delegate->onAidEventChanged(eventCode, aid);
}

bool AidRequester::isContainStr(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string AidRequester::aidFromJson(const std::optional<std::string>& reply, const std::string& oldAid) {
    if (!reply) return oldAid;
    std::string text;
    // All quote marks are dropped first, so
    // {"isError":false,"status":200,"data":{"aid":"abc","action":"new"}} reads
    // {isError:false,status:200,data:{aid:abc,action:new}}.
    for (char c : *reply)
        if (c != '"') text += c;
    const std::size_t dataAt = text.find(kDataOpen);
    // isError and status are looked for only before "data:{", or in the whole text when that is
    // absent.
    const std::string_view head = std::string_view(text).substr(0, dataAt);
    const auto isError = field(head, "isError:");
    const auto status = field(head, "status:");

    // An error reply with status 404 or 401 clears the aid; any other error status keeps the old
    // one.
    if (isError == "true") return status == "404" || status == "401" ? std::string() : oldAid;
    // A missing or unexpected isError, or a success without a data object, keeps the old aid.
    if (isError != "false" || dataAt == std::string::npos) return oldAid;

    const std::string_view tail = std::string_view(text).substr(dataAt + kDataOpen.size());
    const std::size_t actionAt = tail.find("action");
    if (actionAt == std::string_view::npos) return oldAid;
    const std::string_view action = tail.substr(actionAt);
    // In the example, the tail is "aid:abc,action:new}}" and its action part contains "new", so
    // the reply is accepted.
    if (!isContainStr(action, "new") && !isContainStr(action, "changed")) return oldAid;
    // The aid is taken only from the first field of data: here "aid:abc" gives "abc", and if the
    // aid came later in the object, the old aid would be kept.
    const std::string_view first = tail.substr(0, tail.find(','));
    const std::size_t aidAt = first.find("aid:");
    if (aidAt == std::string_view::npos) return oldAid;
    const std::string_view aid = first.substr(aidAt + 4);
    return aid.empty() ? oldAid : std::string(aid);
}
