// DARIRedudERIGameRoleInfo: the game role as the aggregator sees it. The setters normalise what the
// game hands them (numbers become text, missing values become the texts the servers expect).
#pragma once

#include <string>

#include "platform/foundation/Value.h"

class DARIRedudERIGameRoleInfo : public ns::Object {
public:
    // Stored as the value's "%@" text, so numbers become decimal text and nil becomes "(null)".
    void setGameRoleName(const ns::Value& v);
    void setGameRoleID(const ns::Value& v);
    void setPartyName(const ns::Value& v);
    void setPartyId(const ns::Value& v);
    void setServerId(const ns::Value& v);
    void setServerName(const ns::Value& v);
    // nil or null stores ""; a text of 11 characters or more is milliseconds; stored as "%.0f" seconds.
    void setCreatTime(const ns::Value& v);
    // nil or null stores "", otherwise the value's text.
    void setProfession(const ns::Value& v);
    void setProfessionId(const ns::Value& v);
    void setPartyRoleId(const ns::Value& v);
    void setPartyRoleName(const ns::Value& v);
    // Plain copies.
    void setGameUserBalance(const ns::Value& v) { gameUserBalance_ = v; }
    void setVipLevel(const ns::Value& v) { vipLevel_ = v; }
    void setGameUserLevel(const ns::Value& v) { gameUserLevel_ = v; }
    void setFightPower(const ns::Value& v) { fightPower_ = v; }
    void setRoleGender(const ns::Value& v) { roleGender_ = v; }

    // "0" when nil or null, otherwise the value's text.
    ns::Value creatTime() const;
    ns::Value gameUserBalance() const;
    ns::Value vipLevel() const;
    ns::Value gameUserLevel() const;
    ns::Value fightPower() const;
    // "男" when nil or null.
    ns::Value roleGender() const;
    // The stored value (nil when never set).
    const ns::Value& serverId() const { return serverId_; }
    const ns::Value& serverName() const { return serverName_; }
    const ns::Value& gameRoleName() const { return gameRoleName_; }
    const ns::Value& gameRoleID() const { return gameRoleID_; }
    const ns::Value& partyName() const { return partyName_; }
    const ns::Value& partyId() const { return partyId_; }
    const ns::Value& professionId() const { return professionId_; }
    const ns::Value& profession() const { return profession_; }
    const ns::Value& partyRoleId() const { return partyRoleId_; }
    const ns::Value& partyRoleName() const { return partyRoleName_; }

    std::string description() const override;

private:
    ns::Value creatTime_, serverId_, serverName_, gameRoleName_, gameRoleID_, gameUserBalance_, vipLevel_,
        gameUserLevel_, partyName_, partyId_, fightPower_, professionId_, profession_, roleGender_,
        partyRoleId_, partyRoleName_;
};
