// Every test of a suite that includes this starts and ends without the channel's process-wide state:
// the session (its in-memory values and the identity it keeps once read from the bundle), and what the
// start-up installs: the update address, the URL cache (whose memory would answer a later test's
// requests) and the payment provider. What the session persists lives in the test's own home (test
// main).
#pragma once

#include <gtest/gtest.h>

#include "channel/core/QVSdkInitUtil.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/pay/WalletPayService.h"
#include "platform/network/URLCache.h"

namespace channeltest {

class FreshChannelSession : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { forget(); }
    void OnTestEnd(const ::testing::TestInfo&) override { forget(); }

private:
    static void forget() {
        ShareVale::distroyInstance();
        QVSdkInitUtil::sharedInstance().setUpdateUrl("");
        ns::URLCache::setSharedURLCache(nullptr);  // the platform's default comes back on the next use
        WalletPayService::setDefaultService(nullptr);
    }
};

// Installed once per test program, before the tests run (the framework owns the listener).
inline const bool kFreshChannelSessionInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshChannelSession);
    return true;
}();

}  // namespace channeltest
