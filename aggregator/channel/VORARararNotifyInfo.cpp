/*
 * Turns each notify-info model into a kVoraQC notification name and a user-info dictionary holding
 * an error code and a message; callers post the pair together.
 */
#include "aggregator/channel/VORARararNotifyInfo.h"

#include "aggregator/core/AggregatorConstants.h"

std::string VORARararchannelInitNotifyInfo::getNotifyName() const {
    return kVoraQCInitDidFinishedNotification;
}

ns::Dictionary VORARararchannelInitNotifyInfo::getNotifyDic() const {
    // Only state 1 counts as success; any other state posts error -1.
    if (state == 1) return {{"error", ns::Value(0)}, {"msg", ns::Value("channel init success")}};
    return {{"error", ns::Value(-1)}, {"msg", ns::Value("channel init fail")}};
}

std::string VORARararChanneLoginNotifyInfo::getNotifyName() const {
    // State 1 is a login and every other state a logout.
    return state == 1 ? kVoraQCLoginNotification : kVoraQCLogoutNotification;
}

ns::Dictionary VORARararChanneLoginNotifyInfo::getNotifyDic() const {
    // A logout carries no user fields, and its error is 0 like a login's.
    if (state != 1) return {{"error", ns::Value(0)}, {"msg", ns::Value("logout")}};
    ns::Dictionary info{{"error", ns::Value(0)}, {"msg", ns::Value("login success")}};
    // Empty ids are left out instead of being posted as empty strings.
    if (!uid.empty()) info.set("userId", ns::Value(uid));
    if (!sessionId.empty()) info.set("sessionId", ns::Value(sessionId));
    return info;
}

std::string VORARararChannelRechargeNotiInfo::getNotifyName() const {
    return kVoraQCRechargeResultNotification;
}

ns::Dictionary VORARararChannelRechargeNotiInfo::getNotifyDic() const {
    // E.g. state 3 from a failed payment gives -31.
    const int error = state == 1 ? 0 : state == 2 ? -32 : -31;
    return {{"msg", ns::Value(message)},
            {"orderId", ns::Value(rararSDKOrderID)},
            {"cpOrderId", ns::Value(cpOrderID)},
            {"sdkOrderId", ns::Value(channelSDKOrderID)},
            {"error", ns::Value(error)}};
}
