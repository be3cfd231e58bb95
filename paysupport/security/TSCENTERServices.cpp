/*
 * Implements each service operation as one call. The optional request is boxed into a runtime
 * value, null when absent. call then builds a DTRpcMethod from the operation type and the name of
 * the expected result class, and runs it on the default client with the boxed value as its only
 * parameter. The decoded result comes back as a generic value.
 */
#include "paysupport/security/TSCENTERServices.h"

#include "paysupport/rpc/DTRpcClient.h"

namespace {

template <class Request>
ns::Value boxed(const std::optional<Request>& request) {
    // An absent request is sent as an explicit null parameter, not as an empty parameter list.
    if (!request) return ns::Value::null();
    return ns::Value(std::shared_ptr<ns::Object>(rt::Instance::make(*request)));
}

ns::Value call(const char* operationType, const char* resultClass, const ns::Value& parameter) {
    // The result class is looked up by name and also given as a type encoding; for example,
    // TSCENTERAppListCmdResult becomes @"TSCENTERAppListCmdResult". The last field is left null.
    const DTRpcMethod method{operationType, rt::Class::named(resultClass),
                             std::string("@\"") + resultClass + "\"", nullptr};
    return DTRpcClient::defaultClient().executeMethod(method, ns::Array{parameter});
}

}  // namespace

ns::Value TSCENTERDeviceDataReportService::reportStaticData(
    const std::optional<TSCENTERDeviceDataReportRequest>& request) {
    return call(TSCENTERReportOperationType, "TSCENTERDeviceDataReportResult", boxed(request));
}

ns::Value TSCENTERDeviceDataReportService::getAppList(
    const std::optional<TSCENTERDeviceDataReportRequest>& request) {
    // Takes the device report request but names TSCENTERAppListResult as the result class.
    return call(TSCENTERAppListOperationType, "TSCENTERAppListResult", boxed(request));
}

ns::Value TSCENTERAppListCmdService::getAppListCmd(const std::optional<TSCENTERAppListCmdRequest>& request) {
    return call(TSCENTERAppListCmdOperationType, "TSCENTERAppListCmdResult", boxed(request));
}

ns::Value TSCENTERAppListCmdService::reGetAppListCmd(
    const std::optional<TSCENTERAppListCmdRequest>& request) {
    return call(TSCENTERAppListCmdReGetOperationType, "TSCENTERAppListCmdResult", boxed(request));
}

ns::Value TSCENTERBugTrackMessageService::logCollect(const std::optional<std::string>& message) {
    // The message goes as a plain string, with a string named as the expected result.
    return call(TSCENTERErrorLogOperationType, "NSString", message ? ns::Value(*message) : ns::Value::null());
}
