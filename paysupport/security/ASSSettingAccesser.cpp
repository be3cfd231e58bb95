/*
 * Maps a report answer's short switch strings onto ASSSettingModel and compares its app-list
 * version with the stored one. The sealed setting record is rewritten only when a switch actually
 * changed.
 */
#include "paysupport/security/ASSSettingAccesser.h"

#include "paysupport/security/ASSApplistModel.h"
#include "paysupport/security/ASSSettingModel.h"

namespace {

// Writes the switch only when it changes; answers whether it did.
bool apply(bool (*get)(), void (*set)(bool), char c) {
    // Any character other than '1' means off.
    const bool on = c == '1';
    if (get() == on) return false;
    set(on);
    return true;
}

}  // namespace

void ASSSettingAccesser::updateSettingModel(const ns::Value& response) {
    bool changed = false;
    const ns::Value& vkey = response["vkeyon"];
    // Example: "101" turns token mode on, data mode off and gid on. Characters past the third are
    // ignored, and a shorter string leaves all three alone.
    if (vkey.isString() && vkey.string().size() >= 3) {
        const std::string& s = vkey.string();
        changed |=
            apply(ASSSettingModel::getVkeySwitchInTokenMode, ASSSettingModel::setVkeySwitchInTokenMode, s[0]);
        changed |=
            apply(ASSSettingModel::getVkeySwitchInDataMode, ASSSettingModel::setVkeySwitchInDataMode, s[1]);
        changed |= apply(ASSSettingModel::getGidSwitch, ASSSettingModel::setGidSwitch, s[2]);
    }
    const ns::Value& log = response["logon"];
    if (log.isString() && log.string().size() == 1)
        changed |=
            apply(ASSSettingModel::getLogUploadSwitch, ASSSettingModel::setLogUploadSwitch, log.string()[0]);
    if (changed) ASSSettingModel::saveSetting();
}

bool ASSSettingAccesser::verifyVersionUpdated(const ns::Value& response) {
    const ns::Value& version = response["appver"];
    // Without "appver" nothing counts as new, and while an app-list request is in progress no
    // version does either.
    if (version.isNil()) return false;
    return version != ASSApplistModel::getAppSchemeVersion() && !ASSApplistModel::isInRequest();
}
