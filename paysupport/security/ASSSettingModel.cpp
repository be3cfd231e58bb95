/*
 * Holds the four server switches in process memory. It loads and saves them as one sealed record
 * keyed by each switch's member name, and resets them to their initial values on demand.
 */
#include "paysupport/security/ASSSettingModel.h"

#include <atomic>

#include "paysupport/security/ASSSealedRecord.h"

namespace {

constexpr const char* kSettingAccount = "com.zorare.asssecuresdk.config";

// member is the record key, initial is the value clearSetting restores, and on is the current
// value.
struct Switch {
    const char* member;
    bool initial;
    std::atomic<bool> on;
};

// Atomic so that a reader on another thread never sees a torn value; the token queue writes them.
Switch gSwitches[] = {
    {"vkeytokenon", true, true},
    {"vkeydataon", false, false},
    {"loguploadon", true, true},
    {"gidon", false, false},
};
// These references depend on the order of gSwitches; reordering the table changes which switch
// each accessor reads.
Switch& tokenMode = gSwitches[0];
Switch& dataMode = gSwitches[1];
Switch& logUpload = gSwitches[2];
Switch& gid = gSwitches[3];

}  // namespace

bool ASSSettingModel::getVkeySwitchInTokenMode() {
    return tokenMode.on;
}
void ASSSettingModel::setVkeySwitchInTokenMode(bool on) {
    tokenMode.on = on;
}
bool ASSSettingModel::getVkeySwitchInDataMode() {
    return dataMode.on;
}
void ASSSettingModel::setVkeySwitchInDataMode(bool on) {
    dataMode.on = on;
}
bool ASSSettingModel::getLogUploadSwitch() {
    return logUpload.on;
}
void ASSSettingModel::setLogUploadSwitch(bool on) {
    logUpload.on = on;
}
bool ASSSettingModel::getGidSwitch() {
    return gid.on;
}
void ASSSettingModel::setGidSwitch(bool on) {
    gid.on = on;
}

void ASSSettingModel::initializeSettings() {
    const ns::Value stored = ASSSealedRecord::load(kSettingAccount);
    // A member absent from the record keeps its current value.
    if (!stored.isDictionary()) return;
    for (auto& s : gSwitches) {
        const ns::Value* value = stored.dictionary().find(s.member);
        if (!value) continue;
        // On exactly when the member equals the number 1 (a JSON true does).
        s.on = value->isNumber() && value->doubleValue() == 1.0;
    }
}

void ASSSettingModel::saveSetting() {
    ns::Dictionary object;
    // Every switch is written as 1 or 0, the form initializeSettings reads back as on or off.
    for (const auto& s : gSwitches) object.set(s.member, s.on ? 1 : 0);
    ASSSealedRecord::save(kSettingAccount, ns::Value(std::move(object)));
}

void ASSSettingModel::clearSetting() {
    for (auto& s : gSwitches) s.on = s.initial;
}
