// ASSSettingModel: the four process-wide switches that the server turns on and off, kept sealed in
// the keychain.
#pragma once

class ASSSettingModel {
public:
    static bool getVkeySwitchInTokenMode();
    static void setVkeySwitchInTokenMode(bool on);
    static bool getVkeySwitchInDataMode();
    static void setVkeySwitchInDataMode(bool on);
    static bool getLogUploadSwitch();
    static void setLogUploadSwitch(bool on);
    static bool getGidSwitch();
    static void setGidSwitch(bool on);

    // Takes the stored values; an unreadable record leaves the current ones.
    static void initializeSettings();
    static void saveSetting();
    // Back to the initial values in memory only.
    static void clearSetting();

    ASSSettingModel() = delete;
};
