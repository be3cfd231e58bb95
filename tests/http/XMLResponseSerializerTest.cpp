/*
 * Checks that SDPXMLParserResponseSerializer hands an XML reply over as an ns::XMLParser, refuses
 * other content types and statuses with errors, and keeps its settings through copying and
 * archiving. The first test sends real GETs to a StandInServer through SDPHTTPSessionManager and
 * spins until a callback fires. The second calls responseObjectForResponse directly with
 * HTTPURLResponse objects built by response(). eventsOf runs any returned parser through the
 * Collector delegate, so results can be compared as plain lists of strings.
 */
#include <gtest/gtest.h>

#include "http/SDPHTTPSessionManager.h"
#include "testkit/StandInServer.h"
#include "tests/http/HttpTestSupport.h"

using httptest::finish;
using httptest::spinUntil;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::StandInServer;

namespace {

// One entry with an id attribute and non-ASCII text, so the three expected events check attribute
// reading and UTF-8 text together.
constexpr const char* Feed =
    R"(<?xml version="1.0" encoding="UTF-8"?><feed><entry id="1">金币</entry></feed>)";

// Element names and texts, in order.
class Collector : public ns::XMLParserDelegate {
public:
    // Records "<name", plus " id=value" only when the attributes contain id; namespace arguments
    // and other attributes are dropped, so <entry id="1"> becomes "<entry id=1".
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(
        ns::XMLParser&, const std::string& name, const std::optional<std::string>&,
        const std::optional<std::string>&, const ns::Dictionary& attributes) override {
        events.push_back("<" + name + (attributes.contains("id") ? " id=" + attributes["id"].string() : ""));
    }
    // End elements are not recorded, so Feed yields exactly three events: two starts and one text.
    void parser_foundCharacters(ns::XMLParser&, const std::string& text) override { events.push_back(text); }
    std::vector<std::string> events;
};

// Overrides the content type Reply::text would set, so the same body can be served under different
// types.
Reply typed(std::string body, std::string type, int status = 200) {
    Reply reply = Reply::text(std::move(body), status);
    reply.contentType = std::move(type);
    return reply;
}

// A reply with only a Content-Type header and a fixed URL, for calling the serializer without a
// server.
std::shared_ptr<ns::URLResponse> response(const std::string& type, long status) {
    return std::make_shared<ns::HTTPURLResponse>(*ns::URL::URLWithString("http://h.example/feed"), status,
                                                 "HTTP/1.1", ns::HTTPHeaderFields{{"Content-Type", type}});
}

// Failures come back as marker strings instead of aborting, so a wrong result shows up in the
// EXPECT_EQ message; collector stays alive in this scope until parse has finished.
std::vector<std::string> eventsOf(const ns::Value& object) {
    auto parser = object.objectAs<ns::XMLParser>();
    if (!parser) return {"(no parser)"};
    auto collector = std::make_shared<Collector>();
    parser->setDelegate(collector);
    if (!parser->parse()) return {"(parse failed)"};
    return collector->events;
}

}  // namespace

TEST(SDPXMLParserResponseSerializer, AnXMLReplyArrivesAsAParserAndOtherTypesAreRefused) {
    StandInServer server;
    server.get("/feed.xml", [](const RecordedRequest&) { return typed(Feed, "application/xml"); });
    // Parameters after the semicolon must not stop the type from matching text/xml.
    server.get("/feed.txt", [](const RecordedRequest&) { return typed(Feed, "text/xml; charset=utf-8"); });
    server.get("/page", [](const RecordedRequest&) { return typed("<html/>", "text/html"); });
    auto manager = std::make_shared<SDPHTTPSessionManager>(ns::URL::URLWithString(server.baseURL()));
    manager->setResponseSerializer(SDPXMLParserResponseSerializer::serializer());

    struct Result {
        bool done = false;
        ns::Value object;
        std::optional<ns::Error> error;
    };
    // The result lives in a shared_ptr captured by value, so whichever callback runs can set it;
    // spinUntil then waits for done.
    auto get = [&](const std::string& path) {
        auto result = std::make_shared<Result>();
        manager->GET(
            path, ns::Value(),
            [result](const std::shared_ptr<ns::URLSessionDataTask>&, const ns::Value& object) {
                result->object = object;
                result->done = true;
            },
            [result](const std::shared_ptr<ns::URLSessionDataTask>&, const ns::Error& error) {
                result->error = error;
                result->done = true;
            });
        EXPECT_TRUE(spinUntil([&] { return result->done; }));
        return result;
    };

    const std::vector<std::string> expected = {"<feed", "<entry id=1", "金币"};
    // Both accepted types must give the same three events.
    for (const char* path : {"feed.xml", "feed.txt"}) {
        SCOPED_TRACE(path);
        auto result = get(path);
        EXPECT_FALSE(result->error);
        EXPECT_EQ(eventsOf(result->object), expected);
    }

    auto refused = get("page");
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, "com.sdp.error.serialization.response");
    // The refusal carries the serializer's domain, code -1016 and the refused type in its
    // description.
    EXPECT_EQ(refused->error->code, -1016);
    EXPECT_EQ(refused->error->localizedDescription(), "Request failed: unacceptable content-type: text/html");
    finish(manager);
}

TEST(SDPXMLParserResponseSerializer, ARefusedStatusStillHandsOverTheBodyAndNoBodyGivesNothing) {
    auto serializer = SDPXMLParserResponseSerializer::serializer();
    // The default accepted types are exactly these two.
    EXPECT_EQ(serializer->acceptableContentTypes(), (SDPContentTypeSet{"application/xml", "text/xml"}));

    std::optional<ns::Error> error;
    ns::Value object =
        serializer->responseObjectForResponse(response("text/xml", 500), ns::dataFromString(Feed), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);
    EXPECT_EQ(eventsOf(object).size(), 3u);

    // A refused type with a refused status: the status error carries the type error, and no parser.
    error.reset();
    object =
        serializer->responseObjectForResponse(response("text/plain", 500), ns::dataFromString(Feed), &error);
    // With both type and status refused, no parser is returned at all.
    EXPECT_TRUE(object.isNil());
    ASSERT_TRUE(error && error->underlyingError());
    EXPECT_EQ(error->underlyingError()->code, -1016);

    error.reset();
    // No body with an accepted status gives nil and leaves the error unset.
    EXPECT_TRUE(
        serializer->responseObjectForResponse(response("text/xml", 200), std::nullopt, &error).isNil());
    EXPECT_FALSE(error);
    // Without an error pointer an invalid reply gives nothing.
    EXPECT_TRUE(
        serializer->responseObjectForResponse(response("text/xml", 500), ns::dataFromString(Feed), nullptr)
            .isNil());
}

TEST(SDPXMLParserResponseSerializer, CopiesAndArchivesKeepTheAcceptedCodesAndTypes) {
    auto serializer = SDPXMLParserResponseSerializer::serializer();
    serializer->setAcceptableContentTypes(SDPContentTypeSet{"application/atom+xml"});
    serializer->setAcceptableStatusCodes(SDPStatusCodeSet{200, 410});

    // The copy and the archive round trip must each be a distinct object keeping both changed
    // sets; archiveError's description is printed if decoding gives nothing.
    auto copied = std::dynamic_pointer_cast<SDPXMLParserResponseSerializer>(serializer->copy());
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(serializer)));
    ns::Error archiveError;
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive, &archiveError)
                       .objectAs<SDPXMLParserResponseSerializer>();
    for (const auto& other : {copied, decoded}) {
        ASSERT_TRUE(other) << archiveError.description();
        EXPECT_NE(other, serializer);
        EXPECT_EQ(other->acceptableContentTypes(), (SDPContentTypeSet{"application/atom+xml"}));
        EXPECT_EQ(other->acceptableStatusCodes(), (SDPStatusCodeSet{200, 410}));
    }
}
