// The aggregator's four stand-in servers under the aggregator's own host names, with the shipped
// product and a second API host, and the build's channel adapter and server client installed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "aggregator/channel/VORARararChannel.h"
#include "aggregator/core/SDKCooperater.h"
#include "aggregator/net/NetworkManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/aggregator/AggregatorStandIns.h"

class AggregatorStandIns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(product.code.empty()) << "the bundle's settings lack the product";
        api.addHost("api2.rarar.example");
        setChannelAdapter(VORARararChannel::defaultChannel());
        // Made after the adapter, whose versions it takes.
        setAggregatorServerClient(NetworkManager::sharedPointer());
        manager = &NetworkManager::sharedInstance();
    }
    void TearDown() override {
        setChannelAdapter(nullptr);
        setAggregatorServerClient(nullptr);
    }

    // The game's configuration, as the start-up would set it from the channel configuration.
    void configure() {
        auto config = std::make_shared<DARIRedudERIInitConfigure>();
        config->productCode = product.code;
        config->productKey = product.key;
        SDKCooperater::shareCooperater().platformCfg = config;
    }

    // Makes a server call whose completion takes the reply, and spins the main loop until it came.
    template <class Call>
    ns::Value reply(Call call) {
        bool done = false;
        ns::Value answer;
        bool onMain = false;
        call([&](const ns::Value& r) {
            answer = r;
            onMain = dispatch::Queue::current()->isMain();
            done = true;
        });
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kSlowWait));
        EXPECT_TRUE(onMain) << "completions run on the caller's (main) queue";
        return answer;
    }

    testkit::AggregatorStandIns servers;
    const testkit::AggregatorApiServer::Product& product = servers.product();
    testkit::AggregatorApiServer& api = servers.api;  // host 0 is the built-in one, host 1 "api2"
    testkit::AggregatorReportServer& report = servers.report;
    testkit::AggregatorRulesServer& rules = servers.rules;
    testkit::AggregatorServerListServer& list = servers.list;
    NetworkManager* manager = nullptr;
};
