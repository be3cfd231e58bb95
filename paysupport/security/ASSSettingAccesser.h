// ASSSettingAccesser: applies a report answer's switch texts and tells whether its app-list version
// is new.
#pragma once

#include "platform/foundation/Value.h"

class ASSSettingAccesser {
public:
    // "vkeyon" (3 or more characters: token mode, data mode, gid) and "logon" (exactly 1); '1' is on.
    static void updateSettingModel(const ns::Value& response);
    static bool verifyVersionUpdated(const ns::Value& response);

    ASSSettingAccesser() = delete;
};
