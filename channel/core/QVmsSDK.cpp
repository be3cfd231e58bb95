/*
 * Implements the channel SDK's entry points as thin routers. Each call checks its inputs or shared
 * state, hands the work to the login, cashier, role or payment services, and turns their text
 * results into the integer codes the caller's closures expect. didFinishLaunching comes first,
 * because it starts the update check whose address later gates the login window. All three
 * return-URL forms share handleReturnURL, which matches the scheme built from the game id and
 * dispatches on the host.
 */
#include "channel/core/QVmsSDK.h"

#include "channel/core/QVSdkInitUtil.h"
#include "channel/core/ShareVale.h"
#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/login/QVLoginVC.h"
#include "channel/screens/pay/QVPayPlug.h"
#include "channel/screens/pay/QVPayVC.h"
#include "channel/screens/pay/QVZorPayService.h"
#include "channel/screens/pay/WalletPayService.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVSettings.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/ViewController.h"
#include "usercenter/frame/QVSuTabBarVC.h"

namespace {

// The game id from ShareVale fills %@, so for game id 1001 the expected scheme is
// "TolvekZorAreScheme1001".
constexpr const char* kReturnSchemeFormat = "TolvekZorAreScheme%@";

}  // namespace

bool QVmsSDK::didFinishLaunching() {
    // Without the codec's key table every request would go out as an empty body and fail with no
    // message: the start stops here with the reason instead.
    if (std::optional<std::string> problem = QVSettings::problem()) {
        ns::Log("QVmsSDK: the channel SDK cannot start: " + *problem);
        return false;
    }
    // The settings check above runs before any request. After it, the update check starts, then
    // the user centre begins answering open requests, and the default wallet provider is
    // installed.
    QVSdkInitUtil::sharedInstance().initDidFinishLaunchingWithOptions();
    QVSuTabBarVC::answerOpenRequests();
    QVZorPayService::installAsDefault();
    return true;
}

void QVmsSDK::loadLoginViewResultSuccess(LoginSuccess success, LoginFailure failed) {
    auto& util = QVSdkInitUtil::sharedInstance();
    // An update address from the start-up reply blocks login: the caller gets -10 and the overlay
    // is shown instead of the login window.
    if (NSString_URLEncode::isURL(util.updateUrl())) {
        if (failed) failed(kUpdateRequiredCode, "SDK需要更新");
        util.showAlterView();
        return;
    }
    // The caller hears integer codes: the window's code texts are read by their integer value.
    QVLoginVC::loadAlterLoginVCResultSuccess(
        [success](const std::string& loginTime, const std::string& userName, const std::string& sign,
                  const std::string& rzStatus) {
            if (success) success(loginTime, userName, sign, rzStatus);
        },
        [failed](const std::string& message, const std::string& code) {
            // The window reports its code as text; "-9" becomes -9 through the value's integer
            // reading.
            if (failed) failed(ns::Value(code).intValue(), message);
        });
}

void QVmsSDK::LoginOut() {
    // A logged-out player has no assistant on screen and no play time to report.
    CXRHelperBtn::hide();
    CXRHelperBtn::shared()->stopTimer();
    NSObject_QVLoginAPI::LonginOutSendToService();
    auto sv = ShareVale::sharedInstance();
    sv->setLoginStyle(2);
    // A logged-out player is not signed in again with what was kept for the automatic login.
    sv->setPassWord(std::nullopt);
    sv->setLoginToken(std::nullopt);
}

void QVmsSDK::SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                        const std::string& roleLevel, const std::string& zoneId,
                                        const std::string& zoneName, const std::string& attach,
                                        RoleResult block) {
    // attach is the only field allowed to be empty; any other empty field answers 2 without
    // contacting the server.
    if (roleId.empty() || roleName.empty() || roleLevel.empty() || zoneId.empty() || zoneName.empty()) {
        if (block) block(2);
        return;
    }
    ns::Dictionary role{{"roleId", roleId}, {"roleName", roleName}, {"roleLevel", roleLevel},
                        {"zoneId", zoneId}, {"zoneName", zoneName}, {"ext", attach}};
    // The service's success answers 1 and its failure answers 0, so together with the check above
    // the closure hears one of 1, 0 or 2.
    NSObject_QVLoginAPI::SetRoleInfoWithInfoDic(
        role,
        [block] {
            if (block) block(1);
        },
        [block](const ns::Value&) {
            if (block) block(0);
        });
}

void QVmsSDK::loadToPayVCWithroleid(const std::string& roleid, const std::string& money,
                                    const std::string& serverid, const std::string& productName,
                                    const std::string& productDesc, const std::string& attach,
                                    PaySuccess success, PayFailure faild) {
    // The cashier takes its arguments in a different order from this entry point: server id before
    // money, and attach before the product name and description.
    QVPayVC::loadToPayVCWithroleid(
        roleid, serverid, money, attach, productName, productDesc,
        [success](const std::string& status, const std::string& amount) {
            if (success) success(ns::Value(status), ns::Value(amount));
        },
        [faild](const std::string& message, const ns::Value& code, const std::string& amount) {
            if (faild) faild(message, code.intValue(), amount);
        });
}

void QVmsSDK::application_handleOpenURL(ui::Application&, const ns::URL& url) {
    handleReturnURL(url);
}

void QVmsSDK::application_openURL_sourceApplication_annotation(ui::Application&, const ns::URL& url,
                                                               const std::string&, const ns::Value&) {
    handleReturnURL(url);
}

void QVmsSDK::application_openURL_options(ui::Application&, const ns::URL& url, const ns::Dictionary&) {
    handleReturnURL(url);
}

void QVmsSDK::handleReturnURL(const ns::URL& url) {
    auto sv = ShareVale::sharedInstance();
    // A URL with any other scheme, including the scheme of another game id, is ignored here.
    if (url.scheme() != ns::format(kReturnSchemeFormat, sv->gameID())) return;
    const std::string host = url.host();
    if (host == "safepay") {
        std::shared_ptr<WalletPayService> provider = WalletPayService::defaultService();
        if (!provider) {
            ns::Log("QVmsSDK: no payment provider is installed for the safepay return");
            return;
        }
        // The provider's result dictionary is stored on the payment plug rather than returned to a
        // caller.
        provider->processOrderWithPaymentResult(url, [](const ns::Dictionary& result) {
            QVPayPlug::sharedInstance().setZorareResultDic(result);
        });
        return;
    }
    if (ns::str::contains(host, "TOV_RARAR")) {
        // For host "TOV_RARAR&u1&p1" there are three parts: the second becomes the user name and
        // the last becomes the password. With exactly two parts, both come from the same element.
        std::vector<std::string> parts = ns::str::componentsSeparatedBy(host, "&");
        if (parts.size() < 2) return;  // no account in it
        sv->setUserName(parts[1]);
        sv->setPassWord(parts.back());
        // The credentials are stored before the notification, so listeners find them in ShareVale.
        ns::NotificationCenter::defaultCenter().postNotificationName("SendRararLogin");
    }
}

unsigned QVmsSDK::application_supportedInterfaceOrientationsForWindow(ui::Application&, ui::Window*) {
    bool portrait = false;
    bool landscape = false;
    auto bundle = ns::Bundle::main();
    ns::Value orientations =
        bundle ? bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations") : ns::Value();
    // Without an array of orientations no flag is set, and the answer is landscape.
    for (std::size_t i = 0; orientations.isArray() && i < orientations.count(); ++i) {
        const ns::Value& entry = orientations[i];
        if (!entry.isString()) continue;
        // Matching is by substring: "UIInterfaceOrientationPortraitUpsideDown" also counts as
        // portrait, and "LandscapeLeft" or "LandscapeRight" count as landscape.
        if (ns::str::contains(entry.string(), "Portrait")) portrait = true;
        if (ns::str::contains(entry.string(), "Left") || ns::str::contains(entry.string(), "Right"))
            landscape = true;
    }
    // Entries Portrait and LandscapeLeft set both flags and give the combined mask; Portrait alone
    // gives the portrait mask.
    if (portrait && landscape)
        return ui::InterfaceOrientationMaskPortrait | ui::InterfaceOrientationMaskLandscape;
    if (portrait) return ui::InterfaceOrientationMaskPortrait;
    return ui::InterfaceOrientationMaskLandscape;
}
