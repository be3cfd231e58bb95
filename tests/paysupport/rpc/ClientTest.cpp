// The RPC client against the gateway stand-in: the form body and headers, compression, the reply
// checks and their errors, synchronous and asynchronous calls, interceptors and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "paysupport/rpc/APHTTPCookieStorage.h"
#include "paysupport/rpc/DTGZipUtil.h"
#include "paysupport/rpc/DTRpcUtils.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "tests/paysupport/rpc/RpcTestSupport.h"

namespace {

// Success payload shared by most tests; the checks read it back through RpcReportResult as apdid
// "AP" and token "TK".
const nlohmann::json kReport = {{"success", true}, {"resultCode", "0"}, {"apdid", "AP"}, {"token", "TK"}};

// Builds a one-element parameter array holding a boxed RpcBase with only os set; on the wire it
// becomes [{"os":...}], so no other RpcBase field is serialized when unset.
ns::Array oneBase(std::string os) {
    RpcBase base;
    base.os = std::move(os);
    return {boxedModel(base)};
}

}  // namespace

TEST_F(RpcGatewayTest, PostsTheFormWithItsHeadersAndDecodesTheResult) {
    gateway.answer("zorare.test.report", testkit::RpcGateway::success(kReport));
    // The cookie's domain has a leading dot, so it matches the gateway host; the Cookie header is
    // expected to carry it as "sid=42;" with a trailing semicolon.
    auto cookie = ns::HTTPCookie::cookieWithProperties({{ns::HTTPCookieName, "sid"},
                                                        {ns::HTTPCookieValue, "42"},
                                                        {ns::HTTPCookieDomain, ".zorare.example"}});
    APHTTPCookieStorage::sharedHTTPCookieStorage().setCookie(cookie);

    // A synchronous call: it returns the decoded result value or raises a DTRpcException, as the
    // later failure tests show.
    ns::Value result =
        DTRpcClient::defaultClient().executeMethod(method("zorare.test.report"), oneBase("i/s"));

    auto report = modelFrom<RpcReportResult>(result);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->success);
    EXPECT_EQ(report->apdid, "AP");
    auto call = gateway.lastCall();
    ASSERT_TRUE(call);
    // requestData is the JSON of the parameters, percent-encoded: for os "i/s", [{"os":"i/s"}]
    // turns into %5B%7B%22os%22%3A%22i%2Fs%22%7D%5D, with the slash escaped as %2F.
    EXPECT_EQ(call->request.body,
              "operationType=zorare.test.report&requestData=%5B%7B%22os%22%3A%22i%2Fs%22%7D%5D");
    EXPECT_EQ(call->requestData, nlohmann::json::parse(R"([{"os":"i/s"}])"));
    EXPECT_EQ(call->request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(call->request.header("Connection").value_or(""), "Keep-Alive");
    EXPECT_EQ(call->request.header("Cookie"), "sid=42;");
    // Without compression, Content-Length is the plain body's byte count.
    EXPECT_EQ(call->request.header("Content-Length"), std::to_string(call->request.body.size()));
    EXPECT_FALSE(call->request.header("If-None-Match")) << "nothing cached yet";
    EXPECT_FALSE(call->gzipped);
    EXPECT_TRUE(gateway.refusals().empty())
        << "path, method, content type and uuid as the gateway wants them";
}

// The form's own separators inside a parameter are escaped, so the gateway reads the parameter whole.
TEST_F(RpcGatewayTest, FormSeparatorsInAParameterAreEscaped) {
    gateway.answer("t.form", testkit::RpcGateway::success(kReport));
    // Worked escaping: & becomes %26, = becomes %3D, + becomes %2B, % becomes %25 and the space
    // becomes %20, while ~ stays as it is; the gateway then parses the value back unchanged.
    DTRpcClient::defaultClient().executeMethod(method("t.form"), oneBase("a&b=c+d%e f~"));
    auto call = gateway.lastCall();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->request.body,
              "operationType=t.form&requestData=%5B%7B%22os%22%3A%22a%26b%3Dc%2Bd%25e%20f~%22%7D%5D");
    EXPECT_EQ(call->requestData, nlohmann::json::parse(R"([{"os":"a&b=c+d%e f~"}])"));
}

TEST_F(RpcGatewayTest, MissingOrEmptyParamsSendAnEmptyArray) {
    gateway.answer("t.empty", testkit::RpcGateway::success(kReport));
    // The first pass has no parameters at all, the second an empty array; the two give different
    // bodies.
    for (const auto& params : {std::optional<ns::Array>(), std::optional<ns::Array>(ns::Array{})}) {
        DTRpcClient::defaultClient().executeMethod(method("t.empty"), params);
        // With params absent the brackets go out literally as [], while an empty array is
        // percent-encoded to %5B%5D.
        EXPECT_EQ(gateway.lastCall()->request.body, params ? "operationType=t.empty&requestData=%5B%5D"
                                                           : "operationType=t.empty&requestData=[]");
    }
    // A null element serializes as JSON null inside the array, giving %5Bnull%5D.
    EXPECT_EQ(ns::stringFromData(DTRpcOperation::buildRequestDataWithMethod({"t", nullptr, "", nullptr},
                                                                            ns::Array{ns::Value::null()})),
              "operationType=t&requestData=%5Bnull%5D");
}

TEST_F(RpcGatewayTest, CompressesBodiesFrom160BytesWhenAllowed) {
    gateway.answer("t.gzip", testkit::RpcGateway::success(kReport));
    // The body is 45 bytes around the string: 114 characters give 159 bytes, 115 give 160.
    const std::pair<std::size_t, bool> cases[] = {{114, false}, {115, true}};
    // Worked threshold: "operationType=t.gzip&requestData=" is 33 bytes and the escaped brackets
    // and quotes around the string add 12 more, so 114 x's give 159 bytes (sent plain) and 115
    // give 160 (gzipped).
    for (const auto& [length, compressed] : cases) {
        ns::Array params{std::string(length, 'x')};
        ns::Data body = DTRpcOperation::buildRequestDataWithMethod({"t.gzip", nullptr, "", nullptr}, params);
        ASSERT_EQ(body.size(), length + 45);
        // The second method argument turns compression on for this method.
        DTRpcClient::defaultClient().executeMethod(method("t.gzip", true), params);
        auto call = gateway.lastCall();
        EXPECT_EQ(call->gzipped, compressed) << body.size();
        EXPECT_EQ(call->request.body, ns::stringFromData(body)) << "the gateway reads the original form";
        // The test gateway records the body after unpacking it, but Content-Length must be the
        // compressed size, so the expected length is computed by gzipping the same body again.
        std::size_t sent = compressed ? DTGZipUtil::compressGZip(body)->size() : body.size();
        EXPECT_EQ(call->request.header("Content-Length"), std::to_string(sent));
    }
    // Even at 400 characters, well past 160, nothing is compressed when the method's flag is
    // false.
    DTRpcClient::defaultClient().executeMethod(method("t.gzip", false), ns::Array{std::string(400, 'x')});
    EXPECT_FALSE(gateway.lastCall()->gzipped) << "compression off in the configuration";
}

TEST_F(RpcGatewayTest, FailuresRaiseWithTheirCodes) {
    struct Case {
        std::string name;
        testkit::Reply reply;
        long code;
        std::string reason;  // the exception's reason: the error's description
    };
    // The result holds bytes that are not valid UTF-8 while the content type claims utf-8; the
    // client reports this as code 1.
    testkit::Reply notUtf8 = testkit::Reply::text("{\"resultStatus\":1000,\"result\":\"\xff\xfe\"}");
    notUtf8.contentType = "application/json; charset=utf-8";
    // apdid arrives as a number where the model wants a string, so decoding the result fails with
    // code 3.
    testkit::Reply badResult = testkit::RpcGateway::success({{"apdid", 5}});
    // Gateway failures keep resultStatus as the code, with tips taking the place of the memo when
    // given. A reply lacking resultStatus yields code 0 with reason "0". Any HTTP status other
    // than 200, including 201 with a valid body, yields code 0 and the generic message. A JSON
    // array or a non-JSON body yields code 2.
    const Case cases[] = {
        {"status", testkit::RpcGateway::failure(3001, "memo text"), 3001, "memo text"},
        {"tips", testkit::RpcGateway::failure(3002, "memo text", "tips text"), 3002, "tips text"},
        {"nostatus", testkit::Reply::json({{"result", 1}}), 0, "0"},
        {"http500", testkit::Reply::text("{}", 500), 0, "系统错误，请稍候再试。"},
        {"http201", testkit::Reply::text("{\"resultStatus\":1000,\"result\":{}}", 201), 0,
         "系统错误，请稍候再试。"},
        {"array", testkit::Reply::json(nlohmann::json::array({1})), 2, "服务端返回的数据格式不正确。"},
        {"notjson", testkit::Reply::text("<html>"), 2, "服务端返回的数据格式不正确。"},
        {"notutf8", notUtf8, 1, "服务端返回的数据为空。"},
        {"decode", badResult, 3, "反序列化对象出错"},
    };
    for (const auto& c : cases) {
        gateway.answer("t." + c.name, c.reply);
        auto [code, reason] = failureOf(method("t." + c.name));
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST_F(RpcGatewayTest, ErrorsCarryReasonsCausesAndTheOperation) {
    gateway.answer("t.http", testkit::Reply::text("{}", 500));
    try {
        DTRpcClient::defaultClient().executeMethod(method("t.http"), ns::Array{});
        FAIL() << "no exception";
    } catch (const DTRpcException& e) {
        EXPECT_EQ(e.name, "DTRpcException");
        // The HTTP status is reported in the failure-reason entry of userInfo, while the
        // exception's reason is the generic message checked in the table above.
        EXPECT_EQ(e.userInfo[ns::LocalizedFailureReasonErrorKey].string(), "服务器返回的 HTTP 状态码: 500");
        // The failing operation itself travels in userInfo under "operation", so a handler can
        // inspect it.
        EXPECT_TRUE(e.userInfo["operation"].objectAs<DTRpcOperation>());
    }
    // A dropped connection is a transport failure: code 0 with the network message, and the
    // underlying error is kept under kDTRpcErrorCauseError.
    gateway.server().setFaults(testkit::Faults::dropped());
    try {
        DTRpcClient::defaultClient().executeMethod(method("t.drop"), ns::Array{});
        FAIL() << "no exception";
    } catch (const DTRpcException& e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.reason, "网络无法连接");
        EXPECT_TRUE(e.userInfo[kDTRpcErrorCauseError].objectAs<ns::ErrorObject>());
    }
}

TEST_F(RpcGatewayTest, NoResultMeansNothingWithoutAnError) {
    gateway.answer("t.noresult", testkit::Reply::json({{"resultStatus", 1000}}));
    gateway.answer("t.untyped", testkit::RpcGateway::success(kReport));
    // A success status with no result field raises nothing; failureOf's -1 marks that no failure
    // was caught.
    EXPECT_EQ(failureOf(method("t.noresult")).first, -1);
    // The call returns a nil value instead.
    EXPECT_TRUE(DTRpcClient::defaultClient().executeMethod(method("t.noresult"), ns::Array{}).isNil());
    EXPECT_TRUE(
        DTRpcClient::defaultClient().executeMethod(method("t.untyped", false, ""), ns::Array{}).isNil());
    gateway.answer("t.string", testkit::RpcGateway::success("{\"success\":true}"));
    // With a string return type the result field is handed back as the raw JSON string, not as a
    // parsed object.
    EXPECT_EQ(DTRpcClient::defaultClient()
                  .executeMethod(method("t.string", false, "@\"NSString\""), ns::Array{})
                  .string(),
              "{\"success\":true}");
}

TEST_F(RpcGatewayTest, FailureLogNamesTheCallAndCodeOnly) {
    gateway.answer("t.secret", testkit::RpcGateway::failure(3001, "memo with device data"));
    ns::LogCapture log(true);
    failureOf(method("t.secret"));
    // The failure log line carries only the operation type and the code; the memo, which may hold
    // device data, must not appear.
    EXPECT_TRUE(log.contains("operationType=t.secret\nerror.code=3001"));
    EXPECT_FALSE(log.contains("memo with device data"));
}

TEST_F(RpcGatewayTest, AsynchronousCallsCompleteOnTheMainQueue) {
    gateway.answer("t.async", testkit::RpcGateway::success(kReport));
    gateway.answer("t.asyncfail", testkit::RpcGateway::failure(3005, "m"));
    int done = 0;
    ns::Value result;
    std::optional<ns::Error> failure;
    // Builds a completion that writes into whichever target is non-null. Each completion throws
    // after counting, so the test also checks that the client contains an exception thrown from a
    // callback: otherwise the run loop would not reach done == 2.
    auto onMain = [&](ns::Value* into, std::optional<ns::Error>* error) {
        return [&, into, error](ns::Value r, std::optional<ns::Error> e) {
            EXPECT_TRUE(ns::Thread::isMainThread());
            if (into) *into = r;
            if (error) *error = e;
            ++done;
            throw std::runtime_error("dropped by the client");
        };
    };
    DTRpcClient::defaultClient().executeMethodAsync(method("t.async"), ns::Array{}, onMain(&result, nullptr));
    DTRpcClient::defaultClient().executeMethodAsync(method("t.asyncfail"), ns::Array{},
                                                    onMain(nullptr, &failure));
    // Both completions are delivered on the main queue, so the main run loop must be pumped until
    // they have run.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done == 2; }, testkit::kLongWait));
    EXPECT_EQ(modelFrom<RpcReportResult>(result)->token, "TK");
    ASSERT_TRUE(failure);
    // Asynchronous failures come back as an ns::Error in DTRpcErrorDomain carrying the gateway's
    // resultStatus.
    EXPECT_EQ(failure->domain, DTRpcErrorDomain);
    EXPECT_EQ(failure->code, 3005);
}

TEST_F(RpcGatewayTest, CallsFromSeveralThreadsAtOnce) {
    // The echo operation returns each caller's os as its token, so every reply can be matched to
    // the exact call that sent it.
    gateway.registerOperation("t.echo", [](const testkit::RpcCall& call) {
        return testkit::RpcGateway::success({{"success", true}, {"token", call.requestData[0]["os"]}});
    });
    DTRpcMethod echo = method("t.echo");
    std::atomic<int> matched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                std::string os = std::to_string(t) + "-" + std::to_string(i);
                auto report =
                    modelFrom<RpcReportResult>(DTRpcClient::defaultClient().executeMethod(echo, oneBase(os)));
                // A reply counts only if it reached the thread that made that call; 4 threads
                // times 4 calls must give 16 matches.
                if (report && report->token == os) ++matched;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(matched, 16);
}

namespace {

// What a recorder does to the operation besides logging: nothing, cancel it before sending, or hand
// back no operation before or after the call.
enum class Meddle { None, Refuse, DropBefore, DropAfter };

class Recorder : public DTRpcInterceptor {
public:
    // The client keeps its interceptors for the whole process and has no way to remove them: once the
    // test that owns the log has ended (the log is gone), the recorder lets every call pass untouched.
    Recorder(std::string name, const std::shared_ptr<std::vector<std::string>>& log, bool refuse = false)
        : Recorder(std::move(name), log, refuse ? Meddle::Refuse : Meddle::None) {}
    Recorder(std::string name, const std::shared_ptr<std::vector<std::string>>& log, Meddle meddle)
        : name_(std::move(name)), log_(log), meddle_(meddle) {}
    // Logs and then, when refusing, sets a cancellation error on the operation before it is sent;
    // returning nullptr hands the client no operation.
    std::shared_ptr<DTRpcOperation> beforeRpcOperation(std::shared_ptr<DTRpcOperation> operation) override {
        // Once the owning test's log is destroyed, the lock fails and the operation passes
        // untouched.
        auto log = log_.lock();
        if (!log) return operation;
        log->push_back("before " + name_);
        if (meddle_ == Meddle::Refuse) operation->setError(ns::Error("NSURLErrorDomain", -999));
        return meddle_ == Meddle::DropBefore ? nullptr : operation;
    }
    std::shared_ptr<DTRpcOperation> afterRpcOperation(std::shared_ptr<DTRpcOperation> operation) override {
        auto log = log_.lock();
        if (!log) return operation;
        log->push_back("after " + name_);
        // Marks the operation's userInfo with this recorder's name after the reply.
        operation->userInfo.set("seen", name_);
        return meddle_ == Meddle::DropAfter ? nullptr : operation;
    }

private:
    std::string name_;
    // Held weakly so the client, which keeps the recorder for the rest of the process, does not
    // keep the log alive.
    std::weak_ptr<std::vector<std::string>> log_;
    Meddle meddle_;
};

}  // namespace

TEST_F(RpcGatewayTest, InterceptorsRunInOrderAndMayStopACall) {
    gateway.answer("t.icpt", testkit::RpcGateway::success(kReport));
    auto log = std::make_shared<std::vector<std::string>>();
    DTRpcClient& client = DTRpcClient::defaultClient();
    // Other tests' recorders may already be there, inert once their logs are gone.
    const std::size_t had = client.interceptors().size();
    // The null interceptor is not kept: the count grows by two for the three adds.
    client.addInterceptor(nullptr);
    client.addInterceptor(std::make_shared<Recorder>("a", log));
    client.addInterceptor(std::make_shared<Recorder>("b", log));
    EXPECT_EQ(client.interceptors().size(), had + 2);
    EXPECT_TRUE(modelFrom<RpcReportResult>(client.executeMethod(method("t.icpt"), ns::Array{})));
    // Both phases run in the order the interceptors were added; the after phase is not reversed.
    EXPECT_EQ(*log, (std::vector<std::string>{"before a", "before b", "after a", "after b"}));

    // The refusing recorder stays registered after this test, but its log dies with the test, so
    // later calls pass through it untouched.
    client.addInterceptor(std::make_shared<Recorder>("stop", log, true));
    std::size_t sent = gateway.calls().size();
    // An operation carrying a cancellation error from an interceptor ends with a nil result and is
    // never sent to the gateway.
    EXPECT_TRUE(client.executeMethod(method("t.icpt"), ns::Array{}).isNil());
    EXPECT_EQ(gateway.calls().size(), sent) << "a cancelled operation is not sent";
}

TEST_F(RpcGatewayTest, AnInterceptorThatGivesNoOperationEndsTheCallWithNothing) {
    gateway.answer("t.drop", testkit::RpcGateway::success(kReport));
    DTRpcClient& client = DTRpcClient::defaultClient();
    const std::size_t sent = gateway.calls().size();

    // Dropped before sending: the later interceptors are not asked and nothing goes out.
    auto before = std::make_shared<std::vector<std::string>>();
    client.addInterceptor(std::make_shared<Recorder>("drop", before, Meddle::DropBefore));
    client.addInterceptor(std::make_shared<Recorder>("next", before));
    // The call returns nil without raising, and the recorder added after the dropping one is never
    // asked.
    EXPECT_TRUE(client.executeMethod(method("t.drop"), ns::Array{}).isNil());
    EXPECT_EQ(*before, std::vector<std::string>{"before drop"});
    EXPECT_EQ(gateway.calls().size(), sent);
    // Releasing the log expires both recorders' weak pointers, so they stop logging and stop
    // dropping before the next pair is added.
    before.reset();  // both recorders let calls pass from here on

    // Dropped after the answer: the call went out, the result is nothing and no failure is raised.
    auto after = std::make_shared<std::vector<std::string>>();
    client.addInterceptor(std::make_shared<Recorder>("drop", after, Meddle::DropAfter));
    client.addInterceptor(std::make_shared<Recorder>("last", after));
    EXPECT_TRUE(client.executeMethod(method("t.drop"), ns::Array{}).isNil());
    // "after last" is missing: once an after-interceptor returns no operation, the interceptors
    // behind it are skipped.
    EXPECT_EQ(*after, (std::vector<std::string>{"before drop", "before last", "after drop"}));
    // Unlike the earlier drop, this call did reach the gateway, exactly once.
    EXPECT_EQ(gateway.calls().size(), sent + 1);
}

TEST_F(RpcGatewayTest, CancellingEndsOnlyExecutingOperations) {
    auto ready = DTRpcOperation::initWithURL(ns::URL::URLWithString(gateway.gatewayURL()), method("t.slow"),
                                             ns::Array{});
    // The operation was never started, so cancel leaves it in the ready state instead of
    // cancelling it.
    ready->cancel();
    EXPECT_FALSE(ready->isCancelled()) << "a ready operation ignores cancel";
    EXPECT_EQ(ready->state(), DTURLRequestOperationReadyState);

    // The reply is delayed so the second call is still executing when cancel arrives.
    gateway.server().setFaults(testkit::Faults::delayed(60));
    std::optional<ns::Error> failure;
    bool done = false;
    auto operation = DTRpcClient::defaultClient().executeMethodAsync(
        method("t.slow"), ns::Array{}, [&](ns::Value, std::optional<ns::Error> e) {
            failure = e;
            done = true;
        });
    // Waits until the request has reached the server, so the operation is executing when it is
    // cancelled.
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return gateway.server().requestCount() > 0; }, testkit::kLongWait));
    // Cancels the operations created on the main thread, which made this call; the completion then
    // gets the cancelled error.
    DTRpcClient::defaultClient().cancelAllOperationsInThread(ns::Thread::mainThread());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, DTRpcErrorCancelled);
    EXPECT_EQ(failure->localizedDescription(), "网络已取消");
    EXPECT_TRUE(operation->isCancelled());
    gateway.server().clearFaults();
}

TEST_F(RpcGatewayTest, CancellingInOneThreadLeavesTheOperationsOfAnother) {
    DTRpcClient& client = DTRpcClient::defaultClient();
    gateway.server().setFaults(testkit::Faults::delayed(60));
    int done = 0;
    std::optional<ns::Error> mainFailure, otherFailure;
    auto recordInto = [&](std::optional<ns::Error>* into) {
        // done is captured by reference and the target by pointer, so both completions update the
        // test's locals.
        return [&done, into](ns::Value, std::optional<ns::Error> e) {
            *into = e;
            ++done;
        };
    };
    auto fromMain = client.executeMethodAsync(method("t.slow"), ns::Array{}, recordInto(&mainFailure));
    std::shared_ptr<DTRpcOperation> fromOther;
    // The thread only creates the operation and is joined at once; the operation stays tied to
    // that thread through createdThread.
    std::thread([&] {
        fromOther = client.executeMethodAsync(method("t.slow"), ns::Array{}, recordInto(&otherFailure));
    }).join();
    ASSERT_TRUE(
        ns::RunLoop::runUntil([&] { return gateway.server().requestCount() >= 2; }, testkit::kLongWait));

    // Only the main thread's operation is cancelled; the other keeps waiting on its delayed reply.
    client.cancelAllOperationsInThread(ns::Thread::mainThread());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done >= 1; }, testkit::kLongWait));
    EXPECT_TRUE(fromMain->isCancelled());
    EXPECT_FALSE(fromOther->isCancelled()) << "made in another thread";

    // Cancelling by the other operation's creating thread ends it too, with the same cancelled
    // code.
    client.cancelAllOperationsInThread(fromOther->createdThread());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done == 2; }, testkit::kLongWait));
    ASSERT_TRUE(otherFailure);
    EXPECT_EQ(otherFailure->code, DTRpcErrorCancelled);
    gateway.server().clearFaults();
}

namespace {

// An operation handed its reply before it starts.
class AnsweredOperation : public DTRpcOperation {
public:
    using DTRpcOperation::DTRpcOperation;
    // Exposes the base class's replaceResponse so a test can fill in the response and data before
    // the operation starts.
    void holdReply(std::shared_ptr<ns::URLResponse> response, ns::Data data) {
        replaceResponse(std::move(response), std::move(data));
    }
};

// An operation of the method that holds the gateway's success reply before it starts.
std::shared_ptr<AnsweredOperation> holdingTheReport(const std::string& gatewayURL, const DTRpcMethod& m) {
    // A throwaway operation is built just to get the request the client would send; the held
    // operation is then made from that request with the same method, parameters and URL.
    const auto url = ns::URL::URLWithString(gatewayURL);
    auto operation = std::make_shared<AnsweredOperation>(
        DTRpcOperation::initWithURL(url, m, ns::Array{})->request(), m, ns::Array{}, url);
    // A 200 response with the success body, so the held reply decodes like a real answer.
    operation->holdReply(std::make_shared<ns::HTTPURLResponse>(*url, 200, "HTTP/1.1", ns::HTTPHeaderFields{}),
                         ns::dataFromString(testkit::RpcGateway::success(kReport).body));
    return operation;
}

}  // namespace

TEST_F(RpcGatewayTest, AnOperationThatAlreadyHoldsAReplyFinishesWithoutSending) {
    auto operation = holdingTheReport(gateway.gatewayURL(), method("t.held"));
    const std::size_t sent = gateway.calls().size();
    // A started operation that already holds a reply finishes from it; the gateway's call count
    // stays the same.
    operation->start();
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return operation->isFinished(); }, testkit::kWait));
    EXPECT_EQ(gateway.calls().size(), sent);
}

TEST(DTRpcException, CarriesItsCodeAndAReasonAlways) {
    // With no reason given, the exception still carries a default reason, and the given code 7 is
    // kept.
    DTRpcException made = DTRpcException::exceptionWithName("Other", std::nullopt, {{"k", 1}}, 7);
    EXPECT_EQ(made.name, "Other");
    EXPECT_EQ(made.reason, "发生未知错误");
    EXPECT_EQ(made.code, 7);
    try {
        // raise throws a DTRpcException that can be caught as ns::Exception and cast back to read
        // its code.
        DTRpcException::raise(-5, "boom");
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name, "DTRpcException");
        EXPECT_EQ(e.reason, "boom");
        EXPECT_EQ(dynamic_cast<const DTRpcException&>(e).code, -5);
    }
    // The second argument becomes the failure-reason entry (empty here) and the third the
    // localized description.
    ns::Error error = DTRpcUtils::errorWithCode(2, "", "d");
    EXPECT_EQ(error.domain, "DTRpcErrorDomain");
    EXPECT_EQ(error.userInfo[ns::LocalizedFailureReasonErrorKey].string(), "");
    EXPECT_EQ(error.localizedDescription(), "d");
}

TEST_F(RpcGatewayTest, GatewayRefusesWhatTheRealOneWould) {
    gateway.answer("t.ok", testkit::RpcGateway::success(kReport));
    // Sends a raw request through the client's queue, bypassing DTRpcOperation, to see what the
    // test gateway does with requests the client itself would never make. It returns the HTTP
    // status, or -1 when no HTTP response came back.
    auto send = [&](std::string path, std::string method, std::optional<std::string> contentType, bool uuid) {
        ns::URLRequest request(ns::URL::URLWithString(
            gateway.gatewayURL().replace(gateway.gatewayURL().find("/mgw.htm"), 8, path)));
        request.setHTTPMethod(method);
        request.setValue(contentType, "Content-Type");
        if (uuid) request.setValue("0f8fad5b-d9cb-469f-a165-70867728950e", "uuid");
        if (method == "POST")
            request.setHTTPBody(ns::dataFromString("operationType=t.ok&requestData=%5B%5D"));
        auto operation = DTURLRequestOperation::initWithRequest(request);
        operation->networkActivityIndicatorVisible = false;
        DTRpcClient::defaultClient().requestQueue()->addOperation(operation);
        operation->waitUntilFinished();
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(operation->response());
        return http ? http->statusCode() : -1L;
    };
    const std::string form = "application/x-www-form-urlencoded; charset=utf-8";
    // Only the fully valid request is accepted; a wrong path gives 404, a GET 405, a JSON content
    // type 415 and a missing uuid header 400.
    EXPECT_EQ(send("/mgw.htm", "POST", form, true), 200);
    EXPECT_EQ(send("/other.htm", "POST", form, true), 404);
    EXPECT_EQ(send("/mgw.htm", "GET", std::nullopt, true), 405);
    EXPECT_EQ(send("/mgw.htm", "POST", "application/json", true), 415);
    EXPECT_EQ(send("/mgw.htm", "POST", form, false), 400);
    // Three of the four rejected requests are recorded as refusals, and only the accepted one
    // counts as a call.
    EXPECT_EQ(gateway.refusals().size(), 3u);
    EXPECT_EQ(gateway.calls().size(), 1u);
}

// The gateway's memo stays the failure's reason whatever the user is shown.
TEST_F(RpcGatewayTest, TheGatewaysMemoIsTheFailuresReason) {
    // Each case sets memo and tips; shown is the exception's reason, which is the tips when
    // non-empty and otherwise the memo.
    const struct {
        const char* memo;
        const char* tips;
        const char* shown;
    } cases[] = {
        {"memo text", "", "memo text"},
        {"memo text", "tips text", "tips text"},
        {"", "tips text", "tips text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.memo) + "/" + c.tips);
        gateway.answer("t.memo", testkit::RpcGateway::failure(3001, c.memo, c.tips));
        try {
            DTRpcClient::defaultClient().executeMethod(method("t.memo"), ns::Array{});
            ADD_FAILURE() << "no exception";
        } catch (const DTRpcException& e) {
            EXPECT_EQ(e.reason, c.shown);
            // The failure-reason entry always holds the memo, even when it is empty and tips are
            // shown instead.
            EXPECT_EQ(e.userInfo[ns::LocalizedFailureReasonErrorKey].string(), c.memo);
        }
    }
}

namespace {

// Runs the call asynchronously and waits for its completion; the operation and its error.
std::pair<std::shared_ptr<DTRpcOperation>, std::optional<ns::Error>> finishedCall(const DTRpcMethod& m) {
    bool done = false;
    std::optional<ns::Error> failure;
    // The completion is delivered on the main queue, so pumping the main run loop below lets it
    // set done before this function returns.
    auto operation = DTRpcClient::defaultClient().executeMethodAsync(
        m, ns::Array{}, [&](ns::Value, std::optional<ns::Error> e) {
            failure = e;
            done = true;
        });
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    return {operation, failure};
}

}  // namespace

// Asked for its answer after its transfer failed, an operation keeps the transfer's error.
TEST_F(RpcGatewayTest, AFailedTransferKeepsItsErrorWhenAskedForItsAnswer) {
    // Dropping every connection makes the transfer itself fail before any reply body exists.
    gateway.server().setFaults(testkit::Faults::dropped());
    auto [operation, failure] = finishedCall(method("t.dropped"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, DTRpcErrorNetwork);
    // With no reply, both the whole response JSON and its result read as nil.
    EXPECT_TRUE(operation->responseJSON().isNil());
    EXPECT_TRUE(operation->resultJSON().isNil());
    ASSERT_TRUE(operation->error());
    // The operation's own error stays the network error, with the transport error kept as its
    // cause.
    EXPECT_EQ(operation->error()->code, DTRpcErrorNetwork);
    EXPECT_TRUE(operation->error()->userInfo[kDTRpcErrorCauseError].objectAs<ns::ErrorObject>());
    gateway.server().clearFaults();
}

// A JSON object the caller sets replaces the reply's, and its result is the one read.
TEST_F(RpcGatewayTest, AJsonSetByTheCallerReplacesTheReplys) {
    gateway.answer("t.set", testkit::RpcGateway::success({{"token", "from the gateway"}}));
    auto [operation, failure] = finishedCall(method("t.set"));
    ASSERT_FALSE(failure);
    EXPECT_EQ(operation->resultJSON()["token"].string(), "from the gateway");
    ns::Dictionary result{{"token", "set"}};
    // Replacing the response JSON changes what resultJSON reads: it takes the new dictionary's
    // "result". No error is set.
    operation->setResponseJSON(ns::Dictionary{{"resultStatus", 1000}, {"result", result}});
    EXPECT_EQ(operation->responseJSON()["result"]["token"].string(), "set");
    EXPECT_EQ(operation->resultJSON()["token"].string(), "set");
    EXPECT_FALSE(operation->error());
}

// Started and cancelled before its connection opens (both wait on the main loop here), a call fails
// as cancelled, though the cancel reaches the end of the transfer a second time, and sends nothing.
TEST_F(RpcGatewayTest, ACallCancelledBeforeItsConnectionOpensFailsAsCancelled) {
    gateway.answer("t.early", testkit::RpcGateway::success(kReport));
    auto operation = DTRpcOperation::initWithURL(ns::URL::URLWithString(gateway.gatewayURL()),
                                                 method("t.early"), ns::Array{});
    operation->networkActivityIndicatorVisible = false;
    // The operation runs on the main thread, so its connection cannot open until the main loop
    // runs; cancel therefore lands first.
    operation->setRunningThread(ns::Thread::mainThread());
    operation->start();
    operation->cancel();
    bool drained = false;
    // A block queued after the pending work; once it has run, everything the start and cancel
    // queued has run too.
    operation->runningThread()->perform([&] { drained = true; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return drained; }, testkit::kShortWait));
    EXPECT_TRUE(operation->isFinished());
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, DTRpcErrorCancelled);
    // Nothing reached the gateway, since the connection never opened.
    EXPECT_TRUE(gateway.calls().empty());
}

// Holding its reply, an operation started by hand before its dependency finished does not finish;
// its queue finishes it after the dependency, still without sending.
TEST_F(RpcGatewayTest, AnOperationHoldingAReplyWaitsForItsDependency) {
    auto operation = holdingTheReport(gateway.gatewayURL(), method("t.held"));
    auto before = ns::BlockOperation::blockOperationWithBlock([] {});
    operation->addDependency(before);
    // Its dependency has not finished, so starting by hand leaves the operation ready, with no
    // result handled and not finished.
    operation->start();
    EXPECT_FALSE(operation->isFinished());
    EXPECT_EQ(operation->state(), DTURLRequestOperationReadyState);
    EXPECT_FALSE(operation->resultObject()) << "the reply was handled before the dependency ended";

    auto queue = ns::OperationQueue::create();
    // Given to a queue together with its dependency, the operation runs only after the block
    // operation has finished.
    queue->addOperations({operation, before}, false);
    operation->waitUntilFinished();
    EXPECT_TRUE(before->isFinished());
    // The held reply is decoded once the dependency is done, still without sending anything to the
    // gateway.
    EXPECT_EQ(modelFrom<RpcReportResult>(operation->resultObject())->token, "TK");
    EXPECT_TRUE(gateway.calls().empty());
}
