// QMDevice: the device facts the aggregator sends to its servers, gathered once, and the
// aggregator's persistent device identifier, kept in the keychain.
#pragma once

#include <string>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Value.h"

// The keychain item of the device identifier, and the key under which items hold their value.
inline constexpr const char* kQMDeviceIDIdentifier = "com.corvexnet.deviceid";
inline constexpr const char* kQMDeviceDataKey = "com.corvexnet.data";

class QMDevice {
public:
    static QMDevice& sharedInstance();

    // Keychain items (generic passwords, service and account equal to the identifier) holding a
    // keyed archive of {"com.corvexnet.data": object}.
    void saveMessageWithData(const ns::Value& object, const std::string& identifier);
    ns::Value getDataWithIdentifier(const std::string& identifier);
    // Leaves an item without data in place of the old one, so that later reads answer nil.
    void removeDataWithIdentifier(const std::string& identifier);
    // Ignored when empty; else kept as device_pushToken and in the preferences.
    void savePushToken(const std::string& token);

    // The facts, each gathered by its own operation.
    std::string updateDeviceID();
    std::string updateIDFA();
    std::string updateDeviceName();
    int updateDeviceIsMobile();
    std::string updateDeviceWifiMac();
    std::string localNetworkType();
    double updateDeviceScreenHeight();
    double updateDeviceScreenWidth();
    std::string updateDevicePushToken();
    std::string updateOsName();
    std::string updateOsVersion();
    int updateOsJailbroken();
    std::string updateOsLanguage();
    std::string updateOsCountryCode();
    std::string mobileNetProvider();
    std::string getWifiName();
    std::string getDeviceIPAddress();
    float getTotalDiskSize();
    float getAvailableDiskSize();
    float getBatteryQuantity();

    float capacityAll = 0;   // GiB
    float capacityLast = 0;  // GiB available to the app
    float powerLast = 0;     // percent
    int platform = 0;
    std::string deviceID;
    std::string deviceName;
    int deviceIsMobile = 0;
    std::string deviceImei;
    std::string deviceImsi;
    std::string deviceWifiMac;
    std::string bluetoothMac;
    std::string netType;
    double screen_Height = 0;  // pixels
    double screen_Width = 0;
    double deviceDpi = 0;
    std::string device_pushToken;
    double deviceLongitude = 0;
    double deviceLatitude = 0;
    std::string deviceCustomeName;
    std::string mobileProviderCode;
    std::string wifiName;
    std::string wifiIP;
    std::string osName;
    std::string os_version;
    int osJailbroken = 0;
    std::string osLanguage;
    std::string osCountryCode;
    std::string osDefaultbrowser;
    int osJavasupport = 0;
    std::string osFlashversion;
    std::string idfa;

    QMDevice(const QMDevice&) = delete;
    QMDevice& operator=(const QMDevice&) = delete;

private:
    friend class kx::NoDestructor<QMDevice>;  // the process-wide instance
    QMDevice();
    void setData();
};
