/*
 * Keeps the channel session in one shared ShareVale. Configuration read from the bundle's QV.plist
 * and Info dictionary is cached in fields and re-read only while a field is empty. Login data goes
 * through the user defaults, and secrets through the keychain wrapper, on every access. The
 * instance is created lazily under a lock and can be dropped with distroyInstance; the cached
 * fields go with it, but the stored login data stays.
 */
#include "channel/core/ShareVale.h"

#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVKeyChain.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Strings.h"

namespace {

ns::Lock& instanceMutex() {
    static ns::Lock mutex;
    return mutex;
}

// Called only inside sharedInstance and distroyInstance, and both of them hold instanceMutex.
std::shared_ptr<ShareVale>& instance() KX_REQUIRES(instanceMutex()) {
    static kx::NoDestructor<std::shared_ptr<ShareVale>> shared;
    return *shared;
}

// Nil and "" count alike, so a getter that cached an empty string goes back to its source on the
// next call.
bool isEmpty(const ShareVale::Text& value) {
    return !value || value->empty();
}

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

ShareVale::Text readText(const char* key) {
    ns::Value value = defaults().objectForKey(key);
    // A stored value of another type reads as nil rather than being converted.
    if (!value.isString()) return std::nullopt;
    return value.string();
}

void writeText(const char* key, const ShareVale::Text& value) {
    defaults().setObject(value ? ns::Value(*value) : ns::Value(), key);
    defaults().synchronize();
}

ShareVale::Text readSecret(const char* key) {
    ns::Value value = QVKeyChain::load(key);
    if (!value.isString()) return std::nullopt;
    return value.string();
}

void writeSecret(const char* key, const ShareVale::Text& value) {
    if (value) {
        // Nil deletes the keychain entry, so after setPassWord(std::nullopt) the getter reads nil.
        QVKeyChain::save(key, *value);
    } else {
        QVKeyChain::deleteKeyData(key);
    }
}

void writeInteger(const char* key, long value) {
    defaults().setInteger(value, key);
    defaults().synchronize();
}

}  // namespace

std::shared_ptr<ShareVale> ShareVale::sharedInstance() {
    ns::Locker lock(instanceMutex());
    // Creation is lazy and happens under the lock. After distroyInstance, the next call builds a
    // fresh instance, while callers still holding the old pointer keep using it.
    if (!instance()) instance() = std::make_shared<ShareVale>();
    return instance();
}

void ShareVale::distroyInstance() {
    ns::Locker lock(instanceMutex());
    instance().reset();
}

ns::Value ShareVale::getQVPlist() const {
    auto bundle = ns::Bundle::main();
    if (!bundle) return {};
    auto path = bundle->pathForResource("QV.plist", "");
    if (!path) return {};
    return ns::readPlistFile(*path);
}

ShareVale::Text ShareVale::plistText(const char* key) const {
    // The plist file is read and parsed on every call; the getters below cache the result, so this
    // happens only while their field is empty.
    ns::Value plist = getQVPlist();
    const ns::Value& value = plist[key];
    if (!value.isString()) return std::nullopt;
    return value.string();
}

ShareVale::Text ShareVale::appKey() {
    // A key missing from QV.plist leaves the field nil, so each later call reads the file again.
    if (isEmpty(appKey_)) appKey_ = plistText("TOLVEK_APPKEY");
    return appKey_;
}

ShareVale::Text ShareVale::gameID() {
    if (isEmpty(gameID_)) gameID_ = plistText("TOLVEK_GAMEID");
    return gameID_;
}

ShareVale::Text ShareVale::appID() {
    if (isEmpty(appID_)) appID_ = plistText("TOLVEK_APPID");
    return appID_;
}

ShareVale::Text ShareVale::chanelid() {
    if (!isEmpty(chanelid_)) return chanelid_;
    auto bundle = ns::Bundle::main();
    std::string fromFolder;
    if (bundle) {
        // The first source found wins: the first entry listed under QVAppInfo/Channel in the
        // bundle's resources, then the Info dictionary's "channel" string, then TOLVEK_AGENT from
        // QV.plist.
        std::string folder = bundle->resourcePath() + "/QVAppInfo/Channel";
        auto& files = ns::FileManager::defaultManager();
        if (files.fileExistsAtPath(folder)) {
            auto entries = files.subpathsOfDirectoryAtPath(folder);
            if (entries && !entries->empty()) fromFolder = entries->front();
        }
    }
    if (!fromFolder.empty()) {
        chanelid_ = fromFolder;
        return chanelid_;
    }
    if (bundle) {
        ns::Value channel = bundle->objectForInfoDictionaryKey("channel");
        if (channel.isString() && !channel.string().empty()) {
            chanelid_ = channel.string();
            return chanelid_;
        }
    }
    Text agent = plistText("TOLVEK_AGENT");
    // Spaces and newlines are stripped from the agent, so " 12 3\n" becomes "123". The result is
    // cached even when empty, and an empty one is tried again on the next call.
    if (agent)
        agent = ns::str::replacingOccurrences(ns::str::replacingOccurrences(*agent, " ", ""), "\n", "");
    chanelid_ = agent;
    return chanelid_;
}

ShareVale::Text ShareVale::phoneType() {
    if (isEmpty(phoneType_)) phoneType_ = "3";
    return phoneType_;
}

ShareVale::Text ShareVale::version() {
    if (isEmpty(version_)) version_ = dev::DeviceProfile::current().systemVersion;
    return version_;
}

ShareVale::Text ShareVale::idfaStr() {
    if (!isEmpty(idfaStr_)) return idfaStr_;
    dev::DeviceProfile profile = dev::DeviceProfile::current();
    // With advertising tracking off, a new UUID is made. It is cached only in this instance, so a
    // fresh instance after distroyInstance makes another.
    idfaStr_ = profile.advertisingTrackingEnabled ? profile.advertisingIdentifier()
                                                  : NSString_URLEncode::createUUID();
    return idfaStr_;
}

unsigned ShareVale::loginStyle() const {
    // The login style is read through the defaults each time, so it survives distroyInstance.
    return static_cast<unsigned>(defaults().objectForKey(ShareValeKeys::LoginStyle).intValue());
}

void ShareVale::setLoginStyle(unsigned value) {
    defaults().setObject(ns::Value(value), ShareValeKeys::LoginStyle);
    defaults().synchronize();
}

ShareVale::Text ShareVale::userName() const {
    // These accessors keep no cache: each read goes to the user defaults or, for the password, sid
    // and login token, to the keychain.
    return readText(ShareValeKeys::UserName);
}
void ShareVale::setUserName(const Text& value) {
    writeText(ShareValeKeys::UserName, value);
}
ShareVale::Text ShareVale::passWord() const {
    return readSecret(ShareValeKeys::PassWord);
}
void ShareVale::setPassWord(const Text& value) {
    writeSecret(ShareValeKeys::PassWord, value);
}
ShareVale::Text ShareVale::sid() const {
    return readSecret(ShareValeKeys::Sid);
}
void ShareVale::setSid(const Text& value) {
    writeSecret(ShareValeKeys::Sid, value);
}
ShareVale::Text ShareVale::isRz() const {
    return readText(ShareValeKeys::IsRz);
}
void ShareVale::setIsRz(const Text& value) {
    writeText(ShareValeKeys::IsRz, value);
}
ShareVale::Text ShareVale::subUserName() const {
    return readText(ShareValeKeys::SubUserName);
}
void ShareVale::setSubUserName(const Text& value) {
    writeText(ShareValeKeys::SubUserName, value);
}
ShareVale::Text ShareVale::loginToken() const {
    return readSecret(ShareValeKeys::LoginToken);
}
void ShareVale::setLoginToken(const Text& value) {
    writeSecret(ShareValeKeys::LoginToken, value);
}
ShareVale::Text ShareVale::noticeId() const {
    return readText(ShareValeKeys::NoticeId);
}
void ShareVale::setNoticeId(const Text& value) {
    writeText(ShareValeKeys::NoticeId, value);
}
ShareVale::Text ShareVale::ptbValue() const {
    return readText(ShareValeKeys::PtbValue);
}
void ShareVale::setPtbValue(const Text& value) {
    writeText(ShareValeKeys::PtbValue, value);
}

bool ShareVale::isNotAutoLogin() const {
    return defaults().boolForKey(ShareValeKeys::IsNotAutoLogin);
}

void ShareVale::setIsNotAutoLogin(bool value) {
    defaults().setBool(value, ShareValeKeys::IsNotAutoLogin);
    defaults().synchronize();
}

long ShareVale::suHomeCount() const {
    return defaults().integerForKey(ShareValeKeys::SuHomeCount);
}
void ShareVale::setSuHomeCount(long value) {
    // The counters use the defaults' integer storage and flush each write.
    writeInteger(ShareValeKeys::SuHomeCount, value);
}
long ShareVale::suGiftCount() const {
    return defaults().integerForKey(ShareValeKeys::SuGiftCount);
}
void ShareVale::setSuGiftCount(long value) {
    writeInteger(ShareValeKeys::SuGiftCount, value);
}
long ShareVale::suCouponCount() const {
    return defaults().integerForKey(ShareValeKeys::SuCouponCount);
}
void ShareVale::setSuCouponCount(long value) {
    writeInteger(ShareValeKeys::SuCouponCount, value);
}
