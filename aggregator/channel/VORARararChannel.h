// VORARararChannel: the channel adapter of this build. It turns the aggregator's requests into the
// channel SDK's entry calls (QVmsSDK) and the channel's closures into kVoraQC notifications.
// VORARararChannelCooperater keeps the adapter's view of the user and the current order, and
// RararChannelHelper whether the login window is up and the player's real-name state.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/channel/VORARararNotifyInfo.h"
#include "aggregator/channel/VORARararRoleInfo.h"
#include "platform/base/NoDestructor.h"

class VORARararChannelCooperater {
public:
    static VORARararChannelCooperater& defaultCooperater();

    // Follows a login (state 1) or logout (state 2) into isLogin and the user fields, then posts
    // the info's notification; other states change nothing.
    void loginStateChange(const VORARararChanneLoginNotifyInfo& info);
    void updateLoginInfo(const VORARararChanneLoginNotifyInfo& info);
    void addNotifications() {}

    // Orientation helpers (masks of the platform: portrait 2, upside down 4, right 8, left 16).
    static unsigned long intValueToInterfaceOrientationMask(const ns::Dictionary& flags);
    static long interfaceOrientationMaskToInterfaceOrientation(unsigned long mask);
    static int countOfUIinterfaceOrientationMask(unsigned long mask);

    bool isLogin = false;
    bool isOnLogin = false;
    ns::Dictionary channelCfgDic;
    std::string orderId;
    ns::Dictionary userExtInfo;
    std::shared_ptr<VORARararProductInfo> productInfo;
    std::shared_ptr<VORARararRoleInfo> roleInfo;
    std::string userId, userNick, sessionId;
    ns::Dictionary userDict, payDict;

private:
    friend class kx::NoDestructor<VORARararChannelCooperater>;  // the process-wide instance
    VORARararChannelCooperater() = default;
};

class RararChannelHelper {
public:
    static RararChannelHelper& sharedInstance();

    bool hasShowLogin = false;  // the channel's login window is up
    std::string rzStatus;       // the channel's real-name state; "0" after a logout

private:
    friend class kx::NoDestructor<RararChannelHelper>;  // the process-wide instance
    RararChannelHelper() = default;
};

class VORARararChannel : public ChannelAdapter {
public:
    static std::shared_ptr<VORARararChannel> defaultChannel();

    bool respondsTo(std::string_view selector) const override;

    // Starts the channel SDK and reports the start (always a success).
    int initWithDictionary_application_didFinishLaunchingWithOptions(const ns::Dictionary& config,
                                                                     ui::Application* application,
                                                                     const ns::Value& launchOptions) override;
    int initWithDictionary(const ns::Dictionary&) { return 0; }
    // "channel_type" of the configuration in force, else of the bundle's file, else "977".
    std::string channelCode() override;
    std::string channelName() override { return "禾沐游_iOS"; }
    std::string channelVersion() override { return "3.2"; }
    std::string frameworkVersion() override { return "v1"; }
    std::string appId() const { return ""; }
    std::string appKey() const { return ""; }
    std::string appName() const { return ""; }
    int loginCheckLevel() const { return 1; }

    // The channel configuration file read afresh; empty when absent or unreadable.
    ns::Dictionary findConfigDict();
    std::optional<ns::Data> DES128DecryptData(const ns::Data& data, std::string_view key);

    // Opens the channel's login window unless it is up; the outcome arrives as a notification.
    int login() override;
    int logout() override;
    void isLogined(const std::function<void(bool)>& block);
    std::string userId() override;
    std::string userNick() override;
    std::string sessionId() override;
    ns::Dictionary realNameInfo() override;
    void updateUserId(const ns::Value& userId) override;
    void updateUserNick(const ns::Value& userNick) override;
    void updateUserDict(const ns::Dictionary& user) override;
    void updatePayDict(const ns::Dictionary& pay) override;
    void updateRoleInfoWith(const std::shared_ptr<VORARararRoleInfo>& role) override;
    void updateRoleInfoWith_isCreate(const std::shared_ptr<VORARararRoleInfo>& role, bool create) override;
    // Opens the channel's cashier for the amount ("%.2f") with the aggregator's order id attached.
    int buyOrderId(const std::string& orderId, const std::shared_ptr<VORARararProductInfo>& product,
                   const std::shared_ptr<VORARararRoleInfo>& role) override;

    int openURL_application(const ns::URL& url, ui::Application* application) override;
    int openURL_sourceApplication_application_annotation(const ns::URL& url,
                                                         const std::string& sourceApplication,
                                                         ui::Application* application,
                                                         const ns::Value& annotation) override;
    int openURL_application_options(const ns::URL& url, ui::Application* application,
                                    const ns::Dictionary& options) override;
    unsigned long application_supportedInterfaceOrientationsForWindow(ui::Application* application,
                                                                      ui::Window* window) override;

    // "a=1&b=2" as {a: 1, b: 2}: each part's first piece is the key and its last the value.
    static std::optional<ns::Dictionary> praramsDicFromAtEqualStr(const std::string& text);

    // What the channel's closures run: its login window's outcome and its cashier's.
    void channelLoginSucceeded(const std::string& loginTime, const std::string& userName,
                               const std::string& sign, const std::string& rzStatus);
    void channelLoginFailed(long code, const std::string& message);
    void channelPayEnded(const std::string& orderId, const std::string& cpOrderId, bool succeeded);

private:
    VORARararChannel();
};
