// ShareVale: the channel SDK's session object: the application, game and channel identity from the
// bundle, the device identifier and the player's login state. Login state outlives the process in
// the preferences, except the password, session id and login token, which are kept in the keychain.
// Used on the main thread; only the creation of the shared object is locked.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ShareVale {
public:
    using Text = std::optional<std::string>;  // nil when absent

    static std::shared_ptr<ShareVale> sharedInstance();
    // Drops the shared object so that the next sharedInstance makes a new one.
    static void distroyInstance();

    // Identity from the bundle, kept once read; while the kept value is empty every read tries the
    // source again. Each setter replaces the kept value.
    Text appKey();  // "QV.plist" "TOLVEK_APPKEY"
    void setAppKey(Text value) { appKey_ = std::move(value); }
    Text gameID();  // "QV.plist" "TOLVEK_GAMEID"
    void setGameID(Text value) { gameID_ = std::move(value); }
    Text appID();  // "QV.plist" "TOLVEK_APPID"
    void setAppID(Text value) { appID_ = std::move(value); }
    // The first entry of the bundle folder "QVAppInfo/Channel", else the Info dictionary's "channel",
    // else "QV.plist" "TOLVEK_AGENT" without blanks and line breaks.
    Text chanelid();
    void setChanelid(Text value) { chanelid_ = std::move(value); }
    Text phoneType();  // "3"
    void setPhoneType(Text value) { phoneType_ = std::move(value); }
    Text version();  // the system version
    void setVersion(Text value) { version_ = std::move(value); }
    // The advertising identifier while tracking is allowed, else the keychain device UUID.
    Text idfaStr();
    void setIdfaStr(Text value) { idfaStr_ = std::move(value); }

    // Persisted: every setter writes through at once (nil removes), every getter reads again.
    unsigned loginStyle() const;  // 1 logged in, 2 logged out, 0 never
    void setLoginStyle(unsigned value);
    Text userName() const;
    void setUserName(const Text& value);
    Text passWord() const;  // keychain
    void setPassWord(const Text& value);
    Text sid() const;  // keychain
    void setSid(const Text& value);
    Text isRz() const;
    void setIsRz(const Text& value);
    Text subUserName() const;
    void setSubUserName(const Text& value);
    Text loginToken() const;  // keychain
    void setLoginToken(const Text& value);
    Text noticeId() const;
    void setNoticeId(const Text& value);
    Text ptbValue() const;
    void setPtbValue(const Text& value);
    bool isNotAutoLogin() const;
    void setIsNotAutoLogin(bool value);
    long suHomeCount() const;
    void setSuHomeCount(long value);
    long suGiftCount() const;
    void setSuGiftCount(long value);
    long suCouponCount() const;
    void setSuCouponCount(long value);

    // Held in memory only.
    Text userID;
    Text productName;
    Text productDesc;
    bool isHideSuspend = false;  // the player switched the floating button off
    Text iosWapBoxUrl;           // the box web address of the last login reply
    ns::Value xiaohao_id;        // the chosen sub-account's id
    Text xiaohao_nickName;

    // The main bundle's "QV.plist", read on every call; nil when missing.
    ns::Value getQVPlist() const;

    ShareVale() = default;

private:
    Text plistText(const char* key) const;

    Text appKey_, gameID_, appID_, chanelid_, phoneType_, version_, idfaStr_;
};

// Preference keys of the persisted session values, and the keychain keys of the secret ones.
namespace ShareValeKeys {
inline constexpr const char* LoginStyle = "QV_LoginStyle";
inline constexpr const char* UserName = "QV_username";
inline constexpr const char* PassWord = "QV_pwd";
inline constexpr const char* Sid = "QV_sid";
inline constexpr const char* IsRz = "QV_isRz";
inline constexpr const char* SubUserName = "QV_subUserName";
inline constexpr const char* LoginToken = "QV_loginToken";
inline constexpr const char* NoticeId = "QV_noticeId";
inline constexpr const char* PtbValue = "QV_ptbValue";
inline constexpr const char* IsNotAutoLogin = "QV_isNotAutoLogin";
inline constexpr const char* SuHomeCount = "QV_suHomeCount";
inline constexpr const char* SuGiftCount = "QV_suGiftCount";
inline constexpr const char* SuCouponCount = "QV_suCouponCount";
inline constexpr const char* Accounts = "QV_accounts";
}  // namespace ShareValeKeys
