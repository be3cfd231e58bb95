/*
 * Runs the risk-control RPCs through ASSBoundedCall. Each closure registers its operation's
 * gateway configuration on the default client just before the service call, so the configuration
 * in force matches the call about to run. The report path turns the raw answer into a shared
 * result. The two app-list paths differ only in operation type and in which service method they
 * call.
 */
#include "paysupport/security/ASSRPCUpdater.h"

#include "paysupport/security/ASSBoundedCall.h"
#include "paysupport/security/ASSRPCConfig.h"
#include "paysupport/security/TSCENTERServices.h"

namespace {

using Result = std::shared_ptr<TSCENTERDeviceDataReportResult>;

ns::Value appListCall(const char* operationType, const TSCENTERAppListCmdRequest& request, bool again,
                      double seconds) {
    // The nil value is what the caller gets when the bounded call fails or runs out of time.
    return ASSBoundedCall::run<ns::Value>(
        ns::Value(),
        [operationType, request, again] {
            ASSRPCConfig::registerForOperation(operationType, true, true);
            TSCENTERAppListCmdService service;
            return again ? service.reGetAppListCmd(request) : service.getAppListCmd(request);
        },
        seconds);
}

}  // namespace

Result ASSRPCUpdater::sendStaticRequest(const TSCENTERDeviceDataReportRequest& request) {
    return ASSBoundedCall::run<Result>(
        std::make_shared<TSCENTERDeviceDataReportResult>(),
        [request]() -> Result {
            ASSRPCConfig::registerForOperation(TSCENTERReportOperationType, false, true);
            ns::Value answer = TSCENTERDeviceDataReportService().reportStaticData(request);
            if (answer.isNil()) return nullptr;
            // An answer that is not a report-result instance still yields the empty result, not
            // nil; only a nil answer from the service gives nil.
            auto instance = rt::Instance::from(answer);
            auto result = instance ? instance->as<TSCENTERDeviceDataReportResult>() : nullptr;
            return result ? std::make_shared<TSCENTERDeviceDataReportResult>(*result)
                          : std::make_shared<TSCENTERDeviceDataReportResult>();
        },
        waitSeconds_);
}

ns::Value ASSRPCUpdater::sendFirstApplistCmdRequest(const TSCENTERAppListCmdRequest& request) {
    return appListCall(TSCENTERAppListCmdOperationType, request, false, waitSeconds_);
}

ns::Value ASSRPCUpdater::sendSecondApplistCmdRequest(const TSCENTERAppListCmdRequest& request) {
    return appListCall(TSCENTERAppListCmdReGetOperationType, request, true, waitSeconds_);
}
