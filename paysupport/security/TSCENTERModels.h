// The risk-control service's request and result models, encoded and decoded by the RPC codec through
// their declared properties.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

struct TSCENTERDeviceDataReportRequest {
    std::optional<std::string> os;
    std::optional<std::string> apdid;
    std::optional<std::string> pubApdid;
    std::optional<std::string> priApdid;
    std::optional<std::string> token;
    std::optional<std::string> umidToken;
    std::optional<std::string> version;
    std::optional<std::string> lastTime;
    ns::Dictionary dataMap;  // fact key to text

    // Names the element class of dataMap's values, matching its fact-key-to-text rule, and is
    // registered as an operation below.
    static std::string dataMapElementClass() { return "NSString"; }
};
// The codec sees only the properties listed here, so a field added above must also be added to
// this list.
RT_PROPERTIES(TSCENTERDeviceDataReportRequest, os, apdid, pubApdid, priApdid, token, umidToken, version,
              lastTime, dataMap)
RT_OPERATIONS(TSCENTERDeviceDataReportRequest, dataMapElementClass)

struct TSCENTERBaseResult {
    // A default-built result reads as a failure until success is set.
    bool success = false;
    std::optional<std::string> resultCode;
};
RT_PROPERTIES(TSCENTERBaseResult, success, resultCode)

struct TSCENTERDeviceDataReportResult : TSCENTERBaseResult {
    std::optional<std::string> apdid;
    std::optional<std::string> token;
    std::optional<std::string> currentTime;
    std::optional<std::string> version;
    std::optional<std::string> vkeySwitch;
    std::optional<std::string> bugTrackSwitch;
    std::optional<std::string> appListVer;
};
// Lists only the derived fields and names the base, whose success and resultCode come from the
// base's own registration.
RT_PROPERTIES_DERIVED(TSCENTERDeviceDataReportResult, TSCENTERBaseResult, apdid, token, currentTime, version,
                      vkeySwitch, bugTrackSwitch, appListVer)

struct TSCENTERAppListCmdRequest {
    std::optional<std::string> os;
    std::optional<std::string> userId;
    std::optional<std::string> apdid;
    std::optional<std::string> token;
    std::optional<std::string> applist;
};
// Each field of the command request must be listed here to be encoded.
RT_PROPERTIES(TSCENTERAppListCmdRequest, os, userId, apdid, token, applist)
