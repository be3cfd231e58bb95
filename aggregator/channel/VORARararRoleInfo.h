// VORARararRoleInfo and VORARararProductInfo: the role and the product in the channel adapter's shape.
#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"

class VORARararRoleInfo : public ns::Object {
public:
    void setServerId(const ns::Value& v) { serverId = v; }
    void setServerName(const ns::Value& v) { serverName = v; }
    void setGameRoleName(const ns::Value& v) { gameRoleName = v; }
    void setGameRoleID(const ns::Value& v) { gameRoleID = v; }
    void setGameUserBalance(const ns::Value& v) { gameUserBalance = v; }
    void setVipLevel(const ns::Value& v) { vipLevel = v; }
    void setGameUserLevel(const ns::Value& v) { gameUserLevel = v; }
    // "0" for nil or null, otherwise the value's text.
    void setFightPower(const ns::Value& v);
    void setRoleCreatTime(const ns::Value& v);
    // "" for nil or null, otherwise the value's text.
    void setProfession(const ns::Value& v);
    void setPartyName(const ns::Value& v);

    ns::Value serverId, serverName, gameRoleName, gameRoleID, gameUserBalance, vipLevel, gameUserLevel,
        partyName, roleCreatTime, fightPower, profession;
};

class VORARararProductInfo : public ns::Object {
public:
    float amount = 0;
    float price = 0;
    std::uint64_t count = 0;
    ns::Value goodsID, productName, productOrderID, callbackUrl, extrasParams, quantifier, productDesc;
};
