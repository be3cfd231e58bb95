// DARIRedudERI: the one object through which the game uses the aggregator: start-up, login, logout,
// user queries, role reports and payment. It keeps no state of its own: state lives in
// SDKCooperater, plug-ins are reached through PlugManager and channel work goes to the adapter.
// Application callbacks and function queries are in DARIRedudERI_Extend.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aggregator/channel/VORARararRoleInfo.h"
#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/DARIRedudERIInitConfigure.h"
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

namespace ui {
class Application;
}

class DARIRedudERI {
public:
    static DARIRedudERI& defaultInstance();

    // Reads the channel configuration and starts the aggregator once the network is up; always 0.
    int initWithConfig(std::shared_ptr<DARIRedudERIInitConfigure> config, ui::Application* application,
                       const ns::Value& launchOptions);
    // 0 (also when the login waits for the channel's start), -4 during a login check, -5 when the
    // server has disabled login.
    int login();
    // -4 during a login check, else the mapped result of the channel's logout.
    int logout();

    std::string userId();
    std::string userToken();
    std::string userNick();
    ns::Dictionary realNameInfo();
    int realAuth();
    int userType();
    int getChannelUserLoginType();
    ns::Dictionary getChannelUserExtInfo();
    std::string channelName();
    std::string channelVersion();
    int channelType();
    std::string SDKVersion();
    std::string cpsChannelId();
    std::string getDeviceID();
    void resetDeviceID();
    int showToolBar(int place);
    int hideToolBar();
    void setChannelOrientation(unsigned long orientation);
    void setAutoRotation(bool autoRotation);
    void Getlocalized(const std::string& language);
    // Calls the plug-ins of that name with [configuration, params...]; 0.
    int callPlug(const std::string& name, const ns::Array& params);
    // A value of the channel configuration, read from the bundle when none is in force yet.
    ns::Value getConfigValue(const std::string& key);
    std::optional<ns::Data> DES128DecryptData(const ns::Data& data, std::string_view key);

    // Role reports. The plug-ins hear of a role once per role id; the server and the channel hear
    // of every report.
    void updateRoleInfoWith_isCreate(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role, bool isCreate);
    void updateRoleInfoWith(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);
    void createRole(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);
    void enterGame(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);
    void updateRole(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);

    // Fills in the order's defaults, creates the order on the server and opens the channel's
    // cashier; the result arrives as kVoraQPNotiRecharge, also when the order is refused. Always 0.
    int payOrderInfo(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                     const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);
    std::shared_ptr<VORARararProductInfo> getProductInfoWithInfo(
        const std::shared_ptr<DARIRedudERIPayOrderInfo>& order);
    std::shared_ptr<VORARararRoleInfo> getChannelRoleInfoWith(
        const std::shared_ptr<DARIRedudERIGameRoleInfo>& role);
    // The real-name payment limit: refused purchases go to the anti-addiction plug-in.
    void payAntiIndulge(const std::string& orderId, const std::shared_ptr<VORARararProductInfo>& product,
                        const std::shared_ptr<VORARararRoleInfo>& channelRole,
                        const std::shared_ptr<DARIRedudERIPayOrderInfo>& order);

    DARIRedudERI(const DARIRedudERI&) = delete;
    DARIRedudERI& operator=(const DARIRedudERI&) = delete;

private:
    friend class kx::NoDestructor<DARIRedudERI>;  // the process-wide instance
    DARIRedudERI();
    void reportRoleToServerAndChannel(const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                      bool viaCreateFlag, bool isCreate);
    void orderReplied(const ns::Value& reply, const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                      const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                      const std::shared_ptr<VORARararProductInfo>& product,
                      const std::shared_ptr<VORARararRoleInfo>& channelRole);
    // Ends a payment whose order was not created: the game hears "Pay failed".
    static void postOrderFailure(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order);

    std::shared_ptr<DARIRedudERIGameRoleInfo> lastReportedRole_;
};
