// ASSRPCUpdater: runs one risk-control RPC off the calling thread and waits at most 30 s for it.
#pragma once

#include <memory>
#include <optional>

#include "paysupport/security/TSCENTERModels.h"

class ASSRPCUpdater {
public:
    explicit ASSRPCUpdater(double waitSeconds = 30.0) : waitSeconds_(waitSeconds) {}

    // The decoded answer; the empty result (success false) when the call failed or ran out of time;
    // nil when the client answered nothing.
    std::shared_ptr<TSCENTERDeviceDataReportResult> sendStaticRequest(
        const TSCENTERDeviceDataReportRequest& request);
    // The app-list command result, or nil. Nothing in this system starts these requests.
    ns::Value sendFirstApplistCmdRequest(const TSCENTERAppListCmdRequest& request);
    ns::Value sendSecondApplistCmdRequest(const TSCENTERAppListCmdRequest& request);

private:
    double waitSeconds_;
};
