// The server client against the aggregator's stand-ins over loopback: signed calls, host fail-over,
// the server list, the report server and the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"
#include "aggregator/core/JsonCategories.h"
#include "aggregator/core/NSString_Extend.h"
#include "aggregator/net/AggregatorServers.h"
#include "aggregator/net/NetworkInterface.h"
#include "platform/foundation/PropertyList.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Bundle.h"
#include "testkit/MainLoop.h"
#include "testkit/aggregator/AggregatorWire.h"
#include "tests/aggregator/AggregatorDoubles.h"
#include "tests/aggregator_servers/StandIns.h"

namespace {

using Completion = AggregatorServerClient::Completion;

class KxAggregatorServerClient : public AggregatorStandIns {
protected:
    void SetUp() override {
        AggregatorStandIns::SetUp();
        configure();
        // The client is the process's and puts a fetched list in front of the hosts it has: the
        // channel's configured hosts (the built-in one alone) replace what an earlier test left.
        updateHosts({{"rarar_server_config", ns::Value::array({ns::Value(kAggregatorApiBaseURL)})}});
    }
    // Puts the hosts in this order in front of the built-in one, through the server list.
    void hostsFromList(std::vector<std::string> hosts) {
        list.setServerList(product.code, "977", hosts);
        updateHosts({});
    }
    // Leaves the client on the last of its two hosts, then changes which stand-in stops answering.
    void chooseTheLastHostThenDropTheFirst() {
        hostsFromList({"https://api2.rarar.example"});
        api.host(1).setFaults(testkit::Faults::dropped());
        EXPECT_TRUE(init()["result"].boolValue());
        ASSERT_EQ(manager->selectedIndex(), 1u);
        api.host(1).clearFaults();
        api.host(0).setFaults(testkit::Faults::dropped());
    }
    void updateHosts(const ns::Dictionary& channelParams) {
        bool done = false;
        manager->updateServerListWithChannelParams(channelParams, [&] { done = true; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kWait));
    }
    ns::Value init() {
        return reply([&](Completion c) { manager->initInterface(c); });
    }
    static std::shared_ptr<DARIRedudERIGameRoleInfo> role(const std::string& name) {
        auto role = std::make_shared<DARIRedudERIGameRoleInfo>();
        role->setServerId(ns::Value("1"));
        role->setServerName(ns::Value("一区"));
        role->setGameRoleName(ns::Value(name));
        role->setGameRoleID(ns::Value("r-9"));
        role->setGameUserLevel(ns::Value("30"));
        role->setVipLevel(ns::Value("2"));
        return role;
    }
    // A 6-yuan order of one item.
    static std::shared_ptr<DARIRedudERIPayOrderInfo> order() {
        auto order = DARIRedudERIPayOrderInfo::info();
        order->setGoodsID(ns::Value("kx.gold.60"));
        order->setProductName(ns::Value("60元宝"));
        order->setCpOrderID(ns::Value("cp-1"));
        order->amount = 6;
        order->price = 6;
        order->count = 1;
        return order;
    }
};

TEST_F(KxAggregatorServerClient, ASignedCallCarriesThePublicParametersAndItsOwnUnderAValidSign) {
    ns::Value answer = init();
    EXPECT_TRUE(answer["result"].boolValue());

    std::vector<testkit::AggregatorApiServer::SignedCall> calls = api.callsTo("/v1/api/init");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].signValid);
    EXPECT_EQ(calls[0].productCode, product.code);
    const nlohmann::json& payload = calls[0].payload;
    for (const char* key :
         {"channel_code", "platform", "device_id", "idfa", "session_id", "sdk_v", "sdk_sub_v",
          "channel_sdk_v", "product_v", "device_os", "device_os_v", "device_name", "debug", "screen_height",
          "screen_width", "dpi", "net_type", "time"})
        EXPECT_TRUE(payload.contains(key)) << key;
    for (const char* key : {"deviceCustomeName", "mobileProviderCode", "wifiName", "wifiIP", "capacityAll",
                            "capacityLast", "powerLast", "os_language", "country_code", "ismobiledevice",
                            "imei", "imsi", "wifimac", "bluetooth_mac", "push_token", "is_jailbroken"})
        EXPECT_TRUE(payload.contains(key)) << key;
    EXPECT_EQ(payload["channel_code"], 977);
    EXPECT_EQ(payload["sdk_v"], "2.5.3");
    EXPECT_EQ(payload["sdk_sub_v"], "v1");
    EXPECT_EQ(payload["channel_sdk_v"], "3.2");
    EXPECT_EQ(payload["session_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(payload["session_id"], manager->sessionId());
    EXPECT_TRUE(std::string(payload["capacityAll"]).find('.') != std::string::npos);

    // The call's own keys replace public ones of the same name.
    api.addChannelUser("u1001", "sign-1");
    answer = reply([&](Completion c) {
        manager->loginVerifyInterface(
            {{"uid", ns::Value("u1001")}, {"user_name", ns::Value("玩家")}, {"token", ns::Value("sign-1")}},
            c);
    });
    EXPECT_TRUE(answer["result"].boolValue());
    EXPECT_FALSE(answer["data"]["user_token"].description().empty());
    calls = api.callsTo("/v2/users/checklogin");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].signValid);
    EXPECT_EQ(calls[0].payload["uid"], "u1001");
    EXPECT_EQ(calls[0].payload["token"], "sign-1");
}

TEST_F(KxAggregatorServerClient, TheFirstHostDownTheSecondAnswersAndStaysChosen) {
    hostsFromList({"https://api2.rarar.example"});
    EXPECT_EQ(manager->serveUrls(),
              (std::vector<std::string>{"https://api2.rarar.example", "https://api.rarar.example"}));
    EXPECT_EQ(manager->selectedIndex(), 0u);

    api.takeDown(1);
    EXPECT_TRUE(init()["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 1u);
    ASSERT_EQ(api.calls().size(), 1u);
    EXPECT_EQ(api.calls()[0].host, 0u);

    // The next call starts with the host that answered.
    EXPECT_TRUE(init()["result"].boolValue());
    EXPECT_EQ(api.host(1).requestCount(), 0u);
    EXPECT_EQ(manager->selectedIndex(), 1u);
}

// The host chosen last lies past the end of a shorter list the channel configured later (the list
// fetch failing): the next pass starts at the first host instead of reading past the list.
TEST_F(KxAggregatorServerClient, AChosenHostPastAShorterListStartsOverAtTheFirst) {
    hostsFromList({"https://api2.rarar.example"});
    api.takeDown(1);
    EXPECT_TRUE(init()["result"].boolValue());
    ASSERT_EQ(manager->selectedIndex(), 1u);

    // A list fetch that fails keeps the hosts and the choice.
    list.takeDown();
    updateHosts({});
    EXPECT_EQ(manager->serveUrls().size(), 2u);
    EXPECT_EQ(manager->selectedIndex(), 1u);

    updateHosts({{"rarar_server_config", ns::Value::array({ns::Value(kAggregatorApiBaseURL)})}});
    ASSERT_EQ(manager->serveUrls(), (std::vector<std::string>{kAggregatorApiBaseURL}));
    EXPECT_TRUE(init()["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 0u);
}

// A pass that starts at the last host goes on with the first one when the last fails.
TEST_F(KxAggregatorServerClient, APassWrapsFromTheLastHostToTheFirst) {
    ASSERT_NO_FATAL_FAILURE(chooseTheLastHostThenDropTheFirst());
    EXPECT_TRUE(init()["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 0u);
    api.host(0).clearFaults();
}

TEST_F(KxAggregatorServerClient, EveryHostFailedAnswersNilOnce) {
    hostsFromList({"https://api2.rarar.example"});
    api.takeDown(0);
    api.takeDown(1);
    int calls = 0;
    ns::Value answer = reply([&](Completion c) {
        manager->initInterface([&, c](const ns::Value& r) {
            ++calls;
            c(r);
        });
    });
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(answer.isNil());
    EXPECT_EQ(calls, 1);
}

TEST_F(KxAggregatorServerClient, AnErrorPageIsAnEmptyAnswerThatEndsThePass) {
    hostsFromList({"https://api2.rarar.example"});
    api.setErrorPage(1, 500);
    EXPECT_EQ(init(), ns::Value(ns::Dictionary()));
    EXPECT_EQ(manager->selectedIndex(), 0u);
    EXPECT_EQ(api.host(0).requestCount(), 0u);
}

TEST_F(KxAggregatorServerClient, TheServerListTakesOnlyHttpsHostsAndLeavesTheListOnFailure) {
    hostsFromList({"http://plain.rarar.example", "https://api2.rarar.example", "ftp://x"});
    EXPECT_EQ(manager->serveUrls(),
              (std::vector<std::string>{"https://api2.rarar.example", "https://api.rarar.example"}));

    list.removeServerList(product.code, "977");
    hostsFromList({});
    EXPECT_EQ(manager->serveUrls().size(), 2u);
    list.takeDown();
    bool done = false;
    manager->updateServerListWithChannelParams({}, [&] { done = true; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kWait));
    EXPECT_EQ(manager->serveUrls().size(), 2u);
}

TEST_F(KxAggregatorServerClient, TheRoleReportKeepsNamesWholeAndNeverEndsInAnAmpersand) {
    const std::string name = "a&b=c+d#e 玩家%41";
    ns::Value answer = reply([&](Completion c) { manager->updateRoleWithUid("u1", "x&y", role(name), c); });
    EXPECT_TRUE(answer["result"].boolValue());
    std::vector<testkit::AggregatorReportServer::Report> roles = report.roleReports();
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].field("gameRoleName"), name);
    EXPECT_EQ(roles[0].field("username"), "x&y");
    EXPECT_EQ(roles[0].field("gameVersion"), "1.0.0");
    EXPECT_EQ(roles[0].field("channelCode"), "977");
    EXPECT_EQ(roles[0].field("channelVersion"), "3.2");
    const std::string query = report.server().lastRequest()->query;
    EXPECT_NE(query.back(), '&');
}

TEST_F(KxAggregatorServerClient, ThePayLimitQueryIsSignedOverItsPlainValues) {
    VORARararChannelCooperater::defaultCooperater().userId = "u&1";
    report.setMonthlyPaid(product.code, "u&1", 120);
    ns::Value answer = reply([&](Completion c) { manager->getPayData(c); });
    EXPECT_TRUE(answer["result"].boolValue()) << answer.description();
    EXPECT_EQ(answer["data"]["amount"].doubleValue(), 120);
    std::vector<testkit::AggregatorReportServer::Report> queries = report.reports();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].field("channelVersion"), "3.2");
}

TEST_F(KxAggregatorServerClient, TheRulesComeFromTheContentServer) {
    rules.setRules(product.code, "977", nlohmann::json{{"realname", {{"checkPayTime", "1"}}}});
    ns::Value answer = reply([&](Completion c) { manager->getAntiIndulgeMessage(c); });
    EXPECT_EQ(answer["realname"]["checkPayTime"].description(), "1");
}

// The client itself refuses an order that lacks its order or its role: nil on the next turn, and no
// request leaves.
TEST_F(KxAggregatorServerClient, AnOrderWithoutItsOrderOrRoleIsAnsweredNilWithoutARequest) {
    auto order = DARIRedudERIPayOrderInfo::info();
    order->amount = 6;
    const struct {
        const char* what;
        std::shared_ptr<DARIRedudERIPayOrderInfo> order;
        std::shared_ptr<DARIRedudERIGameRoleInfo> role;
    } cases[] = {
        {"no order", nullptr, role("剑客")}, {"no role", order, nullptr}, {"neither", nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = api.host(0).requestCount();
        ns::Value answer = reply([&](Completion done) { manager->orderInterface(c.order, c.role, done); });
        ns::RunLoop::runUntilIdle();
        EXPECT_TRUE(answer.isNil()) << answer.description();
        EXPECT_EQ(api.host(0).requestCount(), before);
    }
}

TEST_F(KxAggregatorServerClient, AnOrderCarriesTheOrderAndTheRoleInBase64) {
    api.setOrdersNeedLogin(false);
    VORARararChannelCooperater::defaultCooperater().userId = "u1001";
    ns::Value answer = reply([&](Completion c) { manager->orderInterface(order(), role("剑客"), c); });
    ASSERT_TRUE(answer["result"].boolValue()) << answer.description();
    std::optional<testkit::AggregatorApiServer::Order> made =
        api.order(answer["data"]["order_id"].description());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->uid, "u1001");
    EXPECT_EQ(made->cpOrderId, "cp-1");
    EXPECT_EQ(made->amount, 6.0);
    EXPECT_EQ(made->count, 1);
    EXPECT_EQ(made->roleInfo["game_role_name"], "剑客");
    EXPECT_EQ(made->goodsDesc, "");
}

}  // namespace

namespace {

class KxAggregatorRace : public KxAggregatorServerClient {
protected:
    void TearDown() override {
        testkit::endManualClock();
        KxAggregatorServerClient::TearDown();
    }

    // Answers the completion's answer, its number of calls and the attempts made.
    struct Outcome {
        ns::Value answer;
        int calls = 0;
        std::size_t attempts = 0;
    };

    // A version check raced over the hosts, watched from outside: the transfers it starts and what its
    // completion was given. The completion holds `alive`'s token, as does every copy of it the race
    // keeps or has queued, so once the token is gone no attempt runs, no step is due and no answer
    // waits on the main queue: the race is over.
    class Run {
    public:
        explicit Run(KxAggregatorRace& fixture) : attempts_(std::make_shared<Attempts>()) {
            NetworkManager& manager = *fixture.manager;
            // The version check's body: the public keys alone, as the client fills them.
            const nlohmann::json keys =
                nlohmann::json::parse(*NSDictionary_Json::jsonString(manager.publicDict()));
            const std::string body =
                testkit::AggregatorWire::makeSignedBody(keys, fixture.product.code, fixture.product.key);
            hook_ = ns::URLSessionTask::addResumeHook(
                [attempts = attempts_, sent = ns::dataFromString(body)](
                    const std::shared_ptr<ns::URLSessionTask>& task, ns::URLSessionTaskState) {
                    // Only this race's transfers: its path and its body, not a version check that
                    // something else of the process started.
                    auto request = task->originalRequest();
                    if (request && request->URL() && request->URL()->path() == "/v2/users/checkversion" &&
                        request->HTTPBody() == sent)
                        attempts->add(task);
                });
            auto token = std::make_shared<int>(0);
            alive_ = token;
            manager.timerRequestUrlInterface("/v2/users/checkversion", body, "POST",
                                             [outcome = outcome_, token](const ns::Value& r) {
                                                 ++outcome->calls;
                                                 outcome->answer = r;
                                             });
        }
        ~Run() { ns::URLSessionTask::removeHook(hook_); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        int calls() const { return outcome_->calls; }
        std::size_t attempts() const { return attempts_->count(); }
        bool endedAll(std::size_t expected) const { return attempts_->endedAll(expected); }
        bool over() const { return alive_.expired(); }
        Outcome outcome() const {
            Outcome outcome = *outcome_;
            outcome.attempts = attempts();
            return outcome;
        }

    private:
        // The race's transfers, as they start.
        struct Attempts {
            std::mutex mutex;
            std::vector<std::shared_ptr<ns::URLSessionTask>> tasks;

            // A transfer counts once however often it is resumed.
            void add(const std::shared_ptr<ns::URLSessionTask>& task) {
                std::lock_guard lock(mutex);
                if (std::ranges::find(tasks, task) == tasks.end()) tasks.push_back(task);
            }
            std::size_t count() {
                std::lock_guard lock(mutex);
                return tasks.size();
            }
            bool endedAll(std::size_t expected) {
                std::lock_guard lock(mutex);
                return tasks.size() == expected && std::ranges::all_of(tasks, [](const auto& t) {
                           return t->state() == ns::URLSessionTaskState::Completed;
                       });
            }
        };
        std::shared_ptr<Attempts> attempts_;
        ns::ObserverToken hook_;
        std::weak_ptr<int> alive_;
        // Shared with the completion, which a race the test left may still call.
        std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
    };

    // Moves the manual clock on by the race's step: the next host joins, if the race lets it.
    static void step() { ns::Clock::advance(NetworkInterface::defaultRequesTimeOut()); }

    // Runs the race under the manual clock: waits until the completion came or every attempt so far
    // has ended, and only then moves the clock on by the race's step, so that the next host joins.
    Outcome race(std::size_t hosts) {
        Run run(*this);
        for (std::size_t joined = 1; joined <= hosts && run.calls() == 0; ++joined) {
            EXPECT_TRUE(ns::RunLoop::runUntil([&] { return run.calls() > 0 || run.endedAll(joined); }, 30));
            EXPECT_EQ(run.attempts(), joined);  // no host joins before its step
            if (run.calls() == 0) step();
        }
        // A task reads as completed a moment before its end reaches the race, so the answer to the last
        // attempt can come after the loop looked: it is waited for, never met with another step.
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return run.calls() > 0; }, 30));
        ns::RunLoop::runUntilIdle();
        return run.outcome();
    }
};

TEST_F(KxAggregatorRace, TheNextHostJoinsAfterAStepAndTheFirstAnswerWinsOnce) {
    hostsFromList({"https://api2.rarar.example"});
    ns::Clock::useManualClock();
    api.takeDown(1);
    auto [answer, calls, attempts] = race(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(attempts, 2u);
    EXPECT_TRUE(answer["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 1u);
    ns::Clock::useRealClock();
}

TEST_F(KxAggregatorRace, EveryHostFailedGivesNilOnce) {
    hostsFromList({"https://api2.rarar.example"});
    ns::Clock::useManualClock();
    api.takeDown(0);
    api.takeDown(1);
    auto [answer, calls, attempts] = race(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(attempts, 2u);
    EXPECT_TRUE(answer.isNil());
    EXPECT_EQ(manager->selectedIndex(), 0u) << "a race that failed everywhere keeps the chosen host";
    ns::Clock::useRealClock();
}

// A host answering after another won, a step due after the answer, a step after the last host
// joined: the race gives its one answer and starts nothing more. Host 0 of the race is "api2"
// (api.host(1)), host 1 the built-in one (api.host(0)).
TEST_F(KxAggregatorRace, ALateAnswerAfterTheWinnerIsDropped) {
    hostsFromList({"https://api2.rarar.example"});
    ns::Clock::useManualClock();
    api.host(1).setFaults(testkit::Faults::holding());
    Run run(*this);
    ASSERT_TRUE(testkit::spinUntil([&] { return api.host(1).requestCount() == 1; }, testkit::kWait));
    step();
    ASSERT_TRUE(testkit::spinUntil([&] { return run.calls() > 0; }, testkit::kWait));
    EXPECT_EQ(manager->selectedIndex(), 1u);

    api.host(1).releaseHeld();
    step();  // the step still due finds the race decided
    ASSERT_TRUE(testkit::spinUntil([&] { return run.over(); }, testkit::kWait));
    Outcome outcome = run.outcome();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.attempts, 2u);
    EXPECT_TRUE(outcome.answer["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 1u) << "the late host does not become the chosen one";
}

TEST_F(KxAggregatorRace, AStepAfterTheAnswerStartsNoOtherHost) {
    hostsFromList({"https://api2.rarar.example"});
    ns::Clock::useManualClock();
    Run run(*this);
    ASSERT_TRUE(testkit::spinUntil([&] { return run.calls() > 0; }, testkit::kWait));
    step();
    step();
    ASSERT_TRUE(testkit::spinUntil([&] { return run.over(); }, testkit::kWait));
    EXPECT_EQ(run.calls(), 1);
    EXPECT_EQ(run.attempts(), 1u);
    EXPECT_EQ(api.host(0).requestCount(), 0u);
    EXPECT_EQ(manager->selectedIndex(), 0u);
}

TEST_F(KxAggregatorRace, HostsSilentPastTheirStepsGetNoSecondPass) {
    hostsFromList({"https://api2.rarar.example"});
    ns::Clock::useManualClock();
    api.host(0).setFaults(testkit::Faults::holding());
    api.host(1).setFaults(testkit::Faults::holding());
    Run run(*this);
    ASSERT_TRUE(testkit::spinUntil([&] { return api.host(1).requestCount() == 1; }, testkit::kWait));
    step();
    ASSERT_TRUE(testkit::spinUntil([&] { return api.host(0).requestCount() == 1; }, testkit::kWait));
    step();  // every host has had its step: nobody else joins

    api.host(0).releaseHeld();
    api.host(1).releaseHeld();
    ASSERT_TRUE(testkit::spinUntil([&] { return run.over(); }, testkit::kWait));
    EXPECT_EQ(run.calls(), 1);
    EXPECT_EQ(run.attempts(), 2u);
    EXPECT_EQ(api.host(0).requestCount(), 1u);
    EXPECT_EQ(api.host(1).requestCount(), 1u);
    EXPECT_TRUE(run.outcome().answer["result"].boolValue());
}

}  // namespace

namespace {

// The client's own refusals and the fields it leaves out, against the stand-ins.
class KxAggregatorServerClientForms : public KxAggregatorServerClient {};

// An order names the channel's user, nick and session; it carries an empty description for none,
// and no pay parameters when the channel has none.
TEST_F(KxAggregatorServerClientForms, AnOrderNamesTheChannelsUserAndLeavesOutWhatItLacks) {
    api.setOrdersNeedLogin(false);
    VORARararChannelCooperater& cooperater = VORARararChannelCooperater::defaultCooperater();
    cooperater.userId = "u1001";
    cooperater.userNick = "玩家";
    cooperater.sessionId = "sess-1";
    ns::Value answer = reply([&](Completion c) { manager->orderInterface(order(), role("剑客"), c); });
    cooperater.userId = cooperater.userNick = cooperater.sessionId = "";
    ASSERT_TRUE(answer["result"].boolValue()) << answer.description();
    std::optional<testkit::AggregatorApiServer::Order> made =
        api.order(answer["data"]["order_id"].description());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->uid, "u1001");
    EXPECT_EQ(made->userName, "玩家");
    EXPECT_EQ(made->token, "sess-1");
    ASSERT_TRUE(made->payload.contains("goods_desc"));
    EXPECT_EQ(made->payload["goods_desc"], "");
    EXPECT_FALSE(made->payParams);
    EXPECT_FALSE(made->payload.contains("pay_params"));
}

// Without a channel adapter an order still goes out, naming nobody and carrying no pay parameters.
TEST_F(KxAggregatorServerClientForms, AnOrderWithoutAChannelAdapterCarriesNoPayParameters) {
    api.setOrdersNeedLogin(false);
    setChannelAdapter(nullptr);
    reply([&](Completion c) { manager->orderInterface(order(), role("剑客"), c); });
    std::vector<testkit::AggregatorApiServer::SignedCall> orders = api.callsTo("/v1/order/orderpay");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_FALSE(orders[0].payload.contains("pay_params"));
    EXPECT_EQ(orders[0].payload.value("uid", "missing"), "");
}

// The channel's pay parameters go with an order only when its adapter offers them.
TEST_F(KxAggregatorServerClientForms, AnOrderCarriesPayParametersOnlyFromAnAdapterThatOffersThem) {
    struct PayingChannel : TestChannel {
        std::string getPaayParams() override { return "wallet=1"; }
    };
    api.setOrdersNeedLogin(false);
    auto channel = std::make_shared<PayingChannel>();
    setChannelAdapter(channel);
    reply([&](Completion c) { manager->orderInterface(order(), role("剑客"), c); });
    channel->offered.insert("getPaayParams");
    reply([&](Completion c) { manager->orderInterface(order(), role("剑客"), c); });
    std::vector<testkit::AggregatorApiServer::SignedCall> orders = api.callsTo("/v1/order/orderpay");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_FALSE(orders[0].payload.contains("pay_params"));
    EXPECT_EQ(orders[1].payload.value("pay_params", ""), "wallet=1");
}

// A payload JSON cannot write is answered nil at once.
TEST_F(KxAggregatorServerClientForms, APayloadThatIsNoJsonIsAnsweredNilWithoutARequest) {
    ns::Value answer = reply([&](Completion c) {
        manager->loginVerifyInterface({{"uid", ns::Value(std::make_shared<ns::Object>())}}, c);
    });
    EXPECT_TRUE(answer.isNil()) << answer.description();
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(api.host(0).requestCount(), 0u);
}

// A role report leaves out the fields the role lacks; no role, no report.
TEST_F(KxAggregatorServerClientForms, ARoleReportLeavesOutMissingFieldsAndNeedsARole) {
    EXPECT_TRUE(reply([&](Completion c) { manager->updateRoleWithUid("u1", "x", role("剑客"), c); })["result"]
                    .boolValue());
    std::vector<testkit::AggregatorReportServer::Report> roles = report.roleReports();
    ASSERT_EQ(roles.size(), 1u);
    for (const char* absent : {"partyId", "partyRoleId", "professionId"})
        EXPECT_FALSE(roles[0].field(absent)) << absent;
    EXPECT_EQ(roles[0].field("vipLevel"), "2");

    const std::size_t before = report.server().requestCount();
    EXPECT_TRUE(reply([&](Completion c) { manager->updateRoleWithUid("u1", "x", nullptr, c); }).isNil());
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(report.server().requestCount(), before);
}

// A role report names the game's version, and 1.0.0 for a game whose bundle gives none.
TEST_F(KxAggregatorServerClientForms, ARoleReportNamesTheGamesVersionElse100) {
    const std::pair<ns::Value, const char*> cases[] = {
        {ns::Value("2.3.4"), "2.3.4"},
        {ns::Value(), "1.0.0"},
        {ns::Value(""), "1.0.0"},
        {ns::Value(7), "1.0.0"},
    };
    int made = 0;
    for (const auto& [version, reported] : cases) {
        SCOPED_TRACE(version.description());
        const std::filesystem::path folder =
            std::filesystem::path(::testing::TempDir()) / ("GameBundle" + std::to_string(++made));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::filesystem::path(std::getenv("KX_BUNDLE")) / "KXSettings.plist",
                                   folder / "KXSettings.plist",
                                   std::filesystem::copy_options::overwrite_existing);
        ns::Dictionary info{{"CFBundleName", ns::Value("kxgame")}};
        if (!version.isNil()) info.set("CFBundleShortVersionString", version);
        ns::writePlistFile(ns::Value(info), (folder / "Info.plist").string(), ns::PropertyListXMLFormat_v1_0);
        ns::Bundle::setMainBundlePath(folder.string());
        const ns::Value answer =
            reply([&](Completion c) { manager->updateRoleWithUid("u1", "x", role("剑客"), c); });
        ns::Bundle::setMainBundlePath(std::nullopt);
        EXPECT_TRUE(answer["result"].boolValue()) << answer.description();
        std::vector<testkit::AggregatorReportServer::Report> roles = report.roleReports();
        ASSERT_EQ(roles.size(), std::size_t(made));
        EXPECT_EQ(roles.back().field("gameVersion"), reported);
        std::filesystem::remove_all(folder);
    }
}

// Real-name facts the channel does not give are sent empty, not as 0 or a placeholder.
TEST_F(KxAggregatorServerClientForms, ThePayLimitQuerySendsMissingRealNameFactsEmpty) {
    auto channel = std::make_shared<TestChannel>();
    channel->offered = {"realNameInfo"};
    setChannelAdapter(channel);
    EXPECT_TRUE(reply([&](Completion c) { manager->getPayData(c); })["result"].boolValue());
    channel->realName = {{"realName", ns::Value(true)}, {"age", ns::Value(20)}};
    EXPECT_TRUE(reply([&](Completion c) { manager->getPayData(c); })["result"].boolValue());
    std::vector<testkit::AggregatorReportServer::Report> queries = report.reports();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].field("realStatus"), "");
    EXPECT_EQ(queries[0].field("age"), "");
    EXPECT_EQ(queries[0].field("uid"), "u1001");
    EXPECT_EQ(queries[1].field("realStatus"), "1");
    EXPECT_EQ(queries[1].field("age"), "20");
}

// Configured hosts and list servers that are empty are left out; only empty ones keep the list.
TEST_F(KxAggregatorServerClientForms, EmptyConfiguredHostsAndListServersAreLeftOut) {
    updateHosts(
        {{"rarar_server_config", ns::Value::array({ns::Value(""), ns::Value(kAggregatorApiBaseURL)})}});
    EXPECT_EQ(manager->serveUrls(), (std::vector<std::string>{kAggregatorApiBaseURL}));
    updateHosts({{"rarar_server_config", ns::Value::array({ns::Value(""), ns::Value(7)})}});
    EXPECT_EQ(manager->serveUrls(), (std::vector<std::string>{kAggregatorApiBaseURL}));

    // An empty list server address leaves the built-in one, whose list a bare scheme does not join.
    list.setServerList(product.code, "977", {"https://", "https://api2.rarar.example"});
    updateHosts({{"rararsdk_server_ip_config", ns::Value("")}});
    EXPECT_EQ(manager->serveUrls(),
              (std::vector<std::string>{"https://api2.rarar.example", kAggregatorApiBaseURL}));
}

// Every host failing: each is tried once in the pass, none twice.
TEST_F(KxAggregatorServerClient, APassTriesEachHostOnce) {
    hostsFromList({"https://api2.rarar.example"});
    api.host(0).setFaults(testkit::Faults::dropped());
    api.host(1).setFaults(testkit::Faults::dropped());
    EXPECT_TRUE(init().isNil());
    EXPECT_EQ(api.host(0).requestCount(), 1u);
    EXPECT_EQ(api.host(1).requestCount(), 1u);
    api.host(0).clearFaults();
    api.host(1).clearFaults();
}

// A race starts at the host chosen last and goes on with the first when that one fails.
TEST_F(KxAggregatorRace, ARaceFromTheLastHostWrapsToTheFirst) {
    ASSERT_NO_FATAL_FAILURE(chooseTheLastHostThenDropTheFirst());
    ns::Clock::useManualClock();
    auto [answer, calls, attempts] = race(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(attempts, 2u);
    EXPECT_TRUE(answer["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 0u);
    ns::Clock::useRealClock();
    api.host(0).clearFaults();
}

// The host chosen last lies past the end of a shorter list: the race starts at the first host.
TEST_F(KxAggregatorRace, ARaceFromAChosenHostPastAShorterListStartsAtTheFirst) {
    hostsFromList({"https://api2.rarar.example"});
    api.takeDown(1);
    EXPECT_TRUE(init()["result"].boolValue());
    ASSERT_EQ(manager->selectedIndex(), 1u);
    list.takeDown();
    updateHosts({{"rarar_server_config", ns::Value::array({ns::Value(kAggregatorApiBaseURL)})}});
    ASSERT_EQ(manager->serveUrls().size(), 1u);
    ns::Clock::useManualClock();
    auto [answer, calls, attempts] = race(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(attempts, 1u);
    EXPECT_TRUE(answer["result"].boolValue());
    EXPECT_EQ(manager->selectedIndex(), 0u);
    ns::Clock::useRealClock();
}

}  // namespace
