/*
 * Builds the device-data report and app-list command requests from a storage model and a task
 * dictionary, sends the report through ASSRPCUpdater, and turns its result into a plain
 * dictionary. It also stores an app-list command result in ASSApplistModel. The report's wait time
 * is process-wide and atomic, so setReportWaitSeconds affects only reports started after it.
 */
#include "paysupport/security/ASSNetworkCoordinator.h"

#include <atomic>

#include "paysupport/security/ASSApplistModel.h"
#include "paysupport/security/ASSBoundedCall.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSRPCUpdater.h"

namespace {

std::atomic<double> gReportWait{ASSBoundedCall::kRpcWaitSeconds};

std::string argument(const ns::Value& arguments, const char* key) {
    return ASSCommonUtils::getValueFromDictionary(arguments, key, "").string();
}

}  // namespace

void ASSNetworkCoordinator::setReportWaitSeconds(double seconds) {
    gReportWait = seconds;
}

ns::Dictionary ASSNetworkCoordinator::updateStaticInfo(const ASSStaticInfoCollector& collector,
                                                       const ns::Value& arguments,
                                                       const ASSStorageModel& model) {
    return parseRPCResult(
        ASSRPCUpdater(gReportWait).sendStaticRequest(generateStaticRequest(collector, arguments, model)));
}

TSCENTERDeviceDataReportRequest ASSNetworkCoordinator::generateStaticRequest(
    const ASSStaticInfoCollector& collector, const ns::Value& arguments, const ASSStorageModel& model) {
    TSCENTERDeviceDataReportRequest request;
    request.os = "ios";
    // Missing model strings become "", so these report fields are always set.
    request.apdid = ASSCommonUtils::getValueFromProperty(model.apdid);
    request.token = ASSCommonUtils::getValueFromProperty(model.localToken);
    request.umidToken = argument(arguments, "umidtoken");
    request.version = "3";
    request.lastTime = ASSCommonUtils::getValueFromProperty(model.timeStamp);
    request.dataMap = collector.collectAllStaticData();
    return request;
}

ns::Dictionary ASSNetworkCoordinator::parseRPCResult(
    const std::shared_ptr<TSCENTERDeviceDataReportResult>& result) {
    // A missing result and a result without success give the same {success: 0}, with no other
    // keys.
    if (!result || !result->success) return {{"success", 0}};
    ns::Dictionary parsed{{"success", 1}};
    const std::pair<const char*, const std::optional<std::string>*> members[] = {
        {"apdid", &result->apdid},       {"token", &result->token},          {"time", &result->currentTime},
        {"vkeyon", &result->vkeySwitch}, {"logon", &result->bugTrackSwitch}, {"appver", &result->appListVer},
    };
    // Only members the server filled are copied. An absent member leaves its key out rather than
    // setting it empty.
    for (const auto& [key, value] : members)
        if (*value) parsed.set(key, **value);
    return parsed;
}

TSCENTERAppListCmdRequest ASSNetworkCoordinator::generateFirstApplistCmdRequest(
    const ns::Value& arguments, const ASSStorageModel& model) {
    // The first request differs from the second only in its empty applist field.
    return generateSecondApplistCmdRequest(arguments, model, "");
}

TSCENTERAppListCmdRequest ASSNetworkCoordinator::generateSecondApplistCmdRequest(
    const ns::Value& arguments, const ASSStorageModel& model, const std::string& scanResult) {
    TSCENTERAppListCmdRequest request;
    request.os = "ios";
    request.apdid = model.apdid;
    request.userId = argument(arguments, "userid");
    request.applist = scanResult;
    request.token = model.localToken;
    return request;
}

void ASSNetworkCoordinator::saveApplistCmd(const ns::Value& result) {
    auto instance = rt::Instance::from(result);
    // A result that is not an instance stores nil for both the list and the version.
    ASSApplistModel::setAppSchemeList(instance ? instance->valueForKey("appListData") : ns::Value());
    ASSApplistModel::setAppSchemeVersion(instance ? instance->valueForKey("appListVer") : ns::Value());
    ASSApplistModel::saveSetting();
    // The flag is cleared only after the record is written, so code that sees it false finds the
    // new list already saved.
    ASSApplistModel::setInRequest(false);
}
