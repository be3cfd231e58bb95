// ASSApplistModel: the app-scheme list the server last sent, its version and whether a list request
// is under way; the first two kept sealed in the keychain.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

class ASSApplistModel {
public:
    static ns::Value getAppSchemeVersion();
    static void setAppSchemeVersion(ns::Value version);
    static ns::Value getAppSchemeList();
    static void setAppSchemeList(ns::Value list);
    static bool isInRequest();
    static void setInRequest(bool inRequest);

    static void initializeSettings();
    static void saveSetting();
    static void clearSetting();

    ASSApplistModel() = delete;
};
