/*
 * Keeps the app-scheme version, the app-scheme list and a request-in-progress flag in one
 * process-wide state behind a single lock, and moves the first two to and from a sealed keychain
 * record under one account name. Each getter and setter takes the lock for one read or write.
 * initializeSettings fills the state from the record, saveSetting writes it back, and clearSetting
 * resets memory only, leaving the stored record as it is.
 */
#include "paysupport/security/ASSApplistModel.h"

#include "paysupport/security/ASSSealedRecord.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace {

constexpr const char* kAccount = "com.zorare.asssecuresdk.list";

struct State {
    ns::Lock mutex;
    ns::Value version KX_GUARDED_BY(mutex){""};
    ns::Value list KX_GUARDED_BY(mutex){""};
    bool inRequest KX_GUARDED_BY(mutex) = false;
};
State& state() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<State> s;
    return *s;
}

}  // namespace

ns::Value ASSApplistModel::getAppSchemeVersion() {
    ns::Locker lock(state().mutex);
    return state().version;
}

void ASSApplistModel::setAppSchemeVersion(ns::Value version) {
    ns::Locker lock(state().mutex);
    state().version = std::move(version);
}

ns::Value ASSApplistModel::getAppSchemeList() {
    ns::Locker lock(state().mutex);
    return state().list;
}

void ASSApplistModel::setAppSchemeList(ns::Value list) {
    ns::Locker lock(state().mutex);
    state().list = std::move(list);
}

bool ASSApplistModel::isInRequest() {
    ns::Locker lock(state().mutex);
    return state().inRequest;
}

void ASSApplistModel::setInRequest(bool inRequest) {
    ns::Locker lock(state().mutex);
    state().inRequest = inRequest;
}

void ASSApplistModel::initializeSettings() {
    // The record is read before the lock is taken. A record that is not a dictionary changes
    // nothing, and a key missing from it keeps the current value.
    const ns::Value stored = ASSSealedRecord::load(kAccount);
    if (!stored.isDictionary()) return;
    ns::Locker lock(state().mutex);
    if (const ns::Value* v = stored.dictionary().find("appschemeversion")) state().version = *v;
    if (const ns::Value* v = stored.dictionary().find("appschemelist")) state().list = *v;
}

void ASSApplistModel::saveSetting() {
    ns::Dictionary object{{"appschemeversion", getAppSchemeVersion()}, {"appschemelist", getAppSchemeList()}};
    ASSSealedRecord::save(kAccount, ns::Value(std::move(object)));
}

void ASSApplistModel::clearSetting() {
    ns::Locker lock(state().mutex);
    state().version = "";
    state().list = "";
    state().inRequest = false;
}
