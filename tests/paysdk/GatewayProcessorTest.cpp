// The gateway processor against the gateway's stand-in over loopback: the requests as the gateway
// opens them, both answer forms, the command grammar, key rotation, terminal ids, the end code,
// transport failures and unusable answers.
#include <gtest/gtest.h>

#include <atomic>

#include "paysdk/gateway/APConfig.h"
#include "paysdk/gateway/ZorPayNetwork.h"
#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/gateway/ZorPaySecurity.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "paysupport/deviceid/RAVarida.h"
#include "paysupport/security/ASSSecureSdk.h"
#include "paysupport/security/ASSSecurityManager.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/Restore.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "testkit/rpc/RpcGateway.h"
#include "testkit/security/SecurityGateway.h"
#include "tests/channel/ValuePrinter.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

using Form = testkit::PayGatewayServer::Form;

// A track record as the SDK writes it: the opening time, the order, application, SDK, identity and
// device groups, two errors and the closing time.
constexpr const char* kTrackRecord =
    "[(-,2026-01-31 08:05:09:042),(2017,A，1,-,-,-,-,-),(com.tolvek.game,1,-,-,-),"
    "(iphone,3,15.5.0,-,com.zorare.mcpay,5.0.0,-,-,-),(tid01,vozur01,-,-,-),"
    "(CN,ios,16.0,iPhone10，3,false,-,WIFI,-,-,-),(-),(-),"
    "(ne,net（http err（-1001））,-,-^wr,calledH5pay,-,-),(-),(2026-01-31 08:05:10:001)]";

// One tracking call as the fixture's reporter receives it: the kind, type and detail strings,
// copied so they outlive the call.
struct Report {
    std::string kind, type, detail;
};

class PayGateway : public ::testing::Test {
protected:
    // Hooks tracking before any request runs; tests then count and inspect `reports_` to see which
    // failures the processor reported.
    void SetUp() override {
        processor_->setTrackReporter(
            [this](std::string_view kind, const std::string& type, const std::string& detail) {
                // The kind arrives as a view, so it is copied into an owned string before the call
                // returns.
                reports_.push_back({std::string(kind), type, detail});
            });
    }

    // Starts a request and spins the main loop until its closure has been called.
    ns::Value await(const std::function<void(ZorPayProcessor::ResultBlock)>& start) {
        // The result lives in a shared pointer so that a closure called after `await` has given up
        // and returned still writes into live memory.
        auto result = std::make_shared<std::optional<ns::Value>>();
        start([result](const ns::Value& value) { *result = value; });
        // A time-out is only an expectation failure: the test goes on with an empty value, and
        // checks on that value then fail as well.
        EXPECT_TRUE(ns::RunLoop::runUntil([&] { return result->has_value(); }, testkit::kSlowWait));
        // On time-out this is a default `ns::Value`, so a hung request reads as a result with no
        // members.
        return result->value_or(ns::Value());
    }
    // The default order is a small partner/total_fee pair; passing `std::nullopt` sends no order
    // at all.
    ns::Value pay(const std::optional<std::string>& order = "partner=\"2088\"&total_fee=\"0.01\"") {
        return await([&](auto done) { processor_->processOrder(order, done); });
    }

    // Yields the code of the result's `error` member, or 0 when that member is missing or holds no
    // error object.
    static long errorCode(const ns::Value& result) {
        auto error = result["error"].objectAs<ns::ErrorObject>();
        return error ? error->error.code : 0;
    }
    // The processor's own failure is the gateway error domain with code 1000; transport failures
    // carry other domains and are told apart by this.
    static bool isGatewayError(const ns::Value& result) {
        auto error = result["error"].objectAs<ns::ErrorObject>();
        return error && error->error.domain == ZorPayGatewayErrorDomain && error->error.code == 1000;
    }

    testkit::PayGatewayServer gateway_;
    // A new processor for each test, so closures and state from one request sequence are not
    // shared with the next test's.
    std::shared_ptr<ZorPayProcessor> processor_ = ZorPayProcessor::create();
    std::vector<Report> reports_;
};

TEST_F(PayGateway, APayRequestIsOpenedByTheGatewayWithItsHeadersAndParameters) {
    // The gateway answers with an `openweb` command whose second argument becomes the `title`
    // member of `params`.
    gateway_.setCommand("loc:openweb('https://cashier.zorare.example/h5/pay?id=7','收银台')");
    const ns::Value result = pay();
    EXPECT_EQ(result, ns::Value::dictionary({{"command", "h5pay"},
                                             {"url", "https://cashier.zorare.example/h5/pay?id=7"},
                                             {"params", ns::Value::dictionary({{"title", "收银台"}})}}));
    // A request the gateway could not take would appear among its refusals; an empty list means it
    // decoded this one.
    EXPECT_TRUE(gateway_.refusals().empty());
    ASSERT_EQ(gateway_.decodedCount(), 1u);
    const testkit::GatewayRequest request = gateway_.decodedRequests()[0];
    EXPECT_EQ(request.path, "/mgw.htm");
    // The request's proto header names the cashier namespace, API name and API version 4.9.0; the
    // config request below uses 5.0.0 instead.
    EXPECT_EQ(request.proto, nlohmann::json::parse(R"({"data":{"namespace":"com.zorare.mobilecashier",
                                                   "api_version":"4.9.0","api_name":"com.zorare.mcpay"}})"));
    // The body is gzipped and the `Msp-Gzip` header says so; a post with no parameter bytes sends
    // `false` instead.
    EXPECT_TRUE(request.gzipped);
    EXPECT_EQ(request.headers.value("Msp-Gzip"), "true");
    EXPECT_EQ(request.headers.value("Operation-Type"), "zorare.msp.cashier.dispatch.bytes");
    EXPECT_EQ(request.headers.value("Version"), "2.0");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/octet-stream");
    const auto& params = request.params;
    EXPECT_EQ(params["action"], nlohmann::json::parse(R"({"type":"cashier","method":"main"})"));
    EXPECT_EQ(params["external_info"], "partner=\"2088\"&total_fee=\"0.01\"");
    EXPECT_EQ(params["app_key"], "7315048296071534");
    EXPECT_EQ(params["vozur"], RAVarida::vozur());
    // The device identifier the processor sends is 24 characters long and matches the one the
    // identifier class hands out.
    EXPECT_EQ(params["vozur"].get<std::string>().size(), 24u);
    // `rfind` from position 0 only matches at the start, so this checks that the user agent begins
    // with the `Msp/15.5.7 (` prefix.
    EXPECT_EQ(params["user_agent"].get<std::string>().rfind("Msp/15.5.7 (", 0), 0u);
    EXPECT_EQ(params["pa"], ZorPayProcessor::appInfo());
    // No terminal has been issued yet, so the request carries no `tid`; after a tid request it
    // does.
    EXPECT_FALSE(params.contains("tid"));
    // The parameter object: the action first, the business member over it, then the device members.
    std::vector<std::string> keys;
    // The parameters are parsed again from the exact text sent, so this check relies on the
    // dictionary keeping the text's member order.
    const ns::Value sent = ns::JSONSerialization::JSONObjectWithString(request.paramText);
    for (const auto& [key, value] : sent.dictionary()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "external_info", "user_agent", "app_key",
                                              "new_client_key", "vozur", "pa"}));
    // The device identifier is kept for later requests; the end code is stored.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("mpvozur"), RAVarida::vozur());
    // Both values are written to user defaults as a side effect of a successful pay request.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults().stringForKey("zor_endcode"), "6001");
}

// The device token chain end to end: the apdid the security gateway hands out in a report is what the
// payment gateway then reads in the user agent's device-token field (its last).
TEST_F(PayGateway, TheReportedApdidReachesThePaymentGatewayInTheUserAgent) {
    // The security SDK keeps the device token of its last report for the rest of the process, with no
    // way back to the one it had before: the test runs in a process of its own.
    KX_TEST_IN_OWN_PROCESS();
    testkit::RpcGateway rpc;
    testkit::SecurityGateway security{rpc};
    security.setReportResult({{"success", true},
                              {"resultCode", "0"},
                              {"apdid", "apdid-from-the-report-42"},
                              {"token", "token-from-the-report"},
                              {"currentTime", "1700000000"}});
    // Starting the token makes the security SDK send one report, whose result sets the apdid it
    // keeps.
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", "TID"}, {"userid", ""}}), nullptr);
    // The report runs on the security manager's async queue; waiting here makes sure the apdid is
    // stored before the pay request reads it.
    ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(security.reports().size(), 1u);

    gateway_.setCommand("loc:openweb('https://cashier.zorare.example/h5/pay?id=7','收银台')");
    pay();
    ASSERT_EQ(gateway_.decodedCount(), 1u);
    const std::string agent = gateway_.decodedRequests()[0].params["user_agent"].get<std::string>();
    ASSERT_FALSE(agent.empty());
    ASSERT_EQ(agent.back(), ')');
    // Takes the text between the first `(` and the final `)`: for `Msp/15.5.7 (a;b;c)` the `(` is
    // at 11 and the length is 18, so `substr(12, 5)` gives `a;b;c`.
    const std::string fields = agent.substr(agent.find('(') + 1, agent.size() - agent.find('(') - 2);
    std::vector<std::string> parts;
    // Splits on `;`, keeping empty fields, so a trailing `;` would leave an empty last part and
    // fail the check below.
    for (std::size_t at = 0;;) {
        const std::size_t end = fields.find(';', at);
        parts.push_back(fields.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(parts.back(), "apdid-from-the-report-42") << agent;
}

TEST_F(PayGateway, EveryAnswerFormGivesTheSameResult) {
    gateway_.setCommand("js://wappay('https://wap.zorare.example/pay','https://shop.example/return')");
    // Gzipped-and-framed, framed and plain JSON must all decode to the same result; the form index
    // is printed on a mismatch.
    for (Form form : {Form::FramedGzip, Form::Framed, Form::Plain}) {
        gateway_.setForm(form);
        EXPECT_EQ(pay(), ns::Value::dictionary({{"command", "wappay"},
                                                {"url", "https://wap.zorare.example/pay"},
                                                {"params", "https://shop.example/return"}}))
            << static_cast<int>(form);
    }
    // One decoded request per form, so no form made the processor send again.
    EXPECT_EQ(gateway_.decodedCount(), 3u);
}

TEST_F(PayGateway, TheCommandsOfTheGrammarReachTheCaller) {
    // The third `openweb` argument is base64 of a JSON object, and it comes back decoded as the
    // `ap_h5_options` dictionary.
    const std::string options =
        cc::base64Encode(std::string_view(R"({"method":"GET","hosts":["zorare.example"]})"));
    const struct {
        std::string command;
        ns::Value expected;
    } cases[] = {
        {"loc:openweb('https://c.zorare.example/a')",
         ns::Value::dictionary({{"command", "h5pay"}, {"url", "https://c.zorare.example/a"}})},
        {"loc:openweb('https://c.zorare.example/a','T','" + options + "')",
         ns::Value::dictionary(
             {{"command", "h5pay"},
              {"url", "https://c.zorare.example/a"},
              {"params", ns::Value::dictionary(
                             {{"title", "T"},
                              {"ap_h5_options", ns::Value::dictionary(
                                                    {{"method", "GET"},
                                                     {"hosts", ns::Value::array({"zorare.example"})}})}})}})},
        {"js://wappay('https://w.zorare.example/p')",
         ns::Value::dictionary({{"command", "wappay"}, {"url", "https://w.zorare.example/p"}})},
        {"js://confirm('t','m','下载','取消','js://download(https://apps.store.example/cn/app/x)','js://"
         "exit()')",
         ns::Value::dictionary(
             {{"command", "confirm"},
              {"confirm_param",
               ns::Value::dictionary(
                   {{"title", "t"},
                    {"message", "m"},
                    {"ok", "下载"},
                    {"cancel", "取消"},
                    {"ok_action", ns::Value::dictionary({{"command", "download"},
                                                         {"url", "https://apps.store.example/cn/app/x"}})},
                    {"cancel_action", ns::Value::dictionary({{"command", "exit"}})}})}})},
    };
    // Each command replaces the last, and each pay is one round trip; the failing command is
    // printed with the mismatch.
    for (const auto& c : cases) {
        gateway_.setCommand(c.command);
        EXPECT_EQ(pay(), c.expected) << c.command;
    }
}

TEST_F(PayGateway, AnUpdateCommandSavesTheTerminalAndWithoutACommandTheAnswerIsRefused) {
    // An `update` command is followed by `exit`, with no command the caller can act on.
    gateway_.setCommand("js://update('x','tid-from-update','clientkey-0123');js://exit()");
    // The terminal and client key are still saved even though the caller gets the gateway error.
    EXPECT_TRUE(isGatewayError(pay()));
    EXPECT_EQ(UIDevice_APEX::tid(), "tid-from-update");
    EXPECT_EQ(UIDevice_APEX::clientKey(), "clientkey-0123");
}

TEST_F(PayGateway, ATidRequestSavesTheTerminalThatLaterRequestsCarry) {
    gateway_.setTerminal("tid-issued-0001", "ck-issued-01");
    const ns::Value answer = await([&](auto done) { processor_->processGenTid(done); });
    // The answer's only member is its error: a tid answer carries no command.
    EXPECT_EQ(answer, ns::Value::dictionary({{"error", answer["error"]}}));  // no command in a tid answer
    EXPECT_TRUE(isGatewayError(answer));
    EXPECT_EQ(UIDevice_APEX::tid(), "tid-issued-0001");
    EXPECT_EQ(UIDevice_APEX::clientKey(), "ck-issued-01");
    EXPECT_EQ(gateway_.decodedRequests()[0].params["action"]["method"], "gentid");
    // A tid request is sent with the `gentid` method and an empty `external_info`.
    EXPECT_EQ(gateway_.decodedRequests()[0].params["external_info"], "");

    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    pay();
    // The second decoded request is the later pay request, which now carries the issued terminal.
    EXPECT_EQ(gateway_.decodedRequests()[1].params["tid"], "tid-issued-0001");
}

TEST_F(PayGateway, AnInfoRequestDeliversTheConfigurationThatIsStored) {
    const nlohmann::json config = {
        {"tbreturl", "https://render.zorare.example/r"},
        {"configQueryInterval", 45},
        {"launchAppSwitch", {{{"scheme", "zorarematrixbwf0cml3"}}, {{"scheme", "zorarehk"}}}}};
    gateway_.setConfig(config);
    // A plain answer, so the configuration comes back as JSON.
    gateway_.setForm(Form::Plain);
    const ns::Value answer = await([&](auto done) { processor_->processGetConfigInfo(done); });
    // The configuration is handed back whole, as the same object the gateway sent.
    EXPECT_EQ(answer, ns::JSONSerialization::JSONObjectWithString(config.dump()));
    const auto request = gateway_.decodedRequests()[0];
    EXPECT_EQ(request.proto["data"]["api_version"], "5.0.0");
    EXPECT_EQ(request.params["action"], nlohmann::json::parse(R"({"type":"sdkConfig","method":"obtain"})"));

    // Storing is a separate step: the processor only delivers the answer, and `updateConfig`
    // writes it under its own keys.
    APConfig::updateConfig(answer);
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.stringForKey("zor_tbreturl"), "https://render.zorare.example/r");
    // The numeric interval of 45 is stored as the string "45".
    EXPECT_EQ(defaults.stringForKey("zor_stop_fetch_config_time"), "45");
    EXPECT_EQ(defaults.stringArrayForKey("zor_launch_scheme"),
              (std::vector<std::string>{"zorarematrixbwf0cml3", "zorarehk"}));

    // A failed fetch leaves the stored configuration as it was.
    gateway_.server().setFaults(testkit::Faults::answering(503));
    const ns::Value failed = await([&](auto done) { processor_->processGetConfigInfo(done); });
    ASSERT_TRUE(failed["error"]);
    // Passing the failed result must not overwrite or clear the two values stored above.
    APConfig::updateConfig(failed);
    EXPECT_EQ(defaults.stringForKey("zor_stop_fetch_config_time"), "45");
    EXPECT_EQ(defaults.stringArrayForKey("zor_launch_scheme"),
              (std::vector<std::string>{"zorarematrixbwf0cml3", "zorarehk"}));
}

TEST_F(PayGateway, AnAuthRequestCarriesTheWebDescriptionAndTheWapParameters) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/auth')");
    await([&](auto done) {
        processor_->processAuthInfo(ZorPayAuthInfo::initWithAppID("1", "2", "https://a.example"), done);
    });
    // The app id, redirect URL and partner from the auth info are written into the `external_info`
    // query, followed by the fixed wap login fields.
    EXPECT_EQ(gateway_.decodedRequests()[0].params["external_info"],
              "app_id=1&redirect_url=https://a.example&partner=2&view=wap&scope=kuaijie&login_goal=auth"
              "&prod_code=WAP_FAST_LOGIN");
}

// A track record as the uploader posts it.
ns::Value logPost(const std::string& record) {
    // The head the uploader sends with a log: the `/sdk/log` API, version 1.0.0 and log version
    // 1.0.
    const std::string proto =
        R"({"data":{"api_name":"/sdk/log","api_version":"1.0.0","params":{"log_v":"1.0"}}})";
    // Both parts go as raw bytes under the keys `processLog` reads.
    return ns::Value::dictionary({{"proto_data", ns::Value(ns::dataFromString(proto))},
                                  {"param_data", ns::Value(ns::dataFromString(record))}});
}

TEST_F(PayGateway, ALogRequestGoesToTheLogEndpointWithOnlyItsGzipHeader) {
    const std::string record = kTrackRecord;
    const ns::Value logDict = logPost(record);
    // A plain answer and a framed gzipped one must both report success.
    for (Form form : {Form::Plain, Form::FramedGzip}) {
        gateway_.setForm(form);
        const ns::Value answer = await([&](auto done) { processor_->processLog(logDict, done); });
        EXPECT_TRUE(answer["result"].boolValue()) << answer.description();
    }
    // Checks the first upload; its parameters reach the endpoint as exactly the record text.
    const auto request = gateway_.decodedRequests()[0];
    EXPECT_EQ(request.path, "/sdklog.do");
    EXPECT_EQ(request.paramText, record);
    // A log post carries neither the operation type nor the app id header that gateway requests
    // have.
    EXPECT_FALSE(request.headers.contains("Operation-Type"));
    EXPECT_FALSE(request.headers.contains("AppId"));
    // A successful upload makes no tracking report.
    EXPECT_TRUE(reports_.empty());
}

// Parameters that give no gzip bytes (there are none) go as they are, and the header says so.
TEST_F(PayGateway, ALogPostWithoutParameterBytesSaysItIsNotGzipped) {
    ns::Value logDict = logPost(kTrackRecord);
    // Replaces the record with zero bytes, so there is nothing to gzip.
    logDict.mutableDictionary().set("param_data", ns::Value(ns::Data()));
    await([&](auto done) { processor_->processLog(logDict, done); });
    // Read from the raw server, not the gateway's decoded list.
    const auto request = gateway_.server().lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Msp-Gzip"), std::optional<std::string>("false"));
}

// A log post that fails is not reported to tracking: the report would join the record that is on its
// way up and make a loop.
TEST_F(PayGateway, AFailedLogPostIsNotItselfReported) {
    const ns::Value logDict = logPost(kTrackRecord);
    // Every request is answered with 500, so the upload fails.
    gateway_.server().setFaults(testkit::Faults::answering(500));
    const ns::Value answer = await([&](auto done) { processor_->processLog(logDict, done); });
    EXPECT_FALSE(answer["error"].isNil()) << answer.description();
    // A failed upload must not make a report, which would join the record being uploaded.
    EXPECT_TRUE(reports_.empty());
}

// The log endpoint takes a track record only in the shape the SDK writes it; another is refused and
// the uploader keeps its file.
TEST_F(PayGateway, TheLogEndpointRefusesARecordNotShapedAsTheSdkWritesIt) {
    const std::string proto =
        R"({"data":{"api_name":"/sdk/log","api_version":"1.0.0","params":{"log_v":"1.0"}}})";
    // Replaces the first match; when `from` is missing it fails the check and leaves the text
    // unchanged so the case still runs.
    auto swap = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string good = kTrackRecord;
    const struct {
        const char* name;
        std::string record;
        std::string head;
        // An empty refusal marks a case the endpoint accepts.
        const char* refusal;  // "" when taken
    } cases[] = {
        {"as written", good, proto, ""},
        {"groups the SDK could not make", swap(good, "(com.tolvek.game,1,-,-,-)", "(-)"), proto, ""},
        {"head of another version", good, swap(proto, "1.0.0", "1.1.0"), "log head"},
        {"no brackets", good.substr(1), proto, "log record is not bracketed"},
        {"a line break in an error's detail", swap(good, "^wr,calledH5pay,-,-", "^wr,calledH5pay,a\nb,-"),
         proto, ""},
        {"a line break between groups", swap(good, ",(-),(-),(", ",(-),\n(-),("), proto,
         "log record does not hold its eleven groups"},
        {"a group too many", swap(good, ",(-),(-),(", ",(-),(-),(-),("), proto,
         "log record does not hold its eleven groups"},
        {"an unused group filled", swap(good, ",(-),(-),(", ",(x),(-),("), proto,
         "log record's unused groups are not \"-\""},
        {"error with an empty code", swap(good, "^wr,calledH5pay,", "^wr,,"), proto,
         "error \"wr,,-,-\" has a value that is not safe"},
        {"a group missing", swap(good, ",(-),(-),(", ",(-),("), proto,
         "log record does not hold its eleven groups"},
        {"opening time in another format", swap(good, "2026-01-31 08:05:09:042", "2026/01/31"), proto,
         "log record's opening time"},
        {"order group short", swap(good, "(2017,A，1,-,-,-,-,-)", "(2017,A，1,-,-,-,-)"), proto,
         "order group has 6 fields, not 7"},
        {"unsafe value", swap(good, "A，1", "A#1"), proto, "order field 2 is not safe"},
        {"empty value", swap(good, "(tid01,", "(,"), proto, "identity field 1 is not safe"},
        {"SDK of another protocol", swap(good, "com.zorare.mcpay,5.0.0", "com.zorare.mcpay,4.9.0"), proto,
         "SDK field 6 is \"4.9.0\", not \"5.0.0\""},
        {"idiom unknown", swap(good, "(iphone,", "(watch,"), proto, "SDK group's idiom is \"watch\""},
        {"device of another system", swap(good, "(CN,ios,", "(CN,android,"), proto,
         "device field 2 is \"android\", not \"ios\""},
        {"no error", swap(good, "ne,net（http err（-1001））,-,-^wr,calledH5pay,-,-", "-"), proto,
         "error \"-\" is not kind, code, detail, -"},
        {"error of an unknown kind", swap(good, "^wr,", "^xx,"), proto, "error kind \"xx\""},
        {"closing time missing", swap(good, ",(2026-01-31 08:05:10:001)]", ",()]"), proto,
         "log record's closing time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count before this case, so each case adds at most one refusal of its own.
        const std::size_t before = gateway_.refusals().size();
        const ns::Value logDict =
            ns::Value::dictionary({{"proto_data", ns::Value(ns::dataFromString(c.head))},
                                   {"param_data", ns::Value(ns::dataFromString(c.record))}});
        const ns::Value answer = await([&](auto done) { processor_->processLog(logDict, done); });
        // `!*c.refusal` is true only when the refusal is empty, so accepted records must report
        // success and refused ones must not.
        EXPECT_EQ(answer["result"].boolValue(), !*c.refusal) << answer.description();
        const auto refusals = gateway_.refusals();
        // A refused record adds exactly one refusal and an accepted one adds none; the last
        // refusal must match the expected text.
        ASSERT_EQ(refusals.size(), before + (*c.refusal ? 1 : 0));
        if (*c.refusal) EXPECT_EQ(refusals.back(), c.refusal);
    }
}

TEST_F(PayGateway, AKeyUpdateResendsOnceUnderTheNewKey) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    // The gateway answers the first request with a new key, and the processor sends that request
    // again once under it.
    gateway_.rotateKey(1);
    EXPECT_EQ(pay()["command"], "h5pay");
    // Two decoded requests: the first, and its resend under the new key.
    EXPECT_EQ(gateway_.decodedCount(), 2u);
    EXPECT_TRUE(gateway_.refusals().empty());
    // The key the gateway announced is now the one the security layer holds.
    EXPECT_EQ(ZorPaySecurity::sharedSecurity().publicKey(), gateway_.publicKeyBase64());
    // Each send uses a fresh session key.
    EXPECT_NE(gateway_.decodedRequests()[0].sessionKey, gateway_.decodedRequests()[1].sessionKey);
}

TEST_F(PayGateway, ASecondKeyUpdateForOneRequestIsRefused) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    gateway_.setForm(Form::Plain);
    // Two rotations: the resend is answered with another key, which the processor refuses instead
    // of sending a third time.
    gateway_.rotateKey(2);
    EXPECT_TRUE(isGatewayError(pay()));
    // Only the original request and one resend reached the gateway.
    EXPECT_EQ(gateway_.decodedCount(), 2u);
    EXPECT_TRUE(gateway_.refusals().empty());
}

TEST_F(PayGateway, AKeyThatIsNoRsaKeyIsNotTaken) {
    gateway_.setForm(Form::Plain);
    gateway_.setResponder([](const testkit::GatewayRequest&) {
        // The announced value is not an RSA key.
        return nlohmann::json{{"public_key", "bm90IGEga2V5"}};
    });
    EXPECT_TRUE(isGatewayError(pay()));
    // A key that was not taken makes no resend.
    EXPECT_EQ(gateway_.decodedCount(), 1u);
    // The keychain holds no `public_key` afterwards.
    EXPECT_FALSE(APKKeychainBindings::sharedKeychainBindings()->stringForKey("public_key"));
}

// A plain answer that announces a key is a key update and nothing more: a terminal beside the key
// is not taken, and the request goes again under the new key.
TEST_F(PayGateway, APlainKeyAnswerGivesOnlyItsKey) {
    gateway_.setForm(Form::Plain);
    const std::string key = gateway_.publicKeyBase64();
    auto answered = std::make_shared<std::atomic<int>>(0);
    gateway_.setResponder([answered, key](const testkit::GatewayRequest&) -> nlohmann::json {
        // The counter is shared by pointer so every call of the responder sees it; only the first
        // answer announces the key, and later ones carry the command.
        if ((*answered)++ == 0)
            return {{"public_key", key}, {"tid", "tid-beside-key"}, {"client_key", "ck-beside-01"}};
        return {{"form", {{"onload", {{"name", "loc:openweb('https://c.zorare.example/a')"}}}}}};
    });
    EXPECT_EQ(pay()["command"], "h5pay");
    EXPECT_EQ(gateway_.decodedCount(), 2u);
    EXPECT_EQ(ZorPaySecurity::sharedSecurity().publicKey(), key);
    // The terminal and client key beside the key were ignored.
    EXPECT_NE(UIDevice_APEX::tid(), "tid-beside-key");
    EXPECT_NE(UIDevice_APEX::clientKey(), "ck-beside-01");
    // The resend carries no `tid`, because none was taken from the key answer.
    EXPECT_FALSE(gateway_.decodedRequests()[1].params.contains("tid"));
}

// The host match ignores case and accepts only the gateway host itself over https: plain http, a
// host that merely starts with it, and another host are all refused.
TEST_F(PayGateway, KeysAreTakenOnlyFromTheGatewayHostOverHttps) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://mobilegw.zorare.example/mgw.htm", true},
        {"https://MOBILEGW.zorare.example/sdklog.do", true},
        {"http://mobilegw.zorare.example/mgw.htm", false},
        {"https://mobilegw.zorare.example.evil.example/mgw.htm", false},
        {"https://cashier.zorare.example/mgw.htm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZorPayNetwork::isGatewayAnswer(ns::URL::URLWithString(c.url)), c.accepted) << c.url;
    // With no URL there is no gateway answer.
    EXPECT_FALSE(ZorPayNetwork::isGatewayAnswer(std::nullopt));
}

// The gateway sends the request on to another host, which announces a key: the key is not taken.
TEST_F(PayGateway, AKeyAnnouncedByAHostTheGatewayRedirectedToIsNotTaken) {
    const std::string other = "keys.zorare.example";
    std::atomic<int> asked{0};
    const std::string key = gateway_.publicKeyBase64();
    // The counter records how many requests reached the other host, which is how the test sees
    // whether a resend happened.
    const testkit::Handler announce = [&asked, key](const testkit::RecordedRequest&) {
        ++asked;
        nlohmann::json body;
        body["data"]["params"]["public_key"] = key;
        return testkit::Reply::json(body);
    };
    testkit::StandInServer elsewhere(testkit::StandInServer::Options::https({other}));
    // Routes for POST and GET both announce, so the request is counted whichever method it arrives
    // with after the redirect.
    elsewhere.route("POST", "/mgw\\.htm", announce);
    elsewhere.route("GET", "/mgw\\.htm", announce);
    elsewhere.publish(other, 443);
    // Takes the gateway's host name for this test so the pay request lands here first.
    testkit::StandInServer rogue(testkit::StandInServer::Options::https({testkit::PayGatewayServer::kHost}));
    rogue.post("/mgw\\.htm", [other](const testkit::RecordedRequest&) {
        // A 307 sends the request on to the other host.
        return testkit::Reply::redirect("https://" + other + "/mgw.htm", 307);
    });
    rogue.publish(testkit::PayGatewayServer::kHost, 443);
    EXPECT_TRUE(isGatewayError(pay()));
    // The other host was reached once; a taken key would have led to a second request.
    EXPECT_EQ(asked.load(), 1) << "a taken key would have sent the request again";
}

TEST_F(PayGateway, ATransportFailureDeliversItsErrorAndIsReported) {
    gateway_.server().setFaults(testkit::Faults::answering(500));
    const ns::Value failed = pay();
    // A 500 answer becomes error code -1011.
    EXPECT_EQ(errorCode(failed), -1011);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].kind, "net");
    // One report of kind `net` whose type includes the code.
    EXPECT_EQ(reports_[0].type, "net(http err(-1011))");

    reports_.clear();
    // The connection is dropped without an answer, so the error comes from the URL loading system.
    gateway_.server().setFaults(testkit::Faults::dropped());
    const ns::Value dropped = pay();
    auto error = dropped["error"].objectAs<ns::ErrorObject>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error.domain, "NSURLErrorDomain");
    ASSERT_EQ(reports_.size(), 1u);
    // The report's detail is the error's description and the gateway URL, separated by `|` in
    // parentheses.
    EXPECT_EQ(reports_[0].detail,
              ns::format("(%@|%@)", error->error.localizedDescription(), ZorPayNetwork::gatewayURL()));
}

TEST_F(PayGateway, UnusableAnswersDeliverTheGatewayError) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    // A body the processor cannot read gives the gateway error, not a crash.
    gateway_.server().setFaults(testkit::Faults::garbage());
    EXPECT_TRUE(isGatewayError(pay()));

    // An answer cut short.
    gateway_.server().clearFaults();
    gateway_.server().setFaults(testkit::Faults::truncated(40));
    const ns::Value truncated = pay();
    // A truncated answer only has to fail; its error kind is not checked.
    EXPECT_TRUE(truncated["error"]);
}

TEST(PayGatewayGzip, AnAnswerInflatesUpToItsLimitAndNoFurther) {
    // Zeros compress well, so even the larger size packs small; the exact limit inflates and one
    // byte more returns nothing.
    for (const std::size_t size : {ZorPayProcessor::kGunzipLimit, ZorPayProcessor::kGunzipLimit + 1}) {
        const auto packed = ZorPayProcessor::gzipCompressWithData(ns::Data(size, '0'));
        ASSERT_TRUE(packed);
        // The packed form must stay below 99999 bytes, the largest value a five-digit length field
        // holds.
        ASSERT_LT(packed->size(), 99999u) << "fits one length field";
        const auto unpacked = ZorPayProcessor::gzipDecompressWithData(*packed);
        EXPECT_EQ(unpacked.has_value(), size <= ZorPayProcessor::kGunzipLimit) << size;
        if (unpacked) EXPECT_EQ(*unpacked, ns::Data(size, '0'));
    }
}

TEST_F(PayGateway, AnAnswerThatInflatesBeyondItsLimitIsUnusable) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    for (const std::size_t size : {ZorPayProcessor::kGunzipLimit, ZorPayProcessor::kGunzipLimit + 1}) {
        SCOPED_TRACE(size);
        // The gateway's own answer, padded so that its JSON text is `size` bytes long.
        gateway_.setResponder([&](const testkit::GatewayRequest& request) {
            nlohmann::json reply = gateway_.defaultReply(request);
            reply["pad"] = "";
            // Measures the reply with an empty pad, then adds `size - bare` blanks, which need no
            // escaping, so the dumped text is exactly `size` bytes.
            const std::size_t bare = reply.dump().size();
            reply["pad"] = std::string(size - bare, ' ');
            return reply;
        });
        reports_.clear();
        const ns::Value result = pay();
        // At the limit the command arrives without any report; one byte over, the caller gets the
        // gateway error and one unzip report.
        if (size <= ZorPayProcessor::kGunzipLimit) {
            EXPECT_EQ(result["command"], ns::Value("h5pay")) << result.description();
            EXPECT_TRUE(reports_.empty());
        } else {
            EXPECT_TRUE(isGatewayError(result)) << result.description();
            ASSERT_EQ(reports_.size(), 1u);
            EXPECT_EQ(reports_[0].type, "deCryptGzip(unzip err)");
        }
    }
}

TEST_F(PayGateway, ABodyThatDoesNotDecryptIsReportedToTracking) {
    // A framed answer whose body is no whole number of cipher blocks.
    testkit::StandInServer rogue(testkit::StandInServer::Options::https({testkit::PayGatewayServer::kHost}));
    // Seven body bytes are no whole number of cipher blocks, so decryption has to fail.
    const testkit::Handler undecryptable = [](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "application/octet-stream";
        reply.header("Msp-Gzip", "true");
        const std::string head = R"({"data":{"params":{}}})";
        // The head `{"data":{"params":{}}}` is 22 bytes, so its length field reads `00022`; then
        // comes the body length `00007` and the seven bytes.
        reply.body = ns::format("%05d", static_cast<int>(head.size())) + head + "00007" + std::string(7, 'z');
        return reply;
    };
    rogue.post("/mgw\\.htm", undecryptable);
    // The log endpoint gives the same bad answer, so the upload below fails the same way.
    rogue.post("/sdklog\\.do", undecryptable);
    rogue.publish(testkit::PayGatewayServer::kHost, 443);
    EXPECT_TRUE(isGatewayError(pay()));
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_[0].kind, "biz");
    // A decryption failure is reported with kind `biz`, not `net`.
    EXPECT_EQ(reports_[0].type, "deCryptGzip(decrypt err)");

    // A log upload's failure is not reported: the report would become the next upload.
    reports_.clear();
    const std::string proto =
        R"({"data":{"api_name":"/sdk/log","api_version":"1.0.0","params":{"log_v":"1.0"}}})";
    const ns::Value logDict =
        ns::Value::dictionary({{"proto_data", ns::Value(ns::dataFromString(proto))},
                               {"param_data", ns::Value(ns::dataFromString(std::string(kTrackRecord)))}});
    // The upload fails to decrypt too, but adds nothing to `reports_`.
    await([&](auto done) { processor_->processLog(logDict, done); });
    EXPECT_TRUE(reports_.empty());
}

TEST_F(PayGateway, ARequestTooLargeForItsLengthFieldIsRefusedBeforeSending) {
    // Incompressible text: its ciphertext would need more than five digits.
    const ns::Value result = pay(cc::base64Encode(cc::randomBytes(120000)));
    EXPECT_TRUE(isGatewayError(result));
    // The refusal happens before sending: the server saw no request.
    EXPECT_EQ(gateway_.server().requestCount(), 0u);
}

TEST_F(PayGateway, EachRequestKeepsItsOwnClosure) {
    // Each answer echoes the request's `external_info` into the URL, so each result shows which
    // request it answers.
    gateway_.setResponder([](const testkit::GatewayRequest& request) {
        return nlohmann::json{
            {"form",
             {{"onload",
               {{"name", "loc:openweb('https://c.zorare.example/" +
                             request.params["external_info"].get<std::string>() + "')"}}}}}};
    });
    // The delay keeps both requests in flight together.
    gateway_.server().setFaults(testkit::Faults::delayed(0.2));
    std::optional<ns::Value> first, second;
    // Closures fill separate slots; a mixed-up closure would put "two" in `first` or leave one
    // slot empty.
    processor_->processOrder("one", [&](const ns::Value& v) { first = v; });
    processor_->processOrder("two", [&](const ns::Value& v) { second = v; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return first && second; }, testkit::kSlowWait));
    EXPECT_EQ((*first)["url"], "https://c.zorare.example/one");
    EXPECT_EQ((*second)["url"], "https://c.zorare.example/two");
}

TEST_F(PayGateway, PayRequestsShowTheLoadingBadgeWhileTheyRunAndTidRequestsDoNot) {
    // A key, visible window gives the badge somewhere to appear.
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    // The server holds the answer, so the badge stays up long enough to be seen.
    gateway_.server().setFaults(testkit::Faults::holding());
    std::optional<ns::Value> result;
    processor_->processOrder("order", [&](const ns::Value& v) { result = v; });
    EXPECT_TRUE(
        ns::RunLoop::runUntil([] { return ZorPayLoadView::shownBadge() != nullptr; }, testkit::kWait));
    gateway_.server().clearFaults();
    // Clears the hold before releasing, so the held answer goes out and later requests are not
    // held.
    gateway_.server().releaseHeld();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return result.has_value(); }, testkit::kSlowWait));
    EXPECT_TRUE(
        ns::RunLoop::runUntil([] { return ZorPayLoadView::shownBadge() == nullptr; }, testkit::kWait));

    bool shown = false;
    std::optional<ns::Value> tid;
    // A tid request must finish without the badge ever showing.
    processor_->processGenTid([&](const ns::Value& v) { tid = v; });
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] {
            // Sampled on every pass of the loop and latched, so a badge shown only briefly is
            // still caught.
            shown = shown || ZorPayLoadView::shownBadge();
            return tid.has_value();
        },
        30));
    EXPECT_FALSE(shown);
}

TEST_F(PayGateway, ANilOrderSendsAnEmptyExternalInfoWhichTheGatewayRefuses) {
    gateway_.setCommand("loc:openweb('https://c.zorare.example/a')");
    // With no order, `external_info` is sent empty.
    const ns::Value result = pay(std::nullopt);
    // The gateway refuses it before decoding, so the request is not counted as decoded.
    EXPECT_EQ(gateway_.refusals(), std::vector<std::string>{"empty external_info"});
    EXPECT_EQ(gateway_.decodedCount(), 0u);
    // The caller still gets an error, not a command.
    EXPECT_FALSE(result["error"].isNil()) << "a refused payment is no command";
}

}  // namespace

// An answer that comes a byte at a time, each within the idle time-out, ends at the request's
// deadline with the URL loading system's time-out.
TEST_F(PayGateway, ADribbledAnswerEndsAtTheDeadline) {
    // Lowers the request deadline to 2.0 so the dribbled answer runs past it quickly.
    testkit::RestoreSetting lowered(ZorPayNetwork::requestDeadline, 2.0);
    gateway_.setCommand("js://wappay('https://wap.zorare.example/pay','https://shop.example/return')");
    // One byte at a time keeps each gap under the idle time-out, so only the overall deadline can
    // end it.
    gateway_.server().setFaults(testkit::Faults::dribbled(1));
    auto error = pay()["error"].objectAs<ns::ErrorObject>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error.domain, ns::URLErrorDomain);
    // The deadline ends with the URL loading system's time-out error.
    EXPECT_EQ(error->error.code, ns::URLErrorTimedOut);
}

// Answers without bound end the request past the transport's bound (counted after any gzip
// decoding of the transfer) with the URL loading system's error; an answer exactly at it is read.
TEST_F(PayGateway, AnswersPastTheTransportsBoundFail) {
    // The answer-length bound of the transport, counted after gzip decoding of the transfer.
    constexpr std::size_t kMax = ZorPayNetwork::kMaxAnswerLength;
    gateway_.setCommand("js://wappay('https://wap.zorare.example/pay','https://shop.example/return')");
    gateway_.setForm(Form::Plain);  // JSON, which takes the padding's blanks
    // Each case sets its own fault and says whether an answer that size is read or refused.
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        gateway_.server().setFaults(c.faults);
        const ns::Value result = pay();
        if (c.read) {
            EXPECT_EQ(result["command"], ns::Value("wappay"));
        } else {
            auto error = result["error"].objectAs<ns::ErrorObject>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->error.domain, ns::URLErrorDomain);
            // An answer past the bound fails with the URL loading system's length error.
            EXPECT_EQ(error->error.code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}
