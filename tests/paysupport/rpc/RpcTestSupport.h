// The RPC client suites' fixture: the gateway stand-in with a configuration per operation type.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "paysupport/rpc/APHTTPCookieStorage.h"
#include "paysupport/rpc/DTRpcClient.h"
#include "paysupport/rpc/DTRpcException.h"
#include "testkit/rpc/RpcGateway.h"
#include "tests/paysupport/rpc/Models.h"

class RpcGatewayTest : public ::testing::Test {
protected:
    // The cookie jar is the process's: what a test stored is gone before the next one.
    void TearDown() override { APHTTPCookieStorage::sharedHTTPCookieStorage().deleteAllCookies(); }

    // Registers a configuration for the operation type (scope 0, as the security SDK does) and answers
    // the method for it.
    DTRpcMethod method(const std::string& operationType, bool gzip = false,
                       std::string returnType = "@\"RpcReportResult\"") {
        auto config = DTRpcConfig::config();
        config->operationType = operationType;
        config->gatewayURL = ns::URL::URLWithString(gateway.gatewayURL());
        config->requestGZip = gzip;
        config->networkActivityIndicatorVisible = false;
        DTRpcClient::defaultClient().setConfig(config, DTRpcConfigScopeGlobal);
        return DTRpcMethod{operationType, nullptr, std::move(returnType), nullptr};
    }

    // The synchronous call; the exception's code and reason, or -1 and "" when none was raised.
    std::pair<long, std::string> failureOf(const DTRpcMethod& m,
                                           const std::optional<ns::Array>& params = ns::Array{}) {
        try {
            DTRpcClient::defaultClient().executeMethod(m, params);
        } catch (const DTRpcException& e) {
            return {e.code, e.reason};
        }
        return {-1, ""};
    }

    testkit::RpcGateway gateway;
};
