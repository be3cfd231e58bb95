#include "aggregator/channel/VORARararRoleInfo.h"

namespace {

ns::Value textOr(const ns::Value& v, const char* fallback) {
    return v.isNilOrNull() ? ns::Value(fallback) : ns::Value(v.description());
}

}  // namespace

void VORARararRoleInfo::setFightPower(const ns::Value& v) {
    fightPower = textOr(v, "0");
}
void VORARararRoleInfo::setRoleCreatTime(const ns::Value& v) {
    roleCreatTime = textOr(v, "0");
}
void VORARararRoleInfo::setProfession(const ns::Value& v) {
    profession = textOr(v, "");
}
void VORARararRoleInfo::setPartyName(const ns::Value& v) {
    partyName = textOr(v, "");
}
