// The HTTP and JSON request operations: acceptance by status code and content type, their errors,
// the body handed to the blocks, the callback queues, the resumable pause and the class values.
#include <gtest/gtest.h>

#include <atomic>

#include "paysdk/net/APJSONRequestOperation.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Thread.h"
#include "platform/text/Format.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "tests/paysdk/OperationFixture.h"

namespace {

using paytest::OperationFixture;

// Records what a JSON operation's blocks received. Each block sets done last, so once the wait
// sees done, the other fields are already filled.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    ns::Value object;
    std::optional<ns::Error> error;
    ns::Value failureJSON;
    bool onMain = false;
};

// Runs a JSON operation made by the factory to its end.
Outcome runJSON(const ns::URLRequest& request) {
    // The blocks capture this shared record by value. It therefore outlives this function's locals
    // for as long as the operation keeps its blocks.
    auto outcome = std::make_shared<Outcome>();
    auto operation = APJSONRequestOperation::JSONRequestOperationWithRequest(
        request,
        [outcome](const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>& response,
                  const ns::Value& JSON) {
            // A success must always come with a response.
            EXPECT_TRUE(response);
            outcome->succeeded = true;
            outcome->object = JSON;
            // Records the thread so tests can check that blocks with no callback queue set run on
            // the main thread.
            outcome->onMain = ns::Thread::isMainThread();
            outcome->done = true;
        },
        [outcome](const ns::URLRequest&, const std::shared_ptr<ns::HTTPURLResponse>&, const ns::Error& error,
                  const ns::Value& JSON) {
            outcome->error = error;
            outcome->failureJSON = JSON;
            outcome->onMain = ns::Thread::isMainThread();
            outcome->done = true;
        });
    auto queue = ns::OperationQueue::create();
    queue->addOperation(operation);
    // The main run loop is spun until a block reports, so blocks posted to the main queue get a
    // chance to run. The wait is capped at kLongWait.
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return outcome->done; }, testkit::kLongWait));
    return *outcome;
}

// The acceptable status codes and content types belong to the classes, for the whole process. A test
// that adds to them keeps one of these, which puts back what it found when the test ends: the status
// codes of the HTTP operation (which its subclasses inherit) and the JSON operation's content types.
class SavedClassValues {
public:
    // Reads the current class values when the object is made. Either value may be missing, since
    // the getters return optionals, and a missing value is not restored.
    SavedClassValues()
        : statusCodes_(APHTTPRequestOperation::acceptableStatusCodes()),
          JSONContentTypes_(APJSONRequestOperation::acceptableContentTypes()) {}
    // Restores by class name through the setters, reached via the nested subclass. The plain
    // operation's content types are never saved or restored here.
    ~SavedClassValues() {
        if (statusCodes_) Setters::setStatusCodesOfClass("APHTTPRequestOperation", *statusCodes_);
        if (JSONContentTypes_) Setters::setContentTypesOfClass("APJSONRequestOperation", *JSONContentTypes_);
    }
    // Copying is deleted, so the values are put back exactly once.
    SavedClassValues(const SavedClassValues&) = delete;
    SavedClassValues& operator=(const SavedClassValues&) = delete;

private:
    // Reaches the classes' setters, which only subclasses may call; never made.
    struct Setters : APJSONRequestOperation {
        using APHTTPRequestOperation::setContentTypesOfClass;
        using APHTTPRequestOperation::setStatusCodesOfClass;
    };
    std::optional<APHTTPRequestOperation::IndexSet> statusCodes_;
    std::optional<APHTTPRequestOperation::TypeSet> JSONContentTypes_;
};

class HTTPOperationFixture : public OperationFixture {
protected:
    void SetUp() override {
        OperationFixture::SetUp();
        // Any path of the form /reply/<status>/<type> replies with that status and type, where the
        // type "none" sends no content type. The body comes from the "body" query parameter.
        server_.route("*", "/reply/(\\d+)/(.*)", [](const testkit::RecordedRequest& request) {
            testkit::Reply reply;
            reply.status = std::stoi(request.captures[0]);
            reply.contentType = request.captures[1] == "none" ? "" : request.captures[1];
            reply.body = request.param("body").value_or("");
            return reply;
        });
    }
    ns::URLRequest replyRequest(int status, const std::string& type, const std::string& body) const {
        // The body is placed in the query as given, so callers pass it already percent-encoded.
        // The cases expect "%7B%7D" to arrive as "{}".
        return request("/reply/" + std::to_string(status) + "/" + type + "?body=" + body);
    }

    SavedClassValues classValues_;  // a test may add acceptable codes or types
};

// Cases with code 0 must succeed. -1011 is the error for a status outside 200–299, and -1016 is
// the error for a type outside the six accepted ones.
TEST_F(HTTPOperationFixture, JSONOperationAcceptsTheGatewayTypesAndHandsTheBodyRaw) {
    const struct {
        int status;
        const char* type;
        const char* body;
        long errorCode;  // 0: success
    } cases[] = {
        {200, "application/octet-stream", "%00%01raw", 0},
        {200, "application/json", "%7B%7D", 0},
        {200, "text/html", "x", 0},
        {200, "text/plain", "x", 0},
        {200, "text/javascript", "x", 0},
        {200, "text/json", "x", 0},
        {200, "application/json", "x", 0},  // below 200 no final answer can come over HTTP
        {299, "application/json", "x", 0},
        {300, "application/json", "x", -1011},
        {404, "text/plain", "missing", -1011},
        {200, "text/xml", "x", -1016},
        {404, "text/xml", "x", -1011},  // the status is judged first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.type);
        Outcome outcome = runJSON(replyRequest(c.status, c.type, c.body));
        EXPECT_TRUE(outcome.onMain);
        if (c.errorCode == 0) {
            EXPECT_TRUE(outcome.succeeded);
            ASSERT_TRUE(outcome.object.isData());
            // The raw body "%00%01raw" arrives as the five bytes 0, 1, 'r', 'a', 'w'. The success
            // object is those bytes as data, not parsed JSON.
            std::string expected = c.body == std::string("%00%01raw") ? std::string("\0\1raw", 5) : c.body;
            if (c.body == std::string("%7B%7D")) expected = "{}";
            EXPECT_EQ(std::string(outcome.object.data().begin(), outcome.object.data().end()), expected);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->domain, MQPNetworkingErrorDomain);
            EXPECT_EQ(outcome.error->code, c.errorCode);
            ASSERT_TRUE(outcome.failureJSON.isData()) << "the failure gets the body as it arrived";
        }
    }
}

TEST_F(HTTPOperationFixture, ErrorTextsAndUserInfo) {
    // A 404 error carries the response body as its recovery suggestion, and the failing URL,
    // request and response in its user info.
    Outcome missing = runJSON(replyRequest(404, "text/plain", "gone"));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->localizedDescription(), "Expected status code in (200-299), got 404");
    EXPECT_EQ(missing.error->userInfo[ns::LocalizedRecoverySuggestionErrorKey].string(), "gone");
    EXPECT_TRUE(missing.error->userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>());
    EXPECT_TRUE(missing.error->userInfo[MQPNetworkingOperationFailingURLRequestErrorKey].isObject());
    EXPECT_TRUE(missing.error->userInfo[MQPNetworkingOperationFailingURLResponseErrorKey]
                    .objectAs<ns::HTTPURLResponse>());

    Outcome xml = runJSON(replyRequest(200, "text/xml", "x"));
    ASSERT_TRUE(xml.error);
    // The accepted types are printed sorted, inside a set's parentheses, one per line.
    EXPECT_EQ(xml.error->localizedDescription(),
              "Expected content type {(\n    \"application/json\",\n    \"application/octet-stream\",\n"
              "    \"text/html\",\n    \"text/javascript\",\n    \"text/json\",\n    \"text/plain\"\n)}, got "
              "text/xml");
}

TEST_F(HTTPOperationFixture, AnUnacceptableTypeWithAnEmptyBodySucceedsWithNothing) {
    // The type check does not fail a response with an empty body. The success block gets no
    // object.
    Outcome outcome = runJSON(replyRequest(200, "text/xml", ""));
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_TRUE(outcome.object.isNil());
}

TEST_F(HTTPOperationFixture, AResponseWithoutATypeCountsAsOctetStream) {
    // A response without a content type is taken as octet-stream, which is on the JSON operation's
    // list.
    Outcome outcome = runJSON(replyRequest(200, "none", "abc"));
    EXPECT_TRUE(outcome.succeeded);
}

TEST_F(HTTPOperationFixture, ConnectionFailureAndCancellationReachTheFailureBlock) {
    // A dropped connection fails in the URL error domain, with no body to hand on as JSON.
    server_.setFaults(testkit::Faults::dropped("/reply/.*"));
    Outcome dropped = runJSON(replyRequest(200, "text/plain", "x"));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->domain, ns::URLErrorDomain);
    EXPECT_TRUE(dropped.failureJSON.isNil());

    auto operation = APHTTPRequestOperation::initWithRequest(request("/plain"));
    std::optional<ns::Error> failure;
    operation->setCompletionBlockWithSuccess(nullptr, [&](const auto&, const ns::Error& e) { failure = e; });
    // Cancelling before start still calls the failure block, with the cancelled code.
    operation->cancel();
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return failure.has_value(); }, testkit::kLongWait));
    EXPECT_EQ(failure->code, ns::URLErrorCancelled);
}

// A failed JSON operation given only a success closure calls nothing.
TEST_F(HTTPOperationFixture, AFailureWithoutAFailureClosureCallsNothing) {
    auto operation = APJSONRequestOperation::initWithRequest(replyRequest(404, "application/json", "x"));
    std::atomic<int> calls{0};
    operation->setCompletionBlockWithSuccess([&](const auto&, const ns::Value&) { ++calls; }, nullptr);
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    // The fixture's wait is followed by the base class wait and a drain of the main queue, so any
    // stray call would already be counted.
    operation->ns::Operation::waitUntilFinished();  // its completion block has handed on the failure
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(calls, 0);
}

// A plain HTTP operation given only the closure of the other outcome calls nothing.
TEST_F(HTTPOperationFixture, APlainOperationWithoutTheClosureOfItsOutcomeCallsNothing) {
    const struct {
        int status;
        bool successClosure;
    } cases[] = {{404, true}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(c.status, "text/plain", "x"));
        std::atomic<int> calls{0};
        if (c.successClosure)
            operation->setCompletionBlockWithSuccess([&](const auto&, const ns::Value&) { ++calls; },
                                                     nullptr);
        else
            operation->setCompletionBlockWithSuccess(nullptr,
                                                     [&](const auto&, const ns::Error&) { ++calls; });
        operation->start();
        ASSERT_TRUE(waitUntilFinished(operation));
        operation->ns::Operation::waitUntilFinished();  // its completion block has handed on the outcome
        ns::RunLoop::runUntilIdle();
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(HTTPOperationFixture, AnyTypeIsAcceptableToThePlainHTTPOperation) {
    // The plain operation has no content type list of its own, so text/xml passes both checks.
    auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(200, "text/xml", "x"));
    ns::Value body;
    bool done = false;
    operation->setCompletionBlockWithSuccess(
        [&](const auto&, const ns::Value& object) {
            body = object;
            done = true;
        },
        [&](const auto&, const ns::Error&) { done = true; });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done; }, testkit::kLongWait));
    ASSERT_TRUE(body.isData());
    EXPECT_TRUE(operation->hasAcceptableContentType());
    EXPECT_TRUE(operation->hasAcceptableStatusCode());
}

TEST_F(HTTPOperationFixture, BlocksRunOnTheirCallbackQueues) {
    auto successQueue = dispatch::Queue::create("paytest.success");
    auto failureQueue = dispatch::Queue::create("paytest.failure");
    const struct {
        int status;
        bool succeeds;
    } cases[] = {{200, true}, {500, false}};
    for (const auto& c : cases) {
        auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(c.status, "text/plain", "x"));
        operation->setSuccessCallbackQueue(successQueue);
        operation->setFailureCallbackQueue(failureQueue);
        // Atomic because the blocks run on the callback queues, not on the main thread.
        std::atomic<bool> done{false};
        std::string label;
        operation->setCompletionBlockWithSuccess(
            [&](const auto&, const ns::Value&) {
                label = dispatch::Queue::current()->label();
                done = true;
            },
            [&](const auto&, const ns::Error&) {
                label = dispatch::Queue::current()->label();
                done = true;
            });
        operation->start();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return done.load(); }, testkit::kLongWait));
        // Each outcome reports from its own queue, and the queue label tells which one was used.
        EXPECT_EQ(label, c.succeeds ? "paytest.success" : "paytest.failure");
    }
}

TEST_F(HTTPOperationFixture, PauseAsksForTheMissingRange) {
    // The transfer is paused once progress reaches at least kFirstPiece bytes, waiting at most 20
    // seconds.
    auto operation = APHTTPRequestOperation::initWithRequest(request("/large"));
    // Shared with the block: progress of the paused transfer, or the last of the resumed one, may
    // reach the main queue after the test has ended.
    auto lastTotal = std::make_shared<std::atomic<std::int64_t>>(0);
    operation->setDownloadProgressBlock(
        [lastTotal](std::uint64_t, std::int64_t total, std::int64_t) { *lastTotal = total; });
    operation->start();
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return *lastTotal >= static_cast<std::int64_t>(paytest::kFirstPiece); }, 20));
    operation->pause();
    const auto range = operation->request().valueForHTTPHeaderField("Range");
    ASSERT_TRUE(range);
    // substr(6) skips "bytes=", leaving the count of bytes already received, which must be at
    // least kFirstPiece.
    const std::size_t received = std::stoull(range->substr(6));
    EXPECT_EQ(*range, ns::format("bytes=%llu-", static_cast<unsigned long long>(received)));
    EXPECT_GE(received, paytest::kFirstPiece);
    // Pausing also sets If-Range to the response's entity tag.
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");

    openGate();
    operation->resume();
    ASSERT_TRUE(waitUntilFinished(operation));
    EXPECT_FALSE(operation->error());
    // Only two requests reach the server: the first and the resumed one, which repeats the same
    // Range. The joined data must equal the whole pattern.
    ASSERT_EQ(server_.requestCount(), 2u);
    EXPECT_EQ(server_.requests()[1].header("Range"), range);
    auto data = operation->responseData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), paytest::kLargeLength);
    EXPECT_TRUE(std::string(data->begin(), data->end()) == paytest::patternBytes(0, paytest::kLargeLength));
    // A finished transfer does not pause, so its request keeps the range it was resumed with.
    operation->pause();
    // Pausing a finished transfer leaves its request as it was.
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), range);
}

// The cases expect encoding 5 for text with no charset, which is how "caf%E9" reads as "café".
// They expect 4 when utf-8 is named and for application/json.
TEST_F(HTTPOperationFixture, TextReadsAsLatin1UnlessItNamesACharset) {
    const struct {
        const char* type;
        const char* body;
        unsigned long encoding;
        const char* text;
    } cases[] = {
        {"text/plain", "caf%E9", 5, "café"},
        {"text/plain;charset=utf-8", "caf%C3%A9", 4, "café"},
        {"application/json", "x", 4, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(200, c.type, c.body));
        operation->start();
        ASSERT_TRUE(waitUntilFinished(operation));
        EXPECT_EQ(operation->responseStringEncoding(), c.encoding);
        EXPECT_EQ(operation->responseString(), c.text);
    }
}

// A response that is not HTTP (here a data: address) has no status code and passes as 200.
TEST_F(HTTPOperationFixture, AResponseThatIsNotHTTPCountsAs200) {
    // A data: address yields a response that is not HTTP. It has no HTTP response, yet the status
    // check passes and there is no error.
    const ns::URLRequest data(ns::URL::URLWithString("data:application/json,%7B%7D"));
    const std::shared_ptr<APHTTPRequestOperation> operations[] = {
        APHTTPRequestOperation::initWithRequest(data), APJSONRequestOperation::initWithRequest(data)};
    for (const auto& operation : operations) {
        operation->start();
        ASSERT_TRUE(waitUntilFinished(operation));
        ASSERT_TRUE(operation->response());
        EXPECT_FALSE(operation->HTTPResponse());
        EXPECT_TRUE(operation->hasAcceptableStatusCode());
        EXPECT_FALSE(operation->error());
    }
}

TEST(HTTPOperationValues, RangeTexts) {
    // Consecutive codes merge into "a-b", and single codes stand alone. The parts are joined by
    // commas in ascending order, and an empty set gives "".
    const std::pair<APHTTPRequestOperation::IndexSet, std::string> cases[] = {
        {{200, 201, 202, 204}, "200-202,204"},
        {{404}, "404"},
        {{}, ""},
        {{1, 3, 4}, "1,3-4"},
    };
    for (const auto& [set, text] : cases) EXPECT_EQ(APHTTPRequestOperation::rangeText(set), text);
    // The default acceptable codes are 200 through 299.
    EXPECT_EQ(APHTTPRequestOperation::rangeText(*APHTTPRequestOperation::acceptableStatusCodes()), "200-299");
}

TEST(HTTPOperationValues, AcceptHeaderTypes) {
    ns::URLRequest request(ns::URL::URLWithString("https://gw.kx.example/mgw.htm"));
    // The Accept header is split on commas and trimmed. Anything after ';' is dropped, and so are
    // empty entries.
    request.setValue("text/html;q=0.9, application/json , ;x, ", "Accept");
    EXPECT_EQ(APHTTPRequestOperation::acceptedTypes(request),
              (std::vector<std::string>{"text/html", "application/json"}));
    EXPECT_TRUE(APHTTPRequestOperation::canProcessRequest(request));
    EXPECT_TRUE(APJSONRequestOperation::canProcessRequest(request));
    request.setValue("image/png", "Accept");
    // An Accept type outside the JSON list refuses the request.
    EXPECT_FALSE(APJSONRequestOperation::canProcessRequest(request));
    request.setURL(ns::URL::URLWithString("https://gw.kx.example/config.json"));
    // An address ending in .json is accepted even with that Accept header.
    EXPECT_TRUE(APJSONRequestOperation::canProcessRequest(request));
    EXPECT_FALSE(APJSONRequestOperation::canProcessRequest(ns::URLRequest())) << "no address, no types";
}

TEST(HTTPOperationValues, EachClassHasItsOwnValuesAndAddingMakesTheUnion) {
    SavedClassValues saved;
    // The plain class has no content type list, and the JSON class has six types.
    EXPECT_FALSE(APHTTPRequestOperation::acceptableContentTypes());
    EXPECT_EQ(APJSONRequestOperation::acceptableContentTypes()->size(), 6u);
    APJSONRequestOperation::addAcceptableContentTypes({"text/xml"});
    // Adding to the JSON class's list does not touch the plain class.
    EXPECT_EQ(APJSONRequestOperation::acceptableContentTypes()->size(), 7u);
    EXPECT_FALSE(APHTTPRequestOperation::acceptableContentTypes());

    APHTTPRequestOperation::addAcceptableStatusCodes({404});
    // Adding 404 to the default range gives "200-299,404".
    EXPECT_EQ(APHTTPRequestOperation::rangeText(*APHTTPRequestOperation::acceptableStatusCodes()),
              "200-299,404");
    auto json = APJSONRequestOperation::initWithRequest(ns::URLRequest());
    // Before any response arrives, both checks report false.
    EXPECT_FALSE(json->hasAcceptableStatusCode()) << "no response yet";
    EXPECT_FALSE(json->hasAcceptableContentType()) << "no response yet";
}

// An operation's error is worked out once: codes added to the class afterwards do not rewrite it.
TEST_F(HTTPOperationFixture, AnErrorOnceWorkedOutKeepsItsText) {
    auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(404, "text/plain", "x"));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(operation));
    const auto first = operation->error();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localizedDescription(), "Expected status code in (200-299), got 404");
    // Adding 405 afterwards must leave the error already worked out for the 404 unchanged.
    APHTTPRequestOperation::addAcceptableStatusCodes({405});
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->localizedDescription(), first->localizedDescription());
}

// Content types added to the plain operation's class cannot be taken back (its own value is "any"),
// so these tests run in a process of their own.
class HTTPOperationAddedTypes : public HTTPOperationFixture {
protected:
    void SetUp() override {
        // The test moves to its own process before the fixture sets anything up.
        KX_TEST_IN_OWN_PROCESS();
        HTTPOperationFixture::SetUp();
    }
};

// A response without a type is octet-stream to a type list too, not some other type.
TEST_F(HTTPOperationAddedTypes, AResponseWithoutATypeIsOctetStreamToTheListOfThePlainClass) {
    // Once the plain class has a list, it holds only octet-stream. A response with no type passes
    // as octet-stream, while text/plain fails and yields an error.
    APHTTPRequestOperation::addAcceptableContentTypes({"application/octet-stream"});
    const struct {
        const char* type;
        bool acceptable;
    } cases[] = {{"none", true}, {"text/plain", false}};
    for (const auto& c : cases) {
        auto operation = APHTTPRequestOperation::initWithRequest(replyRequest(200, c.type, "x"));
        operation->start();
        ASSERT_TRUE(waitUntilFinished(operation)) << c.type;
        EXPECT_EQ(operation->hasAcceptableContentType(), c.acceptable) << c.type;
        EXPECT_EQ(!operation->error(), c.acceptable) << c.type;
    }
}

TEST_F(HTTPOperationFixture, AddedStatusCodesReachSubclassesWithoutTheirOwn) {
    // The JSON class has no status codes of its own, so adding 404 to the HTTP class lets its 404
    // succeed. classValues_ removes the addition afterwards.
    APHTTPRequestOperation::addAcceptableStatusCodes({404});
    Outcome outcome = runJSON(replyRequest(404, "text/plain", "x"));
    EXPECT_TRUE(outcome.succeeded);
}

}  // namespace
