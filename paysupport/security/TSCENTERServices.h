// The risk-control service's operations, each one synchronous RPC call on the default client (which
// raises DTRpcException on failure).
#pragma once

#include <optional>
#include <string>

#include "paysupport/security/TSCENTERModels.h"

inline constexpr const char* TSCENTERReportOperationType = "zorare.security.vkeyDFP.staticData.report";
inline constexpr const char* TSCENTERAppListOperationType = "zorare.security.vkeyDFP.appList.get";
inline constexpr const char* TSCENTERAppListCmdOperationType = "zorare.security.vkeyDFP.appListCmd.get";
inline constexpr const char* TSCENTERAppListCmdReGetOperationType =
    "zorare.security.vkeyDFP.appListCmd.reGet";
inline constexpr const char* TSCENTERErrorLogOperationType = "zorare.security.errorLog.collect";

class TSCENTERDeviceDataReportService {
public:
    // The decoded result, or nil when the client answered nothing.
    ns::Value reportStaticData(const std::optional<TSCENTERDeviceDataReportRequest>& request);
    ns::Value getAppList(const std::optional<TSCENTERDeviceDataReportRequest>& request);
};

class TSCENTERAppListCmdService {
public:
    ns::Value getAppListCmd(const std::optional<TSCENTERAppListCmdRequest>& request);
    ns::Value reGetAppListCmd(const std::optional<TSCENTERAppListCmdRequest>& request);
};

class TSCENTERBugTrackMessageService {
public:
    // The server's reply text.
    ns::Value logCollect(const std::optional<std::string>& message);
};
