// ASSNetworkCoordinator: turns a token task's facts and carried model into the device-data report
// and its answer into the result dictionary the task judges.
#pragma once

#include <memory>
#include <string>

#include "paysupport/security/ASSStaticInfoCollector.h"
#include "paysupport/security/ASSStorageModel.h"
#include "paysupport/security/TSCENTERModels.h"

class ASSNetworkCoordinator {
public:
    static ns::Dictionary updateStaticInfo(const ASSStaticInfoCollector& collector,
                                           const ns::Value& arguments, const ASSStorageModel& model);
    static TSCENTERDeviceDataReportRequest generateStaticRequest(const ASSStaticInfoCollector& collector,
                                                                 const ns::Value& arguments,
                                                                 const ASSStorageModel& model);
    // {"success": 0} alone for no result or success false; else "success" 1 and the members present.
    static ns::Dictionary parseRPCResult(const std::shared_ptr<TSCENTERDeviceDataReportResult>& result);
    static TSCENTERAppListCmdRequest generateFirstApplistCmdRequest(const ns::Value& arguments,
                                                                    const ASSStorageModel& model);
    static TSCENTERAppListCmdRequest generateSecondApplistCmdRequest(const ns::Value& arguments,
                                                                     const ASSStorageModel& model,
                                                                     const std::string& scanResult);
    // Keeps the received list and its version, then ends the request.
    static void saveApplistCmd(const ns::Value& result);

    // How long a report waits for its answer (tests shorten it).
    static void setReportWaitSeconds(double seconds);

    ASSNetworkCoordinator() = delete;
};
