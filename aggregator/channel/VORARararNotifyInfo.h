// The channel adapter's notify-info models: each names the kVoraQC notification it becomes and
// builds its user-info.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class VORARararchannelInitNotifyInfo {
public:
    static VORARararchannelInitNotifyInfo info() { return {}; }
    static VORARararchannelInitNotifyInfo successInfo() { return {}; }

    std::string getNotifyName() const;
    ns::Dictionary getNotifyDic() const;

    std::int64_t state = 1;
    std::string message = "init message";
};

class VORARararChanneLoginNotifyInfo {
public:
    // A login (state 1) and a logout (state 2), both with empty user fields.
    static VORARararChanneLoginNotifyInfo info() { return {}; }
    static VORARararChanneLoginNotifyInfo zhuxiaoInfo() {
        VORARararChanneLoginNotifyInfo logout;
        logout.state = 2;
        return logout;
    }

    std::string getNotifyName() const;
    ns::Dictionary getNotifyDic() const;

    std::int64_t state = 1;
    std::string uid, userNick, sessionId, message;
};

class VORARararChannelRechargeNotiInfo {
public:
    static VORARararChannelRechargeNotiInfo info() { return {}; }

    std::string getNotifyName() const;
    // error 0 for state 1, -32 (cancelled) for state 2, -31 for any other state.
    ns::Dictionary getNotifyDic() const;

    std::int64_t state = 1;
    std::string message = "recharge message";
    std::string rararSDKOrderID, cpOrderID, channelSDKOrderID;
};
