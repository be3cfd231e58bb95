// QVSmsCode: the "send the code" buttons of the sign-in and reset forms: asks the server for an SMS
// code and, once it is sent, counts the button down for 30 seconds before offering it again.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class QVCountDownButton;

namespace QVSmsCode {

inline constexpr int kSeconds = 30;

// Sends the code of the purpose type ("8" login, "5" reset, ...) for the phone as typed; the
// server's words are toasted on `owner`. Nothing happens once the owner or the button is gone.
void send(QVCountDownButton& button, const std::string& phone, const std::string& type,
          const std::shared_ptr<ui::View>& owner);

}  // namespace QVSmsCode
