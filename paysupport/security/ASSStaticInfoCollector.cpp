/*
 * Gathers environment, device, app and caller facts into coded string maps, merges them into one
 * report dictionary, and hashes that dictionary so a caller can tell whether the device changed. A
 * caller runs generateStaticInfo first, may add IC4, takes the hash, and only then adds the
 * dynamic facts and user ID, which the hash therefore leaves out. A jailbreak finding is not shown
 * again while its message matches the last one stored.
 */
#include "paysupport/security/ASSStaticInfoCollector.h"

#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSDemoHelper.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "platform/runloop/Clock.h"
#include "platform/text/Format.h"

namespace {

using Facts = RazUzoRDeviceInfoMXXTIY;

std::string argumentText(const ns::Value& arguments, const char* key) {
    return ASSCommonUtils::getValueFromDictionary(arguments, key, "").string();
}

}  // namespace

void ASSStaticInfoCollector::generateStaticInfo(const ns::Value& arguments) {
    // Clearing every map first lets one collector be reused; values added by updateIC4,
    // updateUserID or updateDynamicInfo are dropped too, so those calls must come after.
    environmentInfo_.clear();
    deviceInfo_.clear();
    appInfo_.clear();
    customInfo_.clear();
    dynamicInfo_.clear();
    generateEnvironmentInfo();
    generateDeviceInfo(arguments);
    generateApplicationInfo();
    generateCustomInfo(arguments);
}

void ASSStaticInfoCollector::generateEnvironmentInfo() {
    environmentInfo_.set("IE1", "ios");
    environmentInfo_.set("IE2", checkJB());
    environmentInfo_.set("IE3", Facts::isSimulator() ? "1" : "0");
    environmentInfo_.set("IE4", Facts::machineModel());
    environmentInfo_.set("IE5", Facts::osVersion());
    environmentInfo_.set("IE6", Facts::kernelHostName());
    environmentInfo_.set("IE7", Facts::hardwareMachine());
    environmentInfo_.set("IE8", Facts::carrierName());
    environmentInfo_.set("IE10", "deviceinfo-iossdk-v1001");
}

void ASSStaticInfoCollector::generateDeviceInfo(const ns::Value& arguments) {
    // Several keys are fixed empty strings; they are still present and so still enter the hash.
    deviceInfo_.set("ID1", "");
    deviceInfo_.set("ID2", "");
    deviceInfo_.set("ID3", Facts::advertisingId());
    deviceInfo_.set("ID4", argumentText(arguments, "vozur"));
    deviceInfo_.set("ID5", generateHashForSensors());
    deviceInfo_.set("ID7", Facts::screenSizeText());
    deviceInfo_.set("ID8", Facts::screenWidthText());
    deviceInfo_.set("ID9", Facts::screenHeightText());
    deviceInfo_.set("ID10", ns::format("%ld", static_cast<long>(Facts::cpuCount())));
    deviceInfo_.set("ID11", ns::format("%ld", static_cast<long>(Facts::cpuFrequency())));
    deviceInfo_.set("ID12", ns::format("%llu", static_cast<unsigned long long>(Facts::physicalMemorySize())));
    deviceInfo_.set("ID13", ns::format("%@", Facts::diskTotalSize()));
    deviceInfo_.set("ID15", "");
    deviceInfo_.set("ID16", "");
    deviceInfo_.set("ID17", Facts::vendorId());
    deviceInfo_.set("ID18", Facts::timeZoneText());
    deviceInfo_.set("ID19", Facts::preferredLanguage());
}

void ASSStaticInfoCollector::generateApplicationInfo() {
    appInfo_.set("IA1", Facts::appBundleId());
    appInfo_.set("IA2", Facts::appBuildVersion());
    appInfo_.set("IA3", "ZEZezIrivazezOVI");
    appInfo_.set("IA4", "1.3.4.20180409");
}

void ASSStaticInfoCollector::generateCustomInfo(const ns::Value& arguments) {
    customInfo_.set("IC1", argumentText(arguments, "tid"));
    customInfo_.set("IC2", argumentText(arguments, "vozur"));
    customInfo_.set("IC3", "");
}

void ASSStaticInfoCollector::updateIC4(const std::string& randomId) {
    customInfo_.set("IC4", randomId);
}

void ASSStaticInfoCollector::updateUserID(const std::string& userId) {
    // IC5 goes into deviceInfo_, not customInfo_; both end up in the same merged dictionary.
    deviceInfo_.set("IC5", userId);
}

void ASSStaticInfoCollector::updateDynamicInfo() {
    // IE13 is the current clock as text; these keys join environmentInfo_, the same map as the
    // static IE facts.
    environmentInfo_.set("IL3", currentBSSID());
    environmentInfo_.set("IE11", Facts::bootTimeText());
    environmentInfo_.set("IE12", Facts::uptimeText());
    environmentInfo_.set("IE13", ns::format("%f", ns::Clock::now()));
}

ns::Dictionary ASSStaticInfoCollector::collectAllStaticData() const {
    ns::Dictionary all;
    // The maps are merged in this order, so a key present in two of them keeps the later map's
    // value.
    for (const auto* part : {&environmentInfo_, &deviceInfo_, &appInfo_, &customInfo_, &dynamicInfo_})
        for (const auto& [key, value] : *part) all.set(key, value);
    return all;
}

std::string ASSStaticInfoCollector::getCurrentStaticInfoHash() const {
    // Turning the dictionary into a sorted string before SHA-1 makes the hash independent of
    // insertion order.
    return *ASSCommonUtils::sha1FromString(
        ASSCommonUtils::stringFromSortedDictionary(ns::Value(collectAllStaticData())));
}

std::string ASSStaticInfoCollector::generateHashForSensors() const {
    return *ASSCommonUtils::sha1FromString(Facts::sensorList());
}

std::string ASSStaticInfoCollector::checkJB() {
    const int level = Facts::jailbreakLevel();
    // Only levels 1 through 7 are reported, but IE2 always gets the level text. Example: level 3
    // gives a message starting "JEr3," followed by model and OS version, and IE2 "3".
    if (level >= 1 && level <= 7)
        reportJBError(ns::format("%@%d,%@,%@", "JEr", level, Facts::machineModel(), Facts::osVersion()));
    return ns::format("%d", level);
}

void ASSStaticInfoCollector::reportJBError(const std::string& message) {
    const auto fingerprint = ASSCommonUtils::md5FromString(message);
    // Only the last reported fingerprint is kept, so the same message is not shown twice in a row,
    // while a different one is shown and replaces it.
    if (fingerprint == ASSStorageAccesser::loadJBErrorHistory()) return;
    ASSDemoHelper::presentErrorOnDemo(message);
    ASSStorageAccesser::saveJBErrorHistory(fingerprint);
}

std::string ASSStaticInfoCollector::currentBSSID() const {
    const ns::Value bssid = Facts::currentWiFiInfo()["BSSID"];
    // With no Wi-Fi info or a non-string BSSID, IL3 gets an empty string.
    return bssid.isString() ? bssid.string() : "";
}
