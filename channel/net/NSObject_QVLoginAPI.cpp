/*
 * Wraps each sign-in, account and session call to the channel server. A function fills a
 * dictionary with short keys from its arguments and the shared session, posts it through
 * QVApiSupport with a status check, and hands the reply to a model or a refusal to the caller's
 * failure closure. Handlers look up the session when the reply arrives, not when the request is
 * sent, so they write tokens and addresses into whichever shared object exists then.
 */
#include "channel/net/NSObject_QVLoginAPI.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"
#include "platform/storage/UserDefaults.h"

namespace NSObject_QVLoginAPI {
namespace {

using QVApiSupport::statusIs;
using QVApiSupport::url;
using QVApiSupport::value;
using Reply = const ns::Value&;

constexpr const char* kServerError = "服务器错误";
// The status handed to CodeFailure closures when no reply arrives, in place of a server status.
constexpr const char* kTransportCode = "501";

// Called afresh each time, so after ShareVale::distroyInstance the next call makes a new session
// object.
std::shared_ptr<ShareVale> session() {
    return ShareVale::sharedInstance();
}

// The keys every sign-in request carries after the account fields.
void addDeviceKeys(ns::Dictionary& d) {
    // Callers add their own fields around these; logout sends the same values under other keys, so
    // it does not call this.
    auto sv = session();
    d.set("c", value(sv->phoneType()));
    d.set("d", value(sv->gameID()));
    d.set("e", QVApiSupport::advertisingIdentifier());
    d.set("f", value(sv->chanelid()));
    d.set("x", value(sv->appID()));
}

// A refusal as (the message under `messageKey`, the status under `statusKey`).
QVApiSupport::ReplyHandler refuseWithCode(CodeFailure failed, const char* messageKey, const char* statusKey) {
    // For a refusal reply {x: "bad", z: 0}, refuseWithCode(failed, "x", "z") calls failed("bad",
    // 0).
    return [failed, messageKey, statusKey](Reply r) {
        if (failed) failed(r[messageKey], r[statusKey]);
    };
}

QVApiSupport::ReplyHandler refuseWith(MessageFailure failed, const char* messageKey) {
    return [failed, messageKey](Reply r) {
        if (failed) failed(r[messageKey]);
    };
}

std::function<void()> noReply(CodeFailure failed, const char* message) {
    return [failed, message] {
        if (failed) failed(message, kTransportCode);
    };
}

std::function<void()> noReply(MessageFailure failed) {
    return [failed] {
        if (failed) failed(kServerError);
    };
}

template <class Model>
QVApiSupport::ReplyHandler model(std::function<void(const Model&)> success) {
    return [success](Reply r) {
        if (success) success(Model::responseWithDic(r));
    };
}

}  // namespace

void doPhoneYzmLoginWithNumber(const std::string& number, const std::string& code, LoginSuccess success,
                               CodeFailure failed) {
    ns::Dictionary d;
    d.set("z", number);
    addDeviceKeys(d);
    d.set("h", value(session()->version()));
    d.set("i", code);
    QVApiSupport::post(
        url(QVApiPhoneLogin), d, statusIs("z", 1),
        [success](Reply r) {
            auto sv = session();
            // The new login token and box address are stored before the caller's closure runs, so
            // the closure already sees them.
            sv->setLoginToken(QVApiSupport::text(r["tk"]));
            sv->iosWapBoxUrl = QVApiSupport::text(r["url"]);
            if (success) success(LoginResult::responseWithDic(r));
        },
        refuseWithCode(failed, "x", "z"), noReply(failed, kServerError));
}

void doNoPwdLoginWithSuccess(LoginSuccess success, CodeFailure failed) {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", value(sv->userName()));
    // The password key is sent empty; the request carries the stored user name and the stored
    // token under tk.
    d.set("b", "");
    addDeviceKeys(d);
    d.set("tk", value(sv->loginToken()));
    QVApiSupport::post(
        url(QVApiAutoLogin), d, statusIs("z", 1),
        [success](Reply r) {
            // The stored token is replaced by the reply's, which the next automatic login then
            // sends.
            session()->setLoginToken(QVApiSupport::text(r["tk"]));
            if (success) success(LoginResult::responseWithDic(r));
        },
        refuseWithCode(failed, "x", "z"), noReply(failed, "无法连接服务器"));
}

void getSdkCodeWithNumber(const std::string& number, const std::string& name, const std::string& type,
                          std::function<void(const QVBaseResponse&)> success, MessageFailure failed) {
    ns::Dictionary d{{"sj", number}, {"username", name}, {"type", type}};
    // Goes through the form client rather than the encoded post: the status is under a and the
    // message under b, and a transport error becomes the server-error text, the error itself
    // dropped.
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        QVApi(QVApiSmsCode), ns::Value(d),
        [success, failed](Reply r) {
            if (QVApiSupport::intIs(r["a"], 1)) {
                QVBaseResponse response = QVBaseResponse::responseWithDic(r);
                // The server's own message is replaced with a fixed sent notice.
                response.mesage = "验证码已发送";
                if (success) success(response);
            } else if (failed) {
                failed(r["b"]);
            }
        },
        [failed](const ns::Error&) {
            if (failed) failed(kServerError);
        });
}

void LonginWithUsername(const std::string& userName, const std::string& passWorld, LoginSuccess success,
                        CodeFailure failed) {
    // Unlike registration and phone login, no system version is sent under h, and the reply's
    // token is not stored.
    ns::Dictionary d{{"z", userName}, {"b", passWorld}};
    addDeviceKeys(d);
    QVApiSupport::post(
        url(QVApiPasswordLogin), d, statusIs("z", 1),
        [success](Reply r) {
            session()->iosWapBoxUrl = QVApiSupport::text(r["url"]);
            if (success) success(LoginResult::responseWithDic(r));
        },
        refuseWithCode(failed, "x", "z"), noReply(failed, kServerError));
}

void registerNewWithUsername(const std::string& userName, const std::string& passWorld,
                             std::function<void(const RegisterResult&)> success, MessageFailure failed) {
    ns::Dictionary d{{"z", userName}, {"b", passWorld}};
    addDeviceKeys(d);
    d.set("h", value(session()->version()));
    // Refusal messages come under d here, not x as for the sign-ins.
    QVApiSupport::post(url(QVApiRegister), d, statusIs("z", 1), model(std::move(success)),
                       refuseWith(failed, "d"), noReply(failed));
}

void postRealNameToServerWithRealName(const std::string& realName, const std::string& userNumber,
                                      std::function<void(const rzResult&)> success, MessageFailure failed) {
    auto sv = session();
    ns::Dictionary d{{"id", userNumber}, {"r", realName}};
    d.set("i", value(sv->userName()));
    d.set("g", value(sv->gameID()));
    // The user name goes under i and the game under g, other keys than the sign-ins use; a
    // refusal's message is under b.
    QVApiSupport::post(url(QVApiIdCheck), d, statusIs("z", 1), model(std::move(success)),
                       refuseWith(failed, "b"), noReply(failed));
}

void GetNoticeWithSuccess(std::function<void(const GetNotice&)> success, CodeFailure failed) {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", value(sv->userName()));
    d.set("b", value(sv->chanelid()));
    d.set("c", value(sv->gameID()));
    QVApiSupport::post(
        url(QVApiNotice), d, statusIs("code", 1), model(std::move(success)),
        [failed](Reply r) {
            // The reply's own text is ignored: the caller gets a fixed failure message with the
            // reply's code.
            if (failed) failed("获取失败", r["code"]);
        },
        noReply(failed, kServerError));
}

void LonginOutSendToService() {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", value(sv->userName()));
    d.set("b", value(sv->phoneType()));
    d.set("c", value(sv->gameID()));
    d.set("e", value(sv->chanelid()));
    d.set("f", value(sv->appID()));
    d.set("h", value(sv->version()));
    // After a reply of any kind the user name becomes an empty string, stored rather than removed
    // as nil would be; logout puts the phone type under b and the advertising identifier under d,
    // unlike addDeviceKeys.
    d.set("d", QVApiSupport::advertisingIdentifier());
    // Any reply acknowledges the logout; without one nothing changes.
    QVApiSupport::post(
        url(QVApiLogout), d, [](Reply) { return true; }, [](Reply) { session()->setUserName(std::string()); },
        nullptr, nullptr);
}

void SetRoleInfoWithInfoDic(const ns::Dictionary& infoDic, std::function<void()> success,
                            MessageFailure failed) {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", value(sv->userName()));
    d.set("b", value(sv->gameID()));
    // Role fields are copied from infoDic as they are, under one-letter keys; the sub-account name
    // goes under xh.
    d.set("c", infoDic["roleId"]);
    d.set("d", infoDic["roleName"]);
    d.set("e", infoDic["roleLevel"]);
    d.set("f", infoDic["zoneId"]);
    d.set("x", infoDic["zoneName"]);
    d.set("h", infoDic["ext"]);
    d.set("i", value(sv->appID()));
    d.set("xh", value(sv->subUserName()));
    QVApiSupport::post(
        url(QVApiSetRole), d, statusIs("code", 1),
        [success](Reply) {
            if (success) success();
        },
        [failed](Reply) {
            if (failed) failed("信息错误");
        },
        noReply(failed));
}

void doUploadUserOlineTimeBlock(std::function<void(const ns::Value& message)> block) {
    auto sv = session();
    ns::Dictionary d;
    d.set("n", value(sv->userName()));
    d.set("g", value(sv->gameID()));
    // Only -2 (the day's play time is used up) speaks; everything else is silent.
    QVApiSupport::post(
        url(QVApiSetTime), d, statusIs("z", -2),
        [block](Reply r) {
            if (block) block(r["b"]);
        },
        nullptr, nullptr);
}

void userLoginInfoWriteToLocal(const LoginResult& result) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // A stored value that is not an array, or none at all, starts an empty history.
    ns::Value stored = defaults.objectForKey(ShareValeKeys::Accounts);
    ns::Array accounts = stored.isArray() ? stored.array() : ns::Array{};
    // Only names are kept: the password lives in the keychain, never in the history.
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        // Only the first equal entry is removed; each write here removes before appending, so a
        // name appears once and the latest login is last.
        if (*it == result.userName) {
            accounts.erase(it);
            break;
        }
    }
    // A name that is neither a string nor a number is not added, though an equal entry was still
    // removed.
    if (result.userName.isString() || result.userName.isNumber()) accounts.push_back(result.userName);
    defaults.setObject(ns::Value(std::move(accounts)), ShareValeKeys::Accounts);
    defaults.synchronize();
}

}  // namespace NSObject_QVLoginAPI
