/*
 * Setters that store a value's text, or a fallback when it is nil or null, for four role fields.
 */
#include "aggregator/channel/VORARararRoleInfo.h"

namespace {

// Any other value, a number included, is stored as its description text.
ns::Value textOrFallback(const ns::Value& v, const char* fallback) {
    return v.isNilOrNull() ? ns::Value(fallback) : ns::Value(v.description());
}

}  // namespace

void VORARararRoleInfo::setFightPower(const ns::Value& v) {
    fightPower = textOrFallback(v, "0");
}
void VORARararRoleInfo::setRoleCreatTime(const ns::Value& v) {
    roleCreatTime = textOrFallback(v, "0");
}
void VORARararRoleInfo::setProfession(const ns::Value& v) {
    profession = textOrFallback(v, "");
}
void VORARararRoleInfo::setPartyName(const ns::Value& v) {
    partyName = textOrFallback(v, "");
}
