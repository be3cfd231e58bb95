// QVUserMsgModel: a message of the platform to the signed-in account, as the message list sends it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

struct QVUserMsgModel : ns::Object {
    ns::Value msgId;     // "id"
    std::string status;  // read when its boolValue is YES
    std::string title;
    std::string content;
    std::string addtime;
    std::string url;  // the message's web page

    bool isRead() const { return ns::number::boolFromString(status); }
    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"msgId", "id"}}; }
};
RT_PROPERTIES(QVUserMsgModel, msgId, status, title, content, addtime, url)
RT_OPERATIONS(QVUserMsgModel, mm_replacedKeyFromPropertyName)
