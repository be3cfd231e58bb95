// NSObject(QVLoginAPI): the channel server's login and account calls. Each builds its parameters from
// its arguments and ShareVale, sends them on its path, reads the reply's status, updates ShareVale where
// the call says so, and answers on the main queue. The receiver of these operations plays no part, so
// they take none. Messages and codes are passed on as the server sent them (nil when missing); a
// transport failure answers with the call's own message and, where there is a code, "501".
#pragma once

#include <functional>
#include <string>

#include "channel/net/QVResponseModels.h"

namespace NSObject_QVLoginAPI {

using LoginSuccess = std::function<void(const LoginResult& result)>;
using CodeFailure = std::function<void(const ns::Value& message, const ns::Value& code)>;
using MessageFailure = std::function<void(const ns::Value& message)>;

// "Login/telregister": success stores the login token ("tk") and the box address ("url").
void doPhoneYzmLoginWithNumber(const std::string& number, const std::string& code, LoginSuccess success,
                               CodeFailure failed);
// "Login/auto_login" with the stored user name and login token; success stores the new token.
void doNoPwdLoginWithSuccess(LoginSuccess success, CodeFailure failed);
// "Sdkhome/yzm" (form): type "8" login, "5" password reset, "4" bind, "7" unbind. Success hands a
// response whose message is "验证码已发送".
void getSdkCodeWithNumber(const std::string& number, const std::string& name, const std::string& type,
                          std::function<void(const QVBaseResponse&)> success, MessageFailure failed);
// "login/dologin": success stores the box address.
void LonginWithUsername(const std::string& userName, const std::string& passWorld, LoginSuccess success,
                        CodeFailure failed);
// "login/register".
void registerNewWithUsername(const std::string& userName, const std::string& passWorld,
                             std::function<void(const RegisterResult&)> success, MessageFailure failed);
// "login/idcheck".
void postRealNameToServerWithRealName(const std::string& realName, const std::string& userNumber,
                                      std::function<void(const rzResult&)> success, MessageFailure failed);
// "Sdkmsg/getmsg".
void GetNoticeWithSuccess(std::function<void(const GetNotice&)> success, CodeFailure failed);
// "login/logout": nobody waits for it; any reply empties the stored user name.
void LonginOutSendToService();
// "User/setRole" with the dictionary's "roleId", "roleName", "roleLevel", "zoneId", "zoneName" and
// "ext"; a missing entry leaves its key out.
void SetRoleInfoWithInfoDic(const ns::Dictionary& infoDic, std::function<void()> success,
                            MessageFailure failed);
// "login/setTime": the closure runs only when the server answers -2 (play time used up), with its message.
void doUploadUserOlineTimeBlock(std::function<void(const ns::Value& message)> block);
// Keeps the account history "QV_accounts": user names only, oldest first, once each, the latest last.
void userLoginInfoWriteToLocal(const LoginResult& result);

}  // namespace NSObject_QVLoginAPI
