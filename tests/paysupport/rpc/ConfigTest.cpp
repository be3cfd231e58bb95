// RPC configurations: global, per operation type and one-shot per thread.
#include <gtest/gtest.h>

#include <thread>

#include "paysupport/rpc/DTRpcConfigManager.h"

namespace {

// Builds a new configuration through the factory with the given operation type and gateway URL. An
// empty operation type makes the manager file it by scope rather than by type, as the tests below
// rely on.
std::shared_ptr<DTRpcConfig> configFor(std::string operationType,
                                       std::string url = "https://a.example/mgw.htm") {
    auto config = DTRpcConfig::config();
    config->operationType = std::move(operationType);
    config->gatewayURL = ns::URL::URLWithString(url);
    return config;
}

}  // namespace

TEST(DTRpcConfig, DefaultsAndCopy) {
    DTRpcConfig config;
    EXPECT_TRUE(config.networkActivityIndicatorVisible);
    EXPECT_FALSE(config.requestGZip);
    EXPECT_DOUBLE_EQ(config.timeout, 10.0);
    EXPECT_FALSE(config.gatewayURL);
    config.userInfo.set("k", 1);
    config.operationType = "op";
    // The copy keeps both the operation type and the userInfo entries.
    auto copy = config.copy();
    EXPECT_EQ(copy->operationType, "op");
    EXPECT_EQ(copy->userInfo["k"].intValue(), 1);
}

TEST(DTRpcConfigManager, PerTypeConfigurationsWinAndReplace) {
    DTRpcConfigManager manager;
    auto first = configFor("op.a");
    manager.setConfig(first,
                      DTRpcConfigScopeThread);  // an operation type goes to the table whatever the scope
    // The thread slot stays empty because the typed configuration went into the per-type table
    // instead.
    EXPECT_EQ(manager.configForScope(DTRpcConfigScopeThread), nullptr);
    EXPECT_EQ(manager.preferredConfig("op.a"), first);
    auto second = configFor("op.a");
    // A second configuration for the same type replaces the first rather than adding an entry, so
    // the table holds exactly one.
    manager.setConfig(second, DTRpcConfigScopeGlobal);
    EXPECT_EQ(manager.preferredConfig("op.a"), second);
    EXPECT_EQ(manager.operationTypeConfigs().size(), 1u);
    // An unknown type and an empty type both fall back to the global configuration.
    EXPECT_EQ(manager.preferredConfig("op.b"), manager.globalConfig());
    EXPECT_EQ(manager.preferredConfig(""), manager.globalConfig());
    // A scope value other than the named ones yields nullptr rather than raising.
    EXPECT_EQ(manager.configForScope(2), nullptr);
}

TEST(DTRpcConfigManager, ThreadConfigurationServesOneCall) {
    DTRpcConfigManager manager;
    auto global = configFor("");
    manager.setConfig(global, DTRpcConfigScopeGlobal);
    EXPECT_EQ(manager.configForScope(DTRpcConfigScopeGlobal), global);
    auto once = configFor("");
    manager.setConfig(once, DTRpcConfigScopeThread);
    EXPECT_EQ(manager.configForScope(DTRpcConfigScopeThread), once) << "reading by scope leaves it in place";
    // preferredConfig hands the thread configuration out once and clears it, so the very next call
    // on this thread gets the global one.
    EXPECT_EQ(manager.preferredConfig("op.none"), once);
    EXPECT_EQ(manager.preferredConfig("op.none"), global);
    // A null global is not stored; the earlier global stays in place.
    manager.setConfig(nullptr, DTRpcConfigScopeGlobal);
    EXPECT_EQ(manager.globalConfig(), global) << "the global configuration is never missing";
}

TEST(DTRpcConfigManager, ThreadSlotsBelongToTheirThreads) {
    DTRpcConfigManager manager;
    auto a = configFor(""), b = configFor("");
    std::shared_ptr<DTRpcConfig> seenA1, seenA2, seenB1, seenB2;
    // Counts how many threads have filled their slot; each thread spins until both have.
    std::atomic<int> ready{0};
    auto run = [&](std::shared_ptr<DTRpcConfig> mine, std::shared_ptr<DTRpcConfig>& first,
                   std::shared_ptr<DTRpcConfig>& second) {
        manager.setConfig(mine, DTRpcConfigScopeThread);
        ++ready;
        while (ready < 2) std::this_thread::yield();  // both slots are filled before either is read
        // The first read returns this thread's own one-shot configuration and consumes it. The
        // second read finds the slot empty and falls back to the global configuration, which the
        // comparisons below check.
        first = manager.preferredConfig();
        second = manager.preferredConfig();
    };
    std::thread ta(run, a, std::ref(seenA1), std::ref(seenA2));
    std::thread tb(run, b, std::ref(seenB1), std::ref(seenB2));
    ta.join();
    tb.join();
    EXPECT_EQ(seenA1, a);
    EXPECT_EQ(seenB1, b);
    EXPECT_EQ(seenA2, manager.globalConfig());
    EXPECT_EQ(seenB2, manager.globalConfig());
    // The main thread never set its slot, so what the two workers stored is invisible here.
    EXPECT_EQ(manager.configForScope(DTRpcConfigScopeThread), nullptr) << "the main thread's slot is its own";
}

// A manager that goes lets go of the one-shot configuration its thread still held.
TEST(DTRpcConfigManager, AManagerGoneReleasesItsThreadConfiguration) {
    auto once = configFor("");
    // The weak pointer observes the configuration without keeping it alive.
    const std::weak_ptr<DTRpcConfig> watch = once;
    {
        DTRpcConfigManager manager;
        // After the move, the manager's thread slot holds the only owning reference. The
        // configuration can only expire if destroying the manager releases that slot.
        manager.setConfig(std::move(once), DTRpcConfigScopeThread);
    }
    EXPECT_TRUE(watch.expired());
}
