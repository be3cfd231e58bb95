/*
 * Builds a transaction's track record once at start from the order string and from facts about the
 * app, SDK, device identity and device, then grows it by appending error entries. Each group's
 * values pass through safeString, so commas, brackets and "^" inside values cannot break the
 * single line that description joins them into. Coding stores the six groups and the error list
 * under fixed keys.
 */
#include "paysdk/track/MQPTrackModel.h"

#include <map>

#include "paysdk/support/UIDevice_APEX.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "paysupport/deviceid/RAVarida.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Date.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Locale.h"
#include "platform/text/DateFormatter.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace {

using MQPTrackUtil::safeString;

// These keys follow the order of the value arrays in encodeWithCoder and initWithCoder; the last
// one, errorTrack, is handled on its own because it may be nil.
const char* const kKeys[] = {"logTime", "orderInfo", "appInfo",   "sdkInfo",
                             "tidInfo", "devInfo",   "errorTrack"};

// An empty group prints as "(-)", so the line keeps every field.
std::string orEmptyGroup(const std::string& group) {
    return group.empty() ? "(-)" : group;
}

}  // namespace

std::shared_ptr<MQPTrackModel> MQPTrackModel::initWithOrderInfo(const std::string& order) {
    auto track = std::make_shared<MQPTrackModel>();
    track->logTime = date();
    track->orderInfo = fetchOrderInfo(order);
    track->appInfo = fetchAppInfo();
    track->sdkInfo = fetchSdkInfo();
    track->tidInfo = fetchTidInfo();
    track->devInfo = fetchDevInfo();
    return track;
}

void MQPTrackModel::addErrorTrack(const MQPErrorTrack& track) {
    errorTrack = appendTracks(errorTrack, track);
}

std::string MQPTrackModel::appendTracks(const std::optional<std::string>& tracks,
                                        const MQPErrorTrack& track) {
    // Entries are joined by "^", which safeString strips from values: after "ex,E1,bad,-", a kind
    // 2 error with code "500" and empty detail gives "ex,E1,bad,-^ne,500,-,-".
    if (!tracks || tracks->empty()) return track.description();
    return *tracks + "^" + track.description();
}

std::string MQPTrackModel::description() const {
    const std::string now = date();
    // The last group is the time of this call, not the opening time; with no errors the error
    // group reads "(-)".
    return "[(-," + (logTime.empty() ? "-" : logTime) + ")," + orEmptyGroup(orderInfo) + "," +
           orEmptyGroup(appInfo) + "," + orEmptyGroup(sdkInfo) + "," + orEmptyGroup(tidInfo) + "," +
           orEmptyGroup(devInfo) + ",(-),(-),(" + (errorTrack && !errorTrack->empty() ? *errorTrack : "-") +
           "),(-),(" + (now.empty() ? "-" : now) + ")]";
}

std::optional<ns::Data> MQPTrackModel::getTrackLogData() const {
    const std::string text = description();
    if (text.empty()) return std::nullopt;
    return ns::Data(text.begin(), text.end());
}

std::string MQPTrackModel::fetchOrderInfo(const std::string& order) {
    std::map<std::string, std::string> pairs;
    // For `trade_no="12"&partner=P1&x`, "x" is skipped for lacking "=", the quotes are removed,
    // and the result is "(12,-,-,P1,-,-,-)". Only the text after the first "=" and before any
    // second one is kept, and a later duplicate key wins.
    for (const std::string& piece : ns::str::componentsSeparatedBy(order, "&")) {
        const auto parts = ns::str::componentsSeparatedBy(piece, "=");
        if (parts.size() < 2) continue;
        std::string value = parts[1];
        std::erase(value, '"');
        if (!parts[0].empty() && !value.empty()) pairs[parts[0]] = value;
    }
    const auto value = [&](const char* key) {
        auto it = pairs.find(key);
        return it == pairs.end() ? std::string("-") : safeString(it->second);
    };
    return "(" + value("trade_no") + "," + value("out_trade_no") + "," + value("user_id") + "," +
           value("partner") + ",-," + value("biz_type") + ",-)";
}

std::string MQPTrackModel::fetchAppInfo() {
    const auto& bundle = ns::Bundle::main();
    const ns::Value version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
    // A CFBundleVersion that is missing or not a string prints as "-".
    return "(" + safeString(bundle->bundleIdentifier().value_or("")) + "," +
           safeString(version.isString() ? version.string() : "") + ",-,-,-)";
}

std::string MQPTrackModel::fetchSdkInfo() {
    const bool pad = dev::DeviceProfile::current().idiom == dev::UserInterfaceIdiom::Pad;
    return "(" + std::string(pad ? "ipad" : "iphone") + ",3," + safeString(UIDevice_APEX::currentVersion()) +
           ",-,com.zorare.mcpay,5.0.0,-,-,-)";
}

std::string MQPTrackModel::fetchTidInfo() {
    return "(" + safeString(UIDevice_APEX::tid().value_or("")) + "," + safeString(RAVarida::vozur()) +
           ",-,-,-)";
}

std::string MQPTrackModel::fetchDevInfo() {
    return "(" + safeString(ns::Locale::currentLocale().countryCode().value_or("")) + ",ios," +
           safeString(dev::DeviceProfile::current().systemVersion) + "," +
           safeString(UIDevice_APEX::getPlatform()) + ",false,-," + safeString(UIDevice_APEX::networkType()) +
           ",-,-,-)";
}

std::string MQPTrackModel::date() {
    // Fixed-width fields make these strings sort in time order; writeTrackIntoFile puts logTime
    // into the file name.
    return ns::DateFormatter("yyyy-MM-dd HH:mm:ss:SSS").stringFromDate(ns::Date::now());
}

void MQPTrackModel::encodeWithCoder(ns::Coder& coder) const {
    const std::string* values[] = {&logTime, &orderInfo, &appInfo, &sdkInfo, &tidInfo, &devInfo};
    for (std::size_t i = 0; i < 6; ++i) coder.encodeObject(ns::Value(*values[i]), kKeys[i]);
    // A nil errorTrack is not stored, so the decoded record keeps nil and shouldUpload stays
    // false.
    if (errorTrack) coder.encodeObject(ns::Value(*errorTrack), kKeys[6]);
}

std::shared_ptr<MQPTrackModel> MQPTrackModel::initWithCoder(ns::Coder& coder) {
    auto track = std::make_shared<MQPTrackModel>();
    std::string* values[] = {&track->logTime, &track->orderInfo, &track->appInfo,
                             &track->sdkInfo, &track->tidInfo,   &track->devInfo};
    for (std::size_t i = 0; i < 6; ++i) {
        const ns::Value value = coder.decodeObjectForKey(kKeys[i]);
        // A key that is missing or not a string leaves its field empty.
        if (value.isString()) *values[i] = value.string();
    }
    if (const ns::Value value = coder.decodeObjectForKey(kKeys[6]); value.isString())
        track->errorTrack = value.string();
    return track;
}
