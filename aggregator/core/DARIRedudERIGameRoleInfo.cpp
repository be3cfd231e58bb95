/*
 * Holds one game role's details for the aggregator and turns whatever value the game passes into
 * text. Each setter converts its input when it is stored, and the getters with a default convert
 * again when they are read, so `description()` never prints nil for those fields. The creation
 * time is also brought to whole seconds when it is set.
 */
#include "aggregator/core/DARIRedudERIGameRoleInfo.h"

#include "platform/text/Format.h"
#include "platform/text/Utf16.h"

namespace {

// Uses the value's "%@" description, so a number becomes its decimal text and nil keeps the
// platform's nil text instead of becoming empty.
ns::Value asText(const ns::Value& v) {
    return ns::Value(v.description());
}
// Used by setters whose server field must be present but may be blank: nil or null becomes "".
ns::Value textOrEmpty(const ns::Value& v) {
    return v.isNilOrNull() ? ns::Value("") : asText(v);
}
// Used by getters, so a field that was never set, or was set to null, reads as the given default.
ns::Value textOr(const ns::Value& v, const char* fallback) {
    return v.isNilOrNull() ? ns::Value(fallback) : asText(v);
}

}  // namespace

void DARIRedudERIGameRoleInfo::setGameRoleName(const ns::Value& v) {
    gameRoleName_ = asText(v);
}
void DARIRedudERIGameRoleInfo::setGameRoleID(const ns::Value& v) {
    gameRoleID_ = asText(v);
}
void DARIRedudERIGameRoleInfo::setPartyName(const ns::Value& v) {
    partyName_ = asText(v);
}
void DARIRedudERIGameRoleInfo::setPartyId(const ns::Value& v) {
    partyId_ = asText(v);
}
void DARIRedudERIGameRoleInfo::setServerId(const ns::Value& v) {
    serverId_ = asText(v);
}
void DARIRedudERIGameRoleInfo::setServerName(const ns::Value& v) {
    serverName_ = asText(v);
}

// Unlike the plain text setters, nil or null is stored as "", and the getter then turns that ""
// into "0".
void DARIRedudERIGameRoleInfo::setCreatTime(const ns::Value& v) {
    if (v.isNilOrNull()) {
        creatTime_ = ns::Value("");
        return;
    }
    // The length test runs on the value's text rather than its magnitude. For example,
    // "12345678901" has 11 characters, so it is divided to 12345678.901 and stored as "12345679",
    // because "%.0f" rounds rather than truncates.
    double seconds = v.doubleValue();
    // Games hand in either seconds (10 digits) or milliseconds (13 digits).
    if (ns::str::length(v.description()) >= 11) seconds /= 1000;
    creatTime_ = ns::Value(ns::format("%.0f", seconds));
}

void DARIRedudERIGameRoleInfo::setProfession(const ns::Value& v) {
    profession_ = textOrEmpty(v);
}
void DARIRedudERIGameRoleInfo::setProfessionId(const ns::Value& v) {
    professionId_ = textOrEmpty(v);
}
void DARIRedudERIGameRoleInfo::setPartyRoleId(const ns::Value& v) {
    partyRoleId_ = textOrEmpty(v);
}
void DARIRedudERIGameRoleInfo::setPartyRoleName(const ns::Value& v) {
    partyRoleName_ = textOrEmpty(v);
}

// Also covers a stored "" from `setCreatTime`, because `textOr` checks only for nil or null.
ns::Value DARIRedudERIGameRoleInfo::creatTime() const {
    return textOr(creatTime_, "0");
}
ns::Value DARIRedudERIGameRoleInfo::gameUserBalance() const {
    return textOr(gameUserBalance_, "0");
}
ns::Value DARIRedudERIGameRoleInfo::vipLevel() const {
    return textOr(vipLevel_, "0");
}
ns::Value DARIRedudERIGameRoleInfo::gameUserLevel() const {
    return textOr(gameUserLevel_, "0");
}
ns::Value DARIRedudERIGameRoleInfo::fightPower() const {
    return textOr(fightPower_, "0");
}
ns::Value DARIRedudERIGameRoleInfo::roleGender() const {
    // Default gender text for a role whose gender was never given.
    return textOr(roleGender_, "男");
}

// Mixes raw stored values (server, role, party and profession fields) with defaulted getters, so
// only balance, VIP, level, gender, power and time are guaranteed non-nil here.
std::string DARIRedudERIGameRoleInfo::description() const {
    return ns::format(
        "角色信息:\n服务器ID:%@\n服务器名称:%@\n角色名:%@\n角色ID:%@\n虚拟货品余额:%@\nVIP等级:%@\n玩家等级:%"
        "@\n"
        "公会名称:%@\n公会id:%@\n公会角色id:%@\n公会角色名:%@\n职业名称:%@\n职业id:%@\n角色性别:%@"
        "\n角色战力值:%@\n"
        "角色创建时间:%@",
        serverId(), serverName(), gameRoleName(), gameRoleID(), gameUserBalance(), vipLevel(),
        gameUserLevel(), partyName(), partyId(), partyRoleId(), partyRoleName(), profession(), professionId(),
        roleGender(), fightPower(), creatTime());
}
