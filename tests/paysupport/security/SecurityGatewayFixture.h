// The security suites' fixture: the RPC gateway stand-in taught the security SDK's operations, on the
// production gateway host of the bundle's settings.
#pragma once

#include <gtest/gtest.h>

#include "testkit/rpc/RpcGateway.h"
#include "testkit/security/SecurityGateway.h"

class SecurityGatewayTest : public ::testing::Test {
protected:
    testkit::RpcGateway rpc;
    testkit::SecurityGateway security{rpc};
};
