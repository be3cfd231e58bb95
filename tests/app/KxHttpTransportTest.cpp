// The game-server client over loopback against the game server's stand-in: JSON and text answers,
// the fixed answers of transport failures, what is not JSON or not UTF-8, and the caller's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/KxHttp.h"
#include "app/ShellConfig.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "testkit/Restore.h"
#include "testkit/game/GameWebServer.h"
#include "tests/app/ShellTestSupport.h"

namespace {

using shelltest::fault;

class KxHttpTransport : public ::testing::Test {
protected:
    void SetUp() override { base_ = game_.publish(); }

    std::string url(const std::string& path) {
        std::string url = base_ + path;
        // Plain calls carry only gid=184, encoded the same way as the fields of call().
        KxHttp::addParam(url, "gid", "184");
        return url;
    }
    // The address of a call with its fields in the order the shell sends them, as the server takes it.
    std::string call(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
        std::string url = base_ + path;
        // Fields are appended in the given order: the first gets '?' and the rest '&'. For
        // example, config() gives base_ +
        // "/login/?module=Notice&func=minigameparameter&gid=184&v=1".
        for (const auto& [key, value] : fields) KxHttp::addParam(url, key, value);
        return url;
    }
    std::string config() {
        return call("/login/",
                    {{"module", "Notice"}, {"func", "minigameparameter"}, {"gid", "184"}, {"v", "1"}});
    }
    // A caller may pass a timeout shorter than kDefaultTimeout, as the time-out test does.
    ns::Value json(const std::string& address, double timeout = KxHttp::kDefaultTimeout) {
        auto answer = std::make_shared<shelltest::Answer<ns::Value>>();
        KxHttp::getJson(address, timeout, [answer](const ns::Value& v) { answer->set(v); });
        ns::Value v = answer->wait();
        // The JSON handler must run on a thread other than the main one.
        EXPECT_TRUE(answer->arrivedOffMain());
        return v;
    }
    // The data and the error a GET of the address ends with.
    static std::pair<std::optional<ns::Data>, std::optional<ns::Error>> fetch(const std::string& address) {
        using Outcome = std::pair<std::optional<ns::Data>, std::optional<ns::Error>>;
        auto answer = std::make_shared<shelltest::Answer<Outcome>>();
        // sendGet reports the data, the response and the error; only data and error are kept here.
        KxHttp::sendGet(address,
                        [answer](const std::optional<ns::Data>& data, const std::shared_ptr<ns::URLResponse>&,
                                 const std::optional<ns::Error>& error) {
                            answer->set({data, error});
                        });
        return answer->wait();
    }
    std::optional<std::string> text(const std::string& address) {
        auto answer = std::make_shared<shelltest::Answer<std::optional<std::string>>>();
        KxHttp::getText(address, [answer](const std::optional<std::string>& t) { answer->set(t); });
        return answer->wait();
    }

    testkit::GameWebServer game_;
    std::string base_;
};

TEST_F(KxHttpTransport, ReadsJsonAndTextAnswers) {
    EXPECT_EQ(base_, ShellConfig::kGameServerBase);
    // /fulllogin/ accepts only a uid and token pair issued first; its answer echoes the uid and
    // the channelid.
    testkit::IssuedLogins::shared().issue("u1", "t1");
    ns::Value accepted = json(call(
        "/fulllogin/", {{"gid", "184"}, {"uid", "u1"}, {"token", "t1"}, {"channelid", "3"}, {"v", "1"}}));
    EXPECT_TRUE(accepted["result"].boolValue());
    EXPECT_EQ(accepted["data"]["uid"], ns::Value("u1"));
    EXPECT_EQ(accepted["data"]["channelid"], ns::Value("3"));

    // Non-ASCII text comes back from getText unchanged.
    game_.setConfigText("配置 text");
    EXPECT_EQ(text(config()), "配置 text");
}

TEST_F(KxHttpTransport, TransportFailuresGiveTheFixedAnswersAndAreLogged) {
    ns::LogCapture log(true);
    // A dropped connection is a transport failure. getJson then yields a fixed dictionary whose
    // "result" is the string "false", which boolValue still reads as false.
    game_.server().setFaults(fault("/fullpay/", [](testkit::Faults& f) { f.dropConnection = true; }));
    ns::Value object = json(url("/fullpay/"));
    EXPECT_EQ(object, ns::Value::dictionary({{"result", "false"}, {"msg", "to dict error!"}}));
    EXPECT_FALSE(object["result"].boolValue());
    // getText's fixed answer is JSON text with its own message, distinct from getJson's.
    EXPECT_EQ(text(url("/fullpay/")), R"({"result":false,"msg":"to string error!"})");
    // A getJson failure is logged inside a frame of 68 dashes.
    EXPECT_TRUE(log.contains("KxHttp: getJson error: " + std::string(68, '-')));
    EXPECT_TRUE(log.contains("KxHttp: getText error: "));
    // An address that is no URL fails the same way.
    EXPECT_EQ(json("not a url")["msg"], ns::Value("to dict error!"));
}

TEST_F(KxHttpTransport, AnswersThatAreNotJsonOrNotTextGiveNothing) {
    // A garbage body is a different case from a transport failure: getJson yields nil and getText
    // an empty optional, not the fixed answers. A caller can therefore tell the two apart.
    game_.server().setFaults(fault("/login/", [](testkit::Faults& f) { f.garbageBody = true; }));
    EXPECT_TRUE(json(url("/login/")).isNil());
    EXPECT_FALSE(text(url("/login/")));
    game_.server().clearFaults();
    game_.setConfigText("plain words");
    // Text that reads fine but is not JSON still gives nil from getJson.
    EXPECT_TRUE(json(config()).isNil());
}

TEST_F(KxHttpTransport, HonoursTheCallersTimeOut) {
    // The server delays 30 s while the caller allows 0.5 s. Finishing under 25 s shows the
    // caller's time-out, not the server, ended the request, and it ends with the transport-failure
    // answer.
    game_.server().setFaults(fault("/fulllogin/", [](testkit::Faults& f) { f.delaySeconds = 30; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(json(url("/fulllogin/"), 0.5)["msg"], ns::Value("to dict error!"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(KxHttpTransport, SuccessAndFailureHandlers) {
    auto outcome = std::make_shared<shelltest::Answer<std::string>>();
    // With an empty uid the server refuses, but its refusal is still JSON, so the success handler
    // gets it with its msg.
    KxHttp::getJson_succ_fail(
        call("/fullpay/", {{"gid", "184"},
                           {"uid", ""},
                           {"roleid", "r1"},
                           {"roleName", "hero"},
                           {"serverid", "1"},
                           {"serverName", "S1"},
                           {"platform", "kx"},
                           {"rechargeid", "1"},
                           {"args", ""},
                           {"v", "1"}}),
        [outcome](const ns::Value& v) { outcome->set("ok:" + v["msg"].stringValue()); },
        [outcome] { outcome->set("failed"); });
    EXPECT_EQ(outcome->wait(), "ok:not logged in");

    game_.server().setFaults(fault("/fullpay/", [](testkit::Faults& f) { f.garbageBody = true; }));
    auto broken = std::make_shared<shelltest::Answer<std::string>>();
    KxHttp::getJson_succ_fail(
        url("/fullpay/"), [broken](const ns::Value&) { broken->set("ok"); },
        [broken] { broken->set("failed"); });
    // Only an answer that will not parse as JSON reaches the failure handler.
    EXPECT_EQ(broken->wait(), "failed");
}

}  // namespace

// An answer that comes a byte at a time, each well within the idle time-out, ends at the request's
// deadline with the URL loading system's time-out.
TEST_F(KxHttpTransport, ADribbledAnswerEndsAtTheDeadline) {
    // The deadline is lowered to 2 s for the scope of lowered, so a dribbled answer outlasts it
    // quickly.
    testkit::RestoreSetting lowered(KxHttp::requestDeadline, 2.0);
    game_.setConfigText("notice");
    game_.server().setFaults(testkit::Faults::dribbled(1));
    const auto [data, error] = fetch(config());
    EXPECT_FALSE(data);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ns::URLErrorDomain);
    // The deadline ends the request with the URL loading system's time-out code and no data.
    EXPECT_EQ(error->code, ns::URLErrorTimedOut);
}

// Answers without bound end the request past the client's bound (counted after any gzip decoding)
// with the URL loading system's error and no data; an answer exactly at the bound is read whole.
TEST_F(KxHttpTransport, AnswersPastTheBoundFail) {
    // boundCases builds answers around kMax, and c.read says whether a case should be read whole.
    constexpr std::size_t kMax = KxHttp::kMaxAnswerLength;
    game_.setConfigText("notice");
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        game_.server().setFaults(c.faults);
        const auto [data, error] = fetch(config());
        // Faults are cleared before the assertions, so a failing ASSERT that leaves the test still
        // leaves the server clean for what follows.
        game_.server().clearFaults();
        if (c.read) {
            EXPECT_FALSE(error);
            ASSERT_TRUE(data);
            // An answer of exactly kMax bytes is read whole: the bound is inclusive.
            EXPECT_EQ(data->size(), kMax);
        } else {
            EXPECT_FALSE(data);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, ns::URLErrorDomain);
            EXPECT_EQ(error->code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}
