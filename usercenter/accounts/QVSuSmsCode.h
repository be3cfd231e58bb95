// The SMS-code button of the phone forms: asks the server for a code and, once it is sent, counts
// 30 seconds down on the button before it can ask again.
#pragma once

#include <memory>
#include <string>

#include "widgets/countdown/QVCountDownButton.h"

namespace QVSuSmsCode {

// Sends the code request at once (the number is not checked here); the server's answer is shown on
// `form`. A refusal or a transport failure enables the button again, titled "获取验证码".
void request(const std::shared_ptr<QVCountDownButton>& button, const std::string& number,
             const std::string& name, const std::string& type, const std::shared_ptr<ui::View>& form);

}  // namespace QVSuSmsCode
