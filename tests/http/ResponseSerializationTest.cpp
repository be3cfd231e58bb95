/*
 * Tests the response serializers: validation of status code and content type, JSON and
 * property-list parsing, null removal, and the compound serializer that tries members in turn. It
 * also covers error chaining, copying and keyed archiving. A response is validated first. A failed
 * status gives an error, yet the body is still parsed when an error slot is given. A refused
 * content type stops parsing, and when parsing fails the parse error is on top with the validation
 * error beneath. httpResponse builds an HTTP response with an optional Content-Type, and bytes
 * turns text into body data.
 */
#include <gtest/gtest.h>

#include "http/SDPURLResponseSerialization.h"
#include "platform/network/URLError.h"
#include "testkit/Bytes.h"

namespace {

using testkit::bytes;

// Leaves Content-Type out entirely for nullopt, which is not the same as an empty type; the
// default URL is what errors report as the failing URL.
std::shared_ptr<ns::URLResponse> httpResponse(long status, std::optional<std::string> contentType,
                                              std::string url = "http://api.kx.example/v1/thing") {
    ns::HTTPHeaderFields headers;
    if (contentType) headers.set("Content-Type", *contentType);
    return std::make_shared<ns::HTTPURLResponse>(*ns::URL::URLWithString(url), status, "HTTP/1.1", headers);
}

}  // namespace

// A 404 with a JSON body still yields the parsed object. The error is the status error, -1011,
// carrying the failing URL, response and raw data. It has no underlying error because parsing
// succeeded.
TEST(SDPResponseSerialization, NotFoundJSONGivesTheBodyBesideABadStatusError) {
    auto serializer = SDPJSONResponseSerializer::serializer();
    auto response = httpResponse(404, "application/json");
    std::optional<ns::Error> error;
    ns::Value object =
        serializer->responseObjectForResponse(response, bytes(R"({"code":7,"msg":"missing"})"), &error);

    EXPECT_EQ(object["code"].intValue(), 7);
    EXPECT_EQ(object["msg"].string(), "missing");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "com.sdp.error.serialization.response");
    EXPECT_EQ(error->code, -1011);
    EXPECT_EQ(error->localizedDescription(), "Request failed: not found (404)");
    auto url = error->userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "http://api.kx.example/v1/thing");
    // The response in user info is the same shared pointer that was passed in.
    EXPECT_EQ(error->userInfo["com.sdp.serialization.response.error.response"].object(), response);
    EXPECT_EQ(error->userInfo["com.sdp.serialization.response.error.data"].data(),
              bytes(R"({"code":7,"msg":"missing"})"));
    EXPECT_FALSE(error->underlyingError());
}

TEST(SDPResponseSerialization, UnacceptableContentTypeRefusesTheBody) {
    struct Case {
        long status;
        std::string body;
        bool expectError;
        long expectedCode;
        bool expectUnderlying;
    };
    const Case cases[] = {
        {200, "<html>hi</html>", true, -1016, false},   // refused type with a body
        {200, "", false, 0, false},                     // refused type, empty body: nothing to report
        {500, "<html>oops</html>", true, -1011, true},  // bad status over the refused type
    };
    // text/html is not among the JSON serializer's accepted types, so every case is refused on
    // type and none is parsed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::optional<ns::Error> error;
        ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
            httpResponse(c.status, "text/html"), bytes(c.body), &error);
        EXPECT_TRUE(object.isNil());
        ASSERT_EQ(error.has_value(), c.expectError);
        // A case without an error has nothing more to check.
        if (!error) continue;
        EXPECT_EQ(error->code, c.expectedCode);
        auto underlying = error->underlyingError();
        EXPECT_EQ(underlying.has_value(), c.expectUnderlying);
        if (underlying) {
            EXPECT_EQ(underlying->code, -1016);
        }
        // Whether the refusal is on top or beneath the status error, it is recognized as a
        // content-type refusal.
        EXPECT_TRUE(SDPErrorIsUnacceptableContentType(error));
    }
    std::optional<ns::Error> error;
    SDPJSONResponseSerializer::serializer()->responseObjectForResponse(httpResponse(200, "text/html"),
                                                                       bytes("x"), &error);
    // The description ends with the refused type as the response gave it.
    EXPECT_EQ(error->localizedDescription(), "Request failed: unacceptable content-type: text/html");
}

// A body that is empty or a single space counts as no content: a nil object and no error, not a
// parse failure.
TEST(SDPResponseSerialization, EmptyOrSingleSpaceJSONIsNoObjectAndNoError) {
    for (const std::string body : {"", " "}) {
        std::optional<ns::Error> error;
        ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
            httpResponse(200, "application/json"), bytes(body), &error);
        EXPECT_TRUE(object.isNil());
        EXPECT_FALSE(error);
    }
}

// Only a lone space is "no content": any other one-byte body is parsed, and nulls stay unless asked.
TEST(SDPResponseSerialization, OneByteBodiesAreParsedAndNullsKeptByDefault) {
    // Reading options reach the parser: with fragments allowed, a bare number is a valid top-level
    // value.
    auto fragments = SDPJSONResponseSerializer::serializerWithReadingOptions(ns::JSONReadingAllowFragments);
    std::optional<ns::Error> error;
    EXPECT_EQ(fragments->responseObjectForResponse(httpResponse(200, "application/json"), bytes("7"), &error),
              ns::Value(7));
    EXPECT_FALSE(error);
    // Without setRemovesKeysWithNullValues the null is kept as an explicit null, not dropped.
    ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(200, "application/json"), bytes(R"({"a":null})"), &error);
    EXPECT_TRUE(object["a"].isNull());
}

// The default accepted codes are 200 to 299, both ends included.
TEST(SDPResponseSerialization, TheAcceptedCodesRunFrom200To299) {
    // 199 and 300 sit just outside the range. Since 200 passes with text/plain, that type is
    // accepted by default and only the status varies.
    const std::pair<long, bool> cases[] = {{199, false}, {200, true}, {204, true}, {299, true}, {300, false}};
    for (const auto& [status, accepted] : cases) {
        std::optional<ns::Error> error;
        EXPECT_EQ(SDPHTTPResponseSerializer::serializer()->validateResponse(
                      httpResponse(status, "text/plain"), bytes("x"), &error),
                  accepted)
            << status;
        // The boolean result and the error slot agree in every case.
        EXPECT_EQ(error.has_value(), !accepted) << status;
    }
}

// Malformed JSON under a refused status gives nil. The parse error, code 3840 in
// ns::CocoaErrorDomain, is on top, with the -1011 status error chained beneath it.
TEST(SDPResponseSerialization, MalformedJSONReportsTheParseErrorOverTheValidationError) {
    std::optional<ns::Error> error;
    ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(404, "application/json"), bytes("{nope"), &error);
    EXPECT_TRUE(object.isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ns::CocoaErrorDomain);
    EXPECT_EQ(error->code, 3840);
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->code, -1011);
}

// With no error slot, the failed status skips parsing, so even valid JSON yields nil, unlike the
// 404 above where a slot was passed.
TEST(SDPResponseSerialization, WithoutAnErrorSlotAnInvalidReplyIsNotParsed) {
    ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(404, "application/json"), bytes(R"({"a":1})"), nullptr);
    EXPECT_TRUE(object.isNil());
}

// Null removal reaches nested dictionaries and dictionaries inside arrays. A dictionary emptied
// this way stays as {}, and the top-level null under a is gone.
TEST(SDPResponseSerialization, RemovesNullValuesAtEveryDepth) {
    auto serializer = SDPJSONResponseSerializer::serializer();
    serializer->setRemovesKeysWithNullValues(true);
    std::optional<ns::Error> error;
    ns::Value object = serializer->responseObjectForResponse(
        httpResponse(200, "application/json"), bytes(R"({"a":null,"b":{"c":null,"d":1},"e":[{"f":null}]})"),
        &error);
    EXPECT_FALSE(error);
    ns::Value expected = ns::JSONSerialization::JSONObjectWithString(R"({"b":{"d":1},"e":[{}]})");
    EXPECT_EQ(object, expected);
}

TEST(SDPResponseSerialization, PlainSerializerHandsBackTheBodyWhateverTheCheckFound) {
    auto serializer = SDPHTTPResponseSerializer::serializer();
    // text/plain is added so the first call fails only on status; image/png is left out so the
    // second fails only on type.
    serializer->setAcceptableContentTypes(
        SDPContentTypeSet{"application/json", "text/html", "text/json", "text/javascript", "text/plain"});
    std::optional<ns::Error> error;
    // The plain serializer returns the raw data even alongside a status or content-type error.
    ns::Value object =
        serializer->responseObjectForResponse(httpResponse(502, "text/plain"), bytes("busy"), &error);
    EXPECT_EQ(object.data(), bytes("busy"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);

    error.reset();
    object = serializer->responseObjectForResponse(httpResponse(200, "image/png"), bytes("png"), &error);
    EXPECT_EQ(object.data(), bytes("png"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1016);

    error.reset();
    // A missing body gives nil and, with status 200 and an accepted type, no error.
    object = serializer->responseObjectForResponse(httpResponse(200, "text/plain"), std::nullopt, &error);
    EXPECT_TRUE(object.isNil());
    EXPECT_FALSE(error);
}

TEST(SDPResponseSerialization, ResponsesThatAreNotHTTPAreAlwaysValid) {
    // A response that is not an HTTP response carries no status, so even text/html passes; a null
    // response passes too.
    auto response = std::make_shared<ns::URLResponse>(ns::URL::fileURLWithPath("/tmp/x.json"), "text/html", 2,
                                                      std::nullopt);
    std::optional<ns::Error> error;
    EXPECT_TRUE(SDPJSONResponseSerializer::serializer()->validateResponse(response, bytes("{}"), &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(SDPJSONResponseSerializer::serializer()->validateResponse(nullptr, bytes("{}"), &error));
}

TEST(SDPResponseSerialization, PropertyListBodiesAreRead) {
    // A small XML property list holding a dictionary with one integer.
    const std::string plist =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>n</key><integer>3</integer></dict></plist>)";
    std::optional<ns::Error> error;
    ns::Value object = SDPPropertyListResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(200, "application/x-plist"), bytes(plist), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(object["n"].intValue(), 3);

    // Text that is no property list gives nil and code 3840.
    object = SDPPropertyListResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(200, "application/x-plist"), bytes("not a plist"), &error);
    EXPECT_TRUE(object.isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3840);
}

TEST(SDPResponseSerialization, CompoundAnswersWithTheFirstSerializerThatMakesSomething) {
    // The compound asks each member in order and returns the first non-nil object. JSON refuses
    // application/x-plist, so the property-list member answers and its empty error slot leaves no
    // error.
    auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {SDPJSONResponseSerializer::serializer(), SDPPropertyListResponseSerializer::serializer()});
    std::optional<ns::Error> error;
    ns::Value object = compound->responseObjectForResponse(
        httpResponse(200, "application/x-plist"),
        bytes(R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)"),
        &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(object[0].string(), "x");

    // Nobody makes anything of an image: the compound's own behaviour gives the data.
    object = compound->responseObjectForResponse(httpResponse(200, "image/png"), bytes("png"), &error);
    EXPECT_EQ(object.data(), bytes("png"));

    // A serializer that is not an HTTP one takes no part.
    struct Other : SDPURLResponseSerialization {
        std::string className() const override { return "Other"; }
        void encodeWithCoder(ns::Coder&) const override {}
        ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>&,
                                            const std::optional<ns::Data>&,
                                            std::optional<ns::Error>*) const override {
            return ns::Value("other");
        }
        std::shared_ptr<SDPURLResponseSerialization> copy() const override {
            return std::make_shared<Other>();
        }
    };
    // Other returns a value for any input, yet the JSON result comes back, so members that are not
    // HTTP response serializers are skipped.
    auto withOther = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {std::make_shared<Other>(), SDPJSONResponseSerializer::serializer()});
    object =
        withOther->responseObjectForResponse(httpResponse(200, "application/json"), bytes("[1]"), &error);
    EXPECT_EQ(object, ns::Value::array({ns::Value(1)}));
}

TEST(SDPResponseSerialization, CopiesKeepTheirAcceptedCodesAndTypes) {
    auto json = SDPJSONResponseSerializer::serializer();
    // acceptableContentTypes is optional; value() takes the default set so it can be extended with
    // text/html.
    auto types = json->acceptableContentTypes().value();
    types.insert("text/html");
    json->setAcceptableContentTypes(types);
    json->setAcceptableStatusCodes(SDPStatusCodeSet{200, 201});
    json->setRemovesKeysWithNullValues(true);

    // copy carries over the accepted types, status codes and null-removal flag, the widened type
    // set included.
    auto copy = std::dynamic_pointer_cast<SDPJSONResponseSerializer>(json->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->acceptableContentTypes(), json->acceptableContentTypes());
    EXPECT_EQ(copy->acceptableStatusCodes(), json->acceptableStatusCodes());
    EXPECT_TRUE(copy->removesKeysWithNullValues());
}

TEST(SDPResponseSerialization, ArchivesKeepTheirSettings) {
    auto json = SDPJSONResponseSerializer::serializerWithReadingOptions(ns::JSONReadingAllowFragments);
    json->setRemovesKeysWithNullValues(true);
    json->setAcceptableStatusCodes(SDPStatusCodeSet{200, 404});
    // Archiving the compound archives its member. It must come back as a JSON serializer with its
    // reading options, null-removal flag and codes. The types were never changed, so they show the
    // JSON defaults.
    auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers({json});

    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(compound)));
    // unarchiveObjectWithData fills this error when decoding fails, so the ASSERT can print why.
    ns::Error error;
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive, &error)
                       .objectAs<SDPCompoundResponseSerializer>();
    ASSERT_TRUE(decoded) << error.description();
    ASSERT_EQ(decoded->responseSerializers().size(), 1u);
    auto inner = std::dynamic_pointer_cast<SDPJSONResponseSerializer>(decoded->responseSerializers()[0]);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->readingOptions(), ns::JSONReadingAllowFragments);
    EXPECT_TRUE(inner->removesKeysWithNullValues());
    EXPECT_EQ(inner->acceptableStatusCodes(), (SDPStatusCodeSet{200, 404}));
    EXPECT_EQ(inner->acceptableContentTypes(),
              (SDPContentTypeSet{"application/json", "text/json", "text/javascript"}));
}

TEST(SDPResponseSerialization, ChainingKeepsAnExistingUnderlyingError) {
    ns::Error a("A", 1), b("B", 2), c("C", 3);
    // SDPChainUnderlyingError returns whichever side exists when the other is nullopt. Otherwise
    // it sets the second as the first's underlying error and keeps one already there, so chaining
    // c onto ab leaves b beneath.
    EXPECT_EQ(SDPChainUnderlyingError(std::nullopt, b), b);
    EXPECT_EQ(SDPChainUnderlyingError(a, std::nullopt), a);
    auto ab = SDPChainUnderlyingError(a, b);
    ASSERT_TRUE(ab && ab->underlyingError());
    EXPECT_EQ(*ab->underlyingError(), b);
    auto kept = SDPChainUnderlyingError(ab, c);
    EXPECT_EQ(*kept->underlyingError(), b);
}

// An archive without accepted codes or types (or with entries of the wrong kind) accepts any code
// and type where a field is missing, and keeps only the well-formed entries of the others.
TEST(SDPResponseSerialization, ArchivedCodesAndTypesAreReadAsTheyStand) {
    // Writes each field only when it holds a value, so either list can be left out of the archive.
    struct Partial : ns::Coding {
        ns::Value codes, types;
        std::string className() const override { return "SDPHTTPResponseSerializer"; }
        void encodeWithCoder(ns::Coder& coder) const override {
            if (!codes.isNil()) coder.encodeObject(codes, "acceptableStatusCodes");
            if (!types.isNil()) coder.encodeObject(types, "acceptableContentTypes");
        }
    };
    // Archives a Partial with the given fields and decodes it as a plain response serializer.
    auto decode = [](ns::Value codes, ns::Value types = {}) {
        auto partial = std::make_shared<Partial>();
        partial->codes = std::move(codes);
        partial->types = std::move(types);
        ns::Data archive =
            ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(partial)));
        return ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPHTTPResponseSerializer>();
    };
    // With neither field, both sets are nullopt and no check runs, so even 503 with image/png
    // passes.
    auto bare = decode(ns::Value());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->acceptableStatusCodes());
    EXPECT_FALSE(bare->acceptableContentTypes());
    std::optional<ns::Error> error;
    EXPECT_TRUE(bare->validateResponse(httpResponse(503, "image/png"), bytes("x"), &error));
    EXPECT_FALSE(error);

    // The string "201" is not an integer and is skipped, leaving 200 and 204.
    auto mixed = decode(ns::Value::array({ns::Value(200), ns::Value("201"), ns::Value(204)}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->acceptableStatusCodes(), (SDPStatusCodeSet{200, 204}));

    // Likewise the number 5 is dropped from the types.
    auto typed = decode(ns::Value(), ns::Value::array({ns::Value("application/json"), ns::Value(5)}));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->acceptableContentTypes(), (SDPContentTypeSet{"application/json"}));
}

// A serializer that accepts any code or type archives no list for it, so the copy accepts any too;
// every member of a compound comes back, whatever its kind.
TEST(SDPResponseSerialization, ArchivesKeepAnyCodeAnyTypeAndEveryMember) {
    auto open = SDPHTTPResponseSerializer::serializer();
    // nullopt sets mean no check at all on codes or types.
    open->setAcceptableStatusCodes(std::nullopt);
    open->setAcceptableContentTypes(std::nullopt);
    auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {open, SDPPropertyListResponseSerializer::serializer(), SDPJSONResponseSerializer::serializer()});
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(compound)));
    auto decoded =
        ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPCompoundResponseSerializer>();
    ASSERT_TRUE(decoded);
    // Order and kind are kept: the plain serializer, then property list, then JSON.
    ASSERT_EQ(decoded->responseSerializers().size(), 3u);
    auto first = std::dynamic_pointer_cast<SDPHTTPResponseSerializer>(decoded->responseSerializers()[0]);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->acceptableStatusCodes());
    EXPECT_FALSE(first->acceptableContentTypes());
    std::optional<ns::Error> error;
    EXPECT_TRUE(first->validateResponse(httpResponse(503, "image/png"), bytes("x"), &error));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<SDPPropertyListResponseSerializer>(decoded->responseSerializers()[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<SDPJSONResponseSerializer>(decoded->responseSerializers()[2]));
}

// A refused status without a body carries no body in its error.
TEST(SDPResponseSerialization, AValidationErrorCarriesTheBodyOnlyWhenThereIsOne) {
    std::optional<ns::Error> error;
    // 404 is outside the default codes, so validation fails with the status error.
    EXPECT_FALSE(SDPHTTPResponseSerializer::serializer()->validateResponse(httpResponse(404, "text/plain"),
                                                                           std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);
    // The data key is absent altogether rather than present and empty.
    EXPECT_FALSE(error->userInfo.contains("com.sdp.serialization.response.error.data"));
}

// Only the serializer's own decode error is a content-type refusal, at any depth of the chain.
TEST(SDPResponseSerialization, OnlyTheSerializersDecodeErrorIsAContentTypeRefusal) {
    // ours pairs the serializer's domain with the decode-content code. foreign has the same code
    // in the URL error domain, and status has the serializer's domain with another code. Only
    // domain and code together count, found on top or beneath.
    const ns::Error ours("com.sdp.error.serialization.response", ns::URLErrorCannotDecodeContentData);
    const ns::Error foreign(ns::URLErrorDomain, ns::URLErrorCannotDecodeContentData);
    const ns::Error status("com.sdp.error.serialization.response", ns::URLErrorBadServerResponse);
    EXPECT_TRUE(SDPErrorIsUnacceptableContentType(ours));
    EXPECT_FALSE(SDPErrorIsUnacceptableContentType(foreign));
    EXPECT_FALSE(SDPErrorIsUnacceptableContentType(status));
    EXPECT_TRUE(SDPErrorIsUnacceptableContentType(SDPChainUnderlyingError(status, ours)));
    EXPECT_FALSE(SDPErrorIsUnacceptableContentType(SDPChainUnderlyingError(status, foreign)));
    // No error at all is no refusal.
    EXPECT_FALSE(SDPErrorIsUnacceptableContentType(std::nullopt));
}

// A response that names no content type is refused where types are listed, and passes where none are.
TEST(SDPResponseSerialization, AResponseWithoutAContentTypeIsRefusedWhereTypesAreListed) {
    std::optional<ns::Error> error;
    EXPECT_FALSE(SDPJSONResponseSerializer::serializer()->validateResponse(httpResponse(200, std::nullopt),
                                                                           bytes("{}"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1016);
    // Not even where the empty type is listed: no type is not an empty one.
    auto blank = SDPHTTPResponseSerializer::serializer();
    // The set holds one empty string, a listed type that a response without a type still does not
    // match.
    blank->setAcceptableContentTypes(SDPContentTypeSet{""});
    error.reset();
    EXPECT_FALSE(blank->validateResponse(httpResponse(200, std::nullopt), bytes("{}"), &error));

    auto open = SDPHTTPResponseSerializer::serializer();
    // With the type list removed, a missing type passes.
    open->setAcceptableContentTypes(std::nullopt);
    error.reset();
    EXPECT_TRUE(open->validateResponse(httpResponse(200, std::nullopt), bytes("{}"), &error));
    EXPECT_FALSE(error);
}

// A valid response leaves the caller's error slot as it was, and is parsed with no slot at all.
TEST(SDPResponseSerialization, AValidResponseTouchesNoErrorAndNeedsNoErrorSlot) {
    // The slot already holds an unrelated error, to show that passing validation neither clears
    // nor overwrites it.
    std::optional<ns::Error> error = ns::Error("Earlier", 1);
    EXPECT_TRUE(SDPJSONResponseSerializer::serializer()->validateResponse(
        httpResponse(200, "application/json"), bytes("{}"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "Earlier");
    // A valid response is parsed even with nullptr for the error slot, unlike the failed status
    // earlier.
    ns::Value object = SDPJSONResponseSerializer::serializer()->responseObjectForResponse(
        httpResponse(200, "application/json"), bytes(R"({"a":1})"), nullptr);
    EXPECT_EQ(object["a"].intValue(), 1);
}

// A property list of the wrong type is refused; one under a refused status is read and keeps the status
// error beneath.
TEST(SDPResponseSerialization, PropertyListsFollowTheTypeAndStatusChecks) {
    const std::string plist =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>n</key><integer>3</integer></dict></plist>)";
    auto serializer = SDPPropertyListResponseSerializer::serializer();
    std::optional<ns::Error> error;
    // The property-list serializer refuses text/html before reading, so a valid plist still gives
    // nil and -1016.
    EXPECT_TRUE(
        serializer->responseObjectForResponse(httpResponse(200, "text/html"), bytes(plist), &error).isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1016);

    error.reset();
    // Under a 404 the body is still read. The parse failure, 3840, comes on top and the status
    // error, -1011, beneath.
    ns::Value object = serializer->responseObjectForResponse(httpResponse(404, "application/x-plist"),
                                                             bytes("not a plist"), &error);
    EXPECT_TRUE(object.isNil());
    ASSERT_TRUE(error && error->underlyingError());
    EXPECT_EQ(error->code, 3840);
    EXPECT_EQ(error->underlyingError()->code, -1011);
}

// The member that makes the object also gives the caller its error.
TEST(SDPResponseSerialization, ACompoundPassesOnTheWinningMembersError) {
    auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {SDPJSONResponseSerializer::serializer()});
    // The only member parses the 404 body, and the compound passes on that member's status error,
    // -1011.
    std::optional<ns::Error> error;
    ns::Value object = compound->responseObjectForResponse(httpResponse(404, "application/json"),
                                                           bytes(R"({"a":1})"), &error);
    EXPECT_EQ(object["a"].intValue(), 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);
}
