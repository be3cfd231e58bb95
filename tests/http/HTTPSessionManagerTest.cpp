#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "http/SDPHTTPSessionManager.h"
#include "http/image/SDPImageResponseSerializer.h"
#include "platform/network/URLError.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"
#include "tests/http/HttpTestSupport.h"

using httptest::finish;
using httptest::spinUntil;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::StandInServer;

namespace {

// One call's outcome. Each block sets `done` last, so once `spinUntil` sees `done` the task,
// object or error and `onMain` are already filled in.
struct Result {
    bool done = false;
    bool onMain = false;
    std::shared_ptr<ns::URLSessionDataTask> task;
    ns::Value object;
    std::optional<ns::Error> error;

    // The block captures `this`, so the Result must stay alive until the call ends; tests keep it
    // on the stack until `spinUntil` returns, or hold it in a shared_ptr.
    SDPHTTPSuccessBlock success() {
        return [this](const std::shared_ptr<ns::URLSessionDataTask>& t, const ns::Value& o) {
            onMain = ns::Thread::isMainThread();
            task = t;
            object = o;
            done = true;
        };
    }
    // The task stays null when the manager could not build a request, which the refusal tests
    // check.
    SDPHTTPFailureBlock failure() {
        return [this](const std::shared_ptr<ns::URLSessionDataTask>& t, const ns::Error& e) {
            onMain = ns::Thread::isMainThread();
            task = t;
            error = e;
            done = true;
        };
    }
};

// Takes the reply by value and returns it with only its content type replaced.
Reply withType(Reply reply, std::string type) {
    reply.contentType = std::move(type);
    return reply;
}

class SDPHTTPSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Any method to any path under `/api/` gets a JSON echo of its method, path, raw query,
        // parsed parameters, body and Content-Type; the tests compare these with what they passed
        // in.
        server.route("*", "/api/(.*)", [](const RecordedRequest& r) {
            nlohmann::json params = nlohmann::json::object();
            for (const auto& [k, v] : r.params) params[k] = v;
            return Reply::json({{"method", r.method},
                                {"path", r.path},
                                {"query", r.query},
                                {"params", params},
                                {"body", r.body},
                                {"contentType", r.header("Content-Type").value_or("")}});
        });
        // A 404 with a JSON body, used to check that the failure still carries the parsed body and
        // the response.
        server.get("/missing", [](const RecordedRequest&) {
            return Reply::json({{"code", 404}, {"msg", "no such"}}, 404);
        });
        // Served as text/html, a type the default JSON response serializer refuses.
        server.get("/page",
                   [](const RecordedRequest&) { return withType(Reply::text("<html/>"), "text/html"); });
        // A property list holding an array of the string "a" and the integer 2, read back by the
        // property-list serializer test.
        server.get("/list.plist", [](const RecordedRequest&) {
            return withType(
                Reply::text(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)"
                            R"(<string>a</string><integer>2</integer></array></plist>)"),
                "application/x-plist");
        });
        // Builds a 3 x 2 opaque white PNG with libpng's simplified API: 3 * 2 * 4 = 24 RGBA bytes,
        // all 0xFF.
        server.get("/picture.png", [](const RecordedRequest&) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            image.width = 3;
            image.height = 2;
            image.format = PNG_FORMAT_RGBA;
            std::vector<std::uint8_t> pixels(3 * 2 * 4, 0xFF);
            png_alloc_size_t size = 0;
            // With a null buffer this call only reports the number of bytes needed in `size`.
            png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
            std::string out(size, '\0');
            png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
            // The second call writes the image and may set a smaller `size`, so the string is
            // trimmed to the bytes actually written.
            out.resize(size);
            return withType(Reply::text(out), "image/png");
        });
    }
    // Runs before the fixture's members are destroyed, so each manager is finished while the
    // server it talks to still exists.
    void TearDown() override {
        for (auto& m : managers) finish(m);
    }
    // `std::nullopt` means no base URL, and the paths given to calls must then be absolute. The
    // manager is stored under its base type so TearDown can handle every manager the same way.
    std::shared_ptr<SDPHTTPSessionManager> make(std::optional<std::string> base) {
        managers.push_back(
            std::make_shared<SDPHTTPSessionManager>(base ? ns::URL::URLWithString(*base) : std::nullopt));
        return std::static_pointer_cast<SDPHTTPSessionManager>(managers.back());
    }

    StandInServer server;
    // Includes managers that tests push directly, such as decoded or copied ones, so that they are
    // finished too.
    std::vector<std::shared_ptr<SDPURLSessionManager>> managers;
};

}  // namespace

TEST_F(SDPHTTPSessionManagerTest, BaseURLsGetATrailingSlash) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"http://h.example/api", "http://h.example/api/"},
        {"http://h.example/api/", "http://h.example/api/"},
        {"http://h.example", "http://h.example"},
    };
    for (const auto& [given, stored] : cases) EXPECT_EQ(make(given)->baseURL()->absoluteString(), stored);
    // A manager made without a base has no base URL at all.
    EXPECT_FALSE(make(std::nullopt)->baseURL());
}

TEST_F(SDPHTTPSessionManagerTest, GETWithABaseURLAndParametersInTheQuery) {
    // The base has no trailing slash. Because one is added, "login" resolves to /api/login rather
    // than /login.
    auto manager = make(server.url("/api"));
    Result result;
    // GET puts the parameters in the query. Keys come out sorted (tags before user), the array
    // becomes repeated `tags[]` entries with its brackets percent-encoded, and the space becomes
    // %20.
    auto task = manager->GET(
        "login", ns::Value::dictionary({{"user", "kx 1"}, {"tags", ns::Value::array({"a", "b"})}}),
        result.success(), result.failure());
    ASSERT_TRUE(task);
    // GET returns the task already resumed, before any answer has come back.
    EXPECT_EQ(task->state(), ns::URLSessionTaskState::Running);
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_TRUE(result.onMain);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.task, task);
    EXPECT_EQ(result.object["method"].string(), "GET");
    EXPECT_EQ(result.object["path"].string(), "/api/login");
    EXPECT_EQ(result.object["query"].string(), "tags%5B%5D=a&tags%5B%5D=b&user=kx%201");

    auto request = server.lastRequest();
    ASSERT_TRUE(request);
    // The manager adds Accept-Language and User-Agent headers of its own; their values are not
    // checked here.
    EXPECT_TRUE(request->header("Accept-Language"));
    EXPECT_TRUE(request->header("User-Agent"));
}

TEST_F(SDPHTTPSessionManagerTest, POSTSendsAFormBody) {
    // No base URL, so the full URL from the server is passed.
    auto manager = make(std::nullopt);
    Result result;
    manager->POST(server.url("/api/pay"), ns::Value::dictionary({{"amount", "6.00"}, {"name", "金币&x=1"}}),
                  result.success(), result.failure());
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_TRUE(result.onMain);
    EXPECT_EQ(result.object["method"].string(), "POST");
    EXPECT_EQ(result.object["contentType"].string(), "application/x-www-form-urlencoded");
    // POST sends the parameters as a form body. The UTF-8 bytes of 金币 and the `&` and `=` are
    // percent-encoded, so the value stays one field, and the server parses it back to the original
    // string.
    EXPECT_EQ(result.object["body"].string(), "amount=6.00&name=%E9%87%91%E5%B8%81%26x%3D1");
    EXPECT_EQ(result.object["params"]["name"].string(), "金币&x=1");
}

TEST_F(SDPHTTPSessionManagerTest, OtherMethodsAndHEAD) {
    // The base already ends in a slash and is kept as given.
    auto manager = make(server.url("/api/"));
    std::vector<Result> results(3);
    // PUT and PATCH carry their parameters in the body, as "a=1", but DELETE carries them in the
    // query; the expectations below check both.
    manager->PUT("r", ns::Value::dictionary({{"a", "1"}}), results[0].success(), results[0].failure());
    manager->PATCH("r", ns::Value::dictionary({{"a", "1"}}), results[1].success(), results[1].failure());
    manager->DELETE("r", ns::Value::dictionary({{"a", "1"}}), results[2].success(), results[2].failure());
    bool headDone = false;
    std::shared_ptr<ns::URLSessionDataTask> headTask;
    // HEAD's success block receives only the task, because a HEAD answer has no body to parse. Its
    // failure block is omitted.
    auto head = manager->HEAD(
        "r", ns::Value(),
        [&](const std::shared_ptr<ns::URLSessionDataTask>& task) {
            headTask = task;
            headDone = true;
        },
        nullptr);
    // All four calls run at once; the wait ends only when every one of them has answered.
    ASSERT_TRUE(spinUntil([&] { return headDone && results[0].done && results[1].done && results[2].done; }));
    EXPECT_EQ(headTask, head);
    EXPECT_EQ(results[0].object["method"].string(), "PUT");
    EXPECT_EQ(results[0].object["body"].string(), "a=1");
    EXPECT_EQ(results[1].object["method"].string(), "PATCH");
    EXPECT_EQ(results[2].object["method"].string(), "DELETE");
    EXPECT_EQ(results[2].object["query"].string(), "a=1");
}

// A 404 goes to the failure block even though its body is valid JSON. The error carries the raw
// body, the HTTP response and the failing URL in its userInfo.
TEST_F(SDPHTTPSessionManagerTest, ANotFoundJSONAnswerGivesItsBodyBesideTheError) {
    auto manager = make(server.baseURL());
    Result result;
    manager->GET("missing", ns::Value(), result.success(), result.failure());
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_TRUE(result.onMain);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.task);
    EXPECT_EQ(result.error->domain, "com.sdp.error.serialization.response");
    EXPECT_EQ(result.error->code, -1011);
    EXPECT_EQ(result.error->localizedDescription(), "Request failed: not found (404)");
    // The body is kept as raw data under this key and parsed here to show it arrived whole.
    auto body = result.error->userInfo["com.sdp.serialization.response.error.data"];
    EXPECT_EQ(ns::JSONSerialization::JSONObjectWithData(body.data())["msg"].string(), "no such");
    auto response = result.error->userInfo["com.sdp.serialization.response.error.response"]
                        .objectAs<ns::HTTPURLResponse>();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 404);
    EXPECT_EQ(result.error->userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>()->absoluteString(),
              server.url("/missing"));

    // The data task underneath hands over the parsed body too.
    bool done = false;
    ns::Value object;
    // Unlike GET, the lower-level data task is not resumed for you. Its completion receives both
    // the parsed object and the error, so a caller can read the error body without digging into
    // userInfo.
    manager
        ->dataTaskWithRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/missing"))),
                              [&](std::shared_ptr<ns::URLResponse>, ns::Value o, std::optional<ns::Error> e) {
                                  object = o;
                                  // This dereference relies on the 404 always producing an error.
                                  EXPECT_EQ(e->code, -1011);
                                  done = true;
                              })
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(object["msg"].string(), "no such");
}

// The default JSON serializer checks the Content-Type before it parses, so text/html fails with
// its own code and names the type in the message.
TEST_F(SDPHTTPSessionManagerTest, AnUnexpectedContentTypeIsRefused) {
    auto manager = make(server.baseURL());
    Result result;
    manager->GET("page", ns::Value(), result.success(), result.failure());
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, -1016);
    EXPECT_EQ(result.error->localizedDescription(), "Request failed: unacceptable content-type: text/html");

    // Widening the accepted types lets the text through (and then it is no JSON).
    auto serializer = SDPJSONResponseSerializer::serializer();
    // Copies the serializer's accepted set, adds text/html and sets the set back. Only the new
    // serializer installed on the manager is affected.
    auto types = *serializer->acceptableContentTypes();
    types.insert("text/html");
    serializer->setAcceptableContentTypes(types);
    manager->setResponseSerializer(serializer);
    Result widened;
    manager->GET("page", ns::Value(), widened.success(), widened.failure());
    ASSERT_TRUE(spinUntil([&] { return widened.done; }));
    ASSERT_TRUE(widened.error);
    // The type now passes, but "<html/>" is not JSON, so the call fails with the parser's error
    // code instead.
    EXPECT_EQ(widened.error->code, 3840);
}

TEST_F(SDPHTTPSessionManagerTest, PropertyListAndImageReplies) {
    auto manager = make(server.baseURL());
    // A serializer set on the manager applies to every call started after it is set.
    manager->setResponseSerializer(SDPPropertyListResponseSerializer::serializer());
    Result list;
    manager->GET("list.plist", ns::Value(), list.success(), list.failure());
    ASSERT_TRUE(spinUntil([&] { return list.done; }));
    EXPECT_FALSE(list.error);
    EXPECT_EQ(list.object[0].string(), "a");
    EXPECT_EQ(list.object[1].intValue(), 2);

    // The image serializer yields an `SDPResponseImage` wrapping the decoded picture; its 3 x 2
    // size matches the PNG route.
    manager->setResponseSerializer(SDPImageResponseSerializer::serializer());
    Result picture;
    manager->GET("picture.png", ns::Value(), picture.success(), picture.failure());
    ASSERT_TRUE(spinUntil([&] { return picture.done; }));
    EXPECT_FALSE(picture.error);
    auto image = picture.object.objectAs<SDPResponseImage>();
    ASSERT_TRUE(image && image->image);
    EXPECT_EQ(image->image->CGImage()->width(), 3);
    EXPECT_EQ(image->image->CGImage()->height(), 2);
}

// The query block reports an error and returns no string, so no request can be built. GET returns
// no task, but the failure block is still called later on the main thread, with a null task.
TEST_F(SDPHTTPSessionManagerTest, ARequestThatCannotBeBuiltFailsWithoutATask) {
    auto manager = make(server.baseURL());
    auto serializer = SDPHTTPRequestSerializer::serializer();
    serializer->setQueryStringSerializationWithBlock(
        [](const ns::URLRequest&, const ns::Value&,
           std::optional<ns::Error>* error) -> std::optional<std::string> {
            *error = ns::Error("kx.test", 5);
            return std::nullopt;
        });
    manager->setRequestSerializer(serializer);
    Result result;
    EXPECT_FALSE(
        manager->GET("api/x", ns::Value::dictionary({{"a", "1"}}), result.success(), result.failure()));
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_TRUE(result.onMain);
    EXPECT_FALSE(result.task);
    EXPECT_EQ(result.error->code, 5);
    // Without a failure block nothing is heard and nothing is made.
    EXPECT_FALSE(manager->GET("api/x", ns::Value::dictionary({{"a", "1"}}), nullptr, nullptr));
    // None of the refused calls reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

// A body the JSON serializer cannot write fails the call like any other request that cannot be built:
// a request without its body is never sent.
TEST_F(SDPHTTPSessionManagerTest, ABodyThatCannotBeWrittenFailsWithoutATask) {
    // The JSON request serializer cannot encode a date value, so it fails with a CocoaErrorDomain
    // error and the body-less request is never sent.
    auto manager = make(server.baseURL());
    manager->setRequestSerializer(SDPJSONRequestSerializer::serializer());
    Result result;
    EXPECT_FALSE(manager->POST("api/pay", ns::Value::dictionary({{"at", ns::Value(ns::Date{1})}}),
                               result.success(), result.failure()));
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    EXPECT_FALSE(result.task);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, ns::CocoaErrorDomain);
    EXPECT_EQ(server.requestCount(), 0u);
}

namespace {

// A serializer of the app's own that answers as told: with or without a request, with or without an
// error beside it.
class ScriptedSerializer : public SDPHTTPRequestSerializer {
public:
    // Each flag is set per case before the serializer is installed.
    bool givesRequest = false;
    bool givesError = false;
    std::optional<ns::URLRequest> requestBySerializingRequest(
        const ns::URLRequest& request, const ns::Value& parameters,
        std::optional<ns::Error>* error) const override {
        // The error is written only when the caller passed somewhere to put it.
        if (givesError && error) *error = ns::Error("kx.test.scripted", 7);
        if (!givesRequest) return std::nullopt;
        // When a request is wanted, the base serializer builds it. With `givesError` also set, the
        // caller gets both a request and an error.
        return SDPHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);
    }
};

}  // namespace

// A serializer that answers no request, even without saying why, or a request beside an error, fails
// the call: nothing is sent, and plain and multipart calls alike report the failure without a task.
TEST_F(SDPHTTPSessionManagerTest, ASerializersRefusalFailsTheCallWhateverItSays) {
    const struct {
        bool givesRequest;
        bool givesError;
        long code;
    } cases[] = {{false, false, ns::URLErrorBadURL}, {true, true, 7}, {false, true, 7}};
    auto manager = make(server.baseURL());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.givesRequest ? "request" : "no request") +
                     (c.givesError ? ", error" : ""));
        // A new serializer for each case replaces the previous one on the same manager.
        auto serializer = std::make_shared<ScriptedSerializer>();
        serializer->givesRequest = c.givesRequest;
        serializer->givesError = c.givesError;
        manager->setRequestSerializer(serializer);
        Result plain;
        EXPECT_FALSE(
            manager->GET("api/x", ns::Value::dictionary({{"a", "1"}}), plain.success(), plain.failure()));
        Result multipart;
        // The multipart call gets no body block and no progress block, so it fails only through
        // the serializer.
        EXPECT_FALSE(manager->POST_parameters_constructingBodyWithBlock_progress_success_failure(
            "api/up", ns::Value::dictionary({{"a", "1"}}), nullptr, nullptr, multipart.success(),
            multipart.failure()));
        ASSERT_TRUE(spinUntil([&] { return plain.done && multipart.done; }));
        for (const Result* result : {&plain, &multipart}) {
            EXPECT_FALSE(result->task);
            ASSERT_TRUE(result->error);
            EXPECT_EQ(result->error->code, c.code);
        }
    }
    // Checked once, across all three cases: nothing was ever sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The outcome goes to the block that is given for it; a missing one is skipped, and the other block is
// not called in its place.
TEST_F(SDPHTTPSessionManagerTest, AMissingSuccessOrFailureBlockIsSkipped) {
    // Counts the completion notifications per task. Here the result's `done` never gets set, so
    // these notifications are the only sign a call has finished.
    httptest::NotificationRecorder completed(SDPNetworkingTaskDidCompleteNotification);
    auto manager = make(server.baseURL());
    struct Case {
        const char* path;
        bool withSuccess;
    };
    // The first case succeeds with only a failure block; the second gets a 404 with only a success
    // block.
    for (const Case& c : {Case{"api/ok", false}, Case{"missing", true}}) {
        SCOPED_TRACE(c.path);
        Result result;
        auto task = manager->GET(c.path, ns::Value(), c.withSuccess ? result.success() : nullptr,
                                 c.withSuccess ? nullptr : result.failure());
        ASSERT_TRUE(task);
        // The complete notification is posted after the blocks had their turn.
        ASSERT_TRUE(spinUntil([&] { return completed.countFor(task.get()) == 1; }));
        EXPECT_FALSE(result.done);
    }
}

// The stand-in kit's server records no multipart parts; this one collects them as the server's own
// parser reads them from the body (a malformed body, or one of another length, never parses).
class MultipartServer {
public:
    // The defaulted `==` compares all four fields, so name, filename, type and content must all
    // match.
    struct Part {
        std::string name, filename, contentType, content;
        bool operator==(const Part&) const = default;
    };

    // The handler takes a ContentReader so httplib streams the body through its multipart parser,
    // not into a buffer.
    MultipartServer() {
        server_.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read) {
            std::vector<Part> parts;
            // The first callback opens a part for each header; the second appends each chunk of
            // content to the part opened last. `read` returns false if the body cannot be parsed.
            bool parsed = read(
                [&](const httplib::MultipartFormData& header) {
                    parts.push_back({header.name, header.filename, header.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    parts.back().content.append(data, length);
                    return true;
                });
            // The handler runs on the server's thread while the accessors run on the test's
            // thread, so both sides take the mutex.
            std::lock_guard lock(mutex_);
            parsed_ = parsed;
            parts_ = std::move(parts);
            // The announced length and boundary are kept so the test can compare them with the
            // bytes it expects.
            contentLength_ = req.get_header_value("Content-Length");
            contentType_ = req.get_header_value("Content-Type");
            res.set_content("{}", "application/json");
        });
        server_.set_keep_alive_max_count(
            1);  // one request per connection: stop() need not wait for idle ones
        // A redirect that keeps the method makes the client send the body again.
        server_.Post("/moved",
                     [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
                         read([](const httplib::MultipartFormData&) { return true; },
                              [](const char*, std::size_t) { return true; });
                         res.status = 307;
                         res.set_header("Location", "/upload");
                     });
        // The system picks a free port on the loopback address; `url` builds addresses from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the backlog until the loop accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // `stop` must come before `join`, because `listen_after_bind` blocks until the server is
    // stopped.
    ~MultipartServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool parsed() const {
        std::lock_guard lock(mutex_);
        return parsed_;
    }
    std::vector<Part> parts() const {
        std::lock_guard lock(mutex_);
        return parts_;
    }
    std::string contentLength() const {
        std::lock_guard lock(mutex_);
        return contentLength_;
    }
    std::string contentType() const {
        std::lock_guard lock(mutex_);
        return contentType_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    bool parsed_ = false;
    std::vector<Part> parts_;
    std::string contentLength_, contentType_;
};

TEST_F(SDPHTTPSessionManagerTest, AMultipartPOSTFromDataFileAndStreamParts) {
    MultipartServer server;
    auto manager = make(server.url("/"));
    const std::string path = std::string(std::getenv("KX_HOME")) + "/avatar.jpg";
    // An 8-byte file whose `.jpg` name sets the part's filename and the image/jpeg type expected
    // below.
    std::ofstream(path, std::ios::binary) << "JPEGDATA";
    Result result;
    std::string boundary;
    // Holds the last completed count the progress block reported; by the end it must equal the
    // whole body's length.
    std::atomic<std::int64_t> sent = 0;
    auto task = manager->POST_parameters_constructingBodyWithBlock_progress_success_failure(
        "upload", ns::Value::dictionary({{"uid", "42"}}),
        [&](SDPMultipartFormData& form) {
            // Reads the boundary from the streaming form so the expected bytes can be rebuilt.
            // `dynamic_cast` to a reference throws if the form is of another type.
            boundary = dynamic_cast<SDPStreamingMultipartFormData&>(form).boundary();
            form.appendPartWithFileData(ns::dataFromString("hello"), "note", "note.txt", "text/plain");
            // A file URL part takes its filename from the path and its content type from the
            // extension, and reports with its return value whether it could be added.
            EXPECT_TRUE(form.appendPartWithFileURL(ns::URL::fileURLWithPath(path), "avatar", nullptr));
            // A stream part needs its length up front (30000 here), because the body's total size
            // is announced before the stream is read.
            form.appendPartWithInputStream(ns::InputStream::inputStreamWithData(ns::Data(30000, 's')), "blob",
                                           "blob.bin", 30000, "application/octet-stream");
        },
        [&](const std::shared_ptr<ns::Progress>& p) { sent = p->completedUnitCount(); }, result.success(),
        result.failure());
    ASSERT_TRUE(task);
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    ASSERT_FALSE(result.error) << result.error->description();

    // The first part opens with "--boundary\r\n". Each later one opens with "\r\n--boundary\r\n",
    // whose leading CRLF ends the previous body. A blank line separates headers from body.
    auto part = [&](bool first, const std::string& headers, const std::string& body) {
        return (first ? "--" + boundary + "\r\n" : "\r\n--" + boundary + "\r\n") + headers + "\r\n" + body;
    };
    // The parameters come first as plain fields, then the appended parts in order, and the body
    // closes with "--boundary--\r\n".
    const std::string expected =
        part(true, "Content-Disposition: form-data; name=\"uid\"\r\n", "42") +
        part(false,
             "Content-Disposition: form-data; name=\"note\"; filename=\"note.txt\"\r\nContent-Type: "
             "text/plain\r\n",
             "hello") +
        part(false,
             "Content-Disposition: form-data; name=\"avatar\"; filename=\"avatar.jpg\"\r\nContent-Type: "
             "image/jpeg\r\n",
             "JPEGDATA") +
        part(false,
             "Content-Disposition: form-data; name=\"blob\"; filename=\"blob.bin\"\r\nContent-Type: "
             "application/octet-stream\r\n",
             std::string(30000, 's')) +
        "\r\n--" + boundary + "--\r\n";
    // The bytes as the body stream makes them (MultipartFormDataTest reads them part by part) are
    // exactly what the server was announced and could parse back into the parts.
    EXPECT_EQ(server.contentLength(), std::to_string(expected.size()));
    EXPECT_EQ(server.contentType(), "multipart/form-data; boundary=" + boundary);
    EXPECT_TRUE(server.parsed());
    const std::vector<MultipartServer::Part> parts{
        {"uid", "", "", "42"},
        {"note", "note.txt", "text/plain", "hello"},
        {"avatar", "avatar.jpg", "image/jpeg", "JPEGDATA"},
        {"blob", "blob.bin", "application/octet-stream", std::string(30000, 's')}};
    EXPECT_TRUE(server.parts() == parts);
    // Progress is counted in body bytes, so the last report equals the announced length.
    EXPECT_EQ(sent, static_cast<std::int64_t>(expected.size()));
}

TEST_F(SDPHTTPSessionManagerTest, AMultipartBodyIsSentAgainAfterARedirect) {
    MultipartServer server;
    auto manager = make(server.url("/"));
    Result result;
    // The plain multipart variant, with no progress block.
    manager->POST_parameters_constructingBodyWithBlock_success_failure(
        "moved", ns::Value::dictionary({{"uid", "7"}}),
        [](SDPMultipartFormData& form) {
            form.appendPartWithFileData(ns::Data(20000, 'd'), "photo", "p.jpg", "image/jpeg");
        },
        result.success(), result.failure());
    ASSERT_TRUE(spinUntil([&] { return result.done; }));
    ASSERT_FALSE(result.error) << result.error->description();
    // Only `/upload` records parts, so a full parse there shows the body was sent whole a second
    // time after the redirect.
    EXPECT_TRUE(server.parsed());
    const std::vector<MultipartServer::Part> parts{{"uid", "", "", "7"},
                                                   {"photo", "p.jpg", "image/jpeg", std::string(20000, 'd')}};
    EXPECT_TRUE(server.parts() == parts);
}

// The test CA is installed as trusted, while the second server's certificate comes from a CA that
// is not, so the default policy accepts only the first server.
TEST_F(SDPHTTPSessionManagerTest, TrustIsDecidedByTheSecurityPolicy) {
    testkit::TestCA::shared().install();
    StandInServer::Options trustedOptions;
    trustedOptions.scheme = StandInServer::Scheme::HTTPS;
    trustedOptions.hostNames = {"api.kx.example"};
    StandInServer trusted(trustedOptions);
    trusted.get("/ping", [](const RecordedRequest&) { return Reply::json({{"pong", true}}); });
    const std::string trustedBase = trusted.publish("api.kx.example", 443);

    StandInServer::Options unknownOptions = trustedOptions;
    unknownOptions.hostNames = {"pay.kx.example"};
    unknownOptions.ca = &testkit::TestCA::untrusted();
    StandInServer unknown(unknownOptions);
    unknown.get("/ping", [](const RecordedRequest&) { return Reply::json({{"pong", true}}); });
    const std::string unknownBase = unknown.publish("pay.kx.example", 443);

    auto manager = make(std::nullopt);
    // The Result lives in a shared_ptr that `ping` returns, so the blocks' captured `this` stays
    // valid after the lambda exits.
    auto ping = [&](const std::string& url) {
        auto result = std::make_shared<Result>();
        manager->GET(url, ns::Value(), result->success(), result->failure());
        EXPECT_TRUE(spinUntil([&] { return result->done; }));
        return result;
    };

    EXPECT_EQ(ping(trustedBase + "/ping")->object["pong"], ns::Value(true));
    auto refused = ping(unknownBase + "/ping");
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, ns::URLErrorDomain);
    // The refusal happens during the TLS handshake, before the server records any request.
    EXPECT_EQ(unknown.requestCount(), 0u);

    // Pinned to the unknown server's own certificate, or to its key, the same server is accepted, and
    // the trusted server, whose certificate is not pinned, is refused. (A policy decides when a
    // connection is made: each pinned manager starts with connections of its own.)
    for (auto mode : {SDPSSLPinningMode::Certificate, SDPSSLPinningMode::PublicKey}) {
        // A fresh manager for each mode, since trust is decided when a connection is made and a
        // reused one would skip the new policy.
        manager = make(std::nullopt);
        auto policy =
            SDPSecurityPolicy::policyWithPinningMode(mode, SDPCertificateSet{unknown.certificateDER()});
        // The pinned certificate does not chain to a trusted root, so invalid certificates are
        // allowed; the pin alone decides acceptance.
        policy->setAllowInvalidCertificates(true);
        manager->setSecurityPolicy(policy);
        auto pinned = ping(unknownBase + "/ping");
        EXPECT_FALSE(pinned->error) << pinned->error->description();
        EXPECT_EQ(pinned->object["pong"], ns::Value(true));
        // The trusted server's certificate is not in the pinned set, so a pinning policy refuses
        // it despite its valid chain.
        EXPECT_TRUE(ping(trustedBase + "/ping")->error);
    }
}

TEST_F(SDPHTTPSessionManagerTest, CopiesAndArchivesKeepBaseURLAndSerializers) {
    auto manager = make("http://h.example/api");
    auto requestSerializer = SDPJSONRequestSerializer::serializer();
    requestSerializer->setValue("v", "X-Kx");
    manager->setRequestSerializer(requestSerializer);
    manager->setResponseSerializer(SDPPropertyListResponseSerializer::serializer());
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(manager)));
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPHTTPSessionManager>();
    auto copied = std::dynamic_pointer_cast<SDPHTTPSessionManager>(manager->copy());
    for (auto other : {decoded, copied}) {
        ASSERT_TRUE(other);
        // Both are pushed into `managers` so TearDown finishes them as well.
        managers.push_back(other);
        // The trailing slash added at creation survives both copying and archiving.
        EXPECT_EQ(other->baseURL()->absoluteString(), "http://h.example/api/");
        EXPECT_TRUE(std::dynamic_pointer_cast<SDPJSONRequestSerializer>(other->requestSerializer()));
        EXPECT_EQ(other->requestSerializer()->valueForHTTPHeaderField("X-Kx"), "v");
        EXPECT_TRUE(
            std::dynamic_pointer_cast<SDPPropertyListResponseSerializer>(other->responseSerializer()));
    }
    EXPECT_NE(manager->description().find(", baseURL: http://h.example/api/, session: "), std::string::npos);
}

// Answers without bound fail past the configured bound (counted after any gzip decoding) with the
// URL loading system's error; an answer exactly at the bound is read and parsed. A manager whose
// configuration sets no bound has the default one.
TEST_F(SDPHTTPSessionManagerTest, AnswersPastTheBoundFail) {
    // Without a bound of its own, the configuration gets the manager's default bound.
    EXPECT_EQ(make(std::nullopt)->sessionConfiguration().maximumResponseLength,
              SDPURLSessionManager::kDefaultMaximumResponseLength);
    // 64 KiB, that is 65536 bytes, the bound each case's answer is measured against.
    constexpr std::size_t kMax = 64 * 1024;
    auto configuration = ns::URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration.maximumResponseLength = kMax;
    // Built directly so the configuration can be passed; it is pushed into `managers` so TearDown
    // still finishes it.
    managers.push_back(
        std::make_shared<SDPHTTPSessionManager>(ns::URL::URLWithString(server.baseURL()), configuration));
    auto manager = std::static_pointer_cast<SDPHTTPSessionManager>(managers.back());
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        // Each case sets the server's faults before its request, so every answer is shaped only by
        // its own case.
        server.setFaults(c.faults);
        Result result;
        manager->GET("api/answer", ns::Value(), result.success(), result.failure());
        ASSERT_TRUE(spinUntil([&] { return result.done; }));
        if (c.read) {
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.object["path"].string(), "/api/answer");
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->domain, ns::URLErrorDomain);
            EXPECT_EQ(result.error->code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}
