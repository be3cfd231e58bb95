/*
 * Tests the request serializers. Parameters become a percent-escaped query, or a form, JSON or
 * property-list body. Default headers are built from the device profile and the main bundle's
 * info, and header and property defaults merge into each request. Serializers must also survive
 * copying and keyed archiving. Each test builds requests through requestWithMethod or
 * requestBySerializingRequest and reads URL, body and headers back through the helpers at the top.
 * Some tests change the process-wide device profile or bundle info before making a fresh
 * serializer, whose default Accept-Language and User-Agent come from them.
 */
#include <gtest/gtest.h>

#include "http/SDPURLRequestSerialization.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "platform/storage/Bundle.h"

namespace {

// Gives the absolute URL, or "(none)" when there is no request or no URL, so a missing request
// shows up as a readable mismatch.
std::string urlOf(const std::optional<ns::URLRequest>& request) {
    return request && request->URL() ? request->URL()->absoluteString() : "(none)";
}

// Same as urlOf for the body, decoded as a string; "(none)" marks a request without any body,
// which differs from an empty one.
std::string bodyOf(const std::optional<ns::URLRequest>& request) {
    return request && request->HTTPBody() ? ns::stringFromData(*request->HTTPBody()) : "(none)";
}

// Parses JSON text into an ns::Value so parameter trees can be written inline.
ns::Value json(std::string_view text) {
    return ns::JSONSerialization::JSONObjectWithString(text);
}

}  // namespace

// Nested dictionaries and arrays flatten to bracketed keys such as a[b] and a[c][], escaped as %5B
// and %5D. Keys sort as strings, so "10" precedes "2". A null sends its bare key and true becomes
// 1. An empty dictionary still adds "?" while no parameters add nothing, and an existing query is
// extended after "&".
TEST(SDPRequestSerialization, QueryStringsForMethodsThatCarryParametersInTheURL) {
    struct Case {
        std::string url;
        ns::Value parameters;
        std::string expected;
    };
    const Case cases[] = {
        {"http://h/p", json(R"({"a":{"b":1,"c":[1,2]}})"),
         "http://h/p?a%5Bb%5D=1&a%5Bc%5D%5B%5D=1&a%5Bc%5D%5B%5D=2"},
        {"http://h/p", json("{}"), "http://h/p?"},
        {"http://h/p", ns::Value(), "http://h/p"},
        {"http://h/p?x=1", json(R"({"y":"2"})"), "http://h/p?x=1&y=2"},
        {"http://h/p", json(R"({"2":"b","10":"a"})"), "http://h/p?10=a&2=b"},
        {"http://h/p", json(R"({"k":null,"s":"a b/c?d&e=f+g#h"})"),
         "http://h/p?k&s=a%20b/c?d%26e%3Df%2Bg%23h"},
        {"http://h/p", json(R"({"name":"café","t":true,"n":1.5})"), "http://h/p?n=1.5&name=caf%C3%A9&t=1"},
    };
    auto serializer = SDPHTTPRequestSerializer::serializer();
    for (const Case& c : cases) {
        // The same result for GET, HEAD, DELETE and lowercase get shows the method check ignores
        // case and none of these methods gets a body.
        for (const char* method : {"GET", "HEAD", "DELETE", "get"}) {
            std::optional<ns::Error> error;
            auto request = serializer->requestWithMethod(method, c.url, c.parameters, &error);
            EXPECT_EQ(urlOf(request), c.expected) << method;
            EXPECT_FALSE(request->HTTPBody());
            EXPECT_FALSE(error);
        }
    }
}

// An entry emptied in place (through find) holds no value, at the top or nested: it sends nothing, not
// even its bare name as a null would.
TEST(SDPRequestSerialization, EntriesEmptiedInPlaceAreLeftOut) {
    ns::Value parameters = json(R"({"a":"1","gone":"x","n":{"b":"2","gone":"y"}})");
    *parameters.mutableDictionary().find("gone") = ns::Value();
    *parameters.mutableDictionary().find("n")->mutableDictionary().find("gone") = ns::Value();
    std::optional<ns::Error> error;
    auto request =
        SDPHTTPRequestSerializer::serializer()->requestWithMethod("GET", "http://h/p", parameters, &error);
    // Only a and n[b] remain, the nested key escaped as n%5Bb%5D, with no stray separator where
    // the emptied entries were.
    EXPECT_EQ(urlOf(request), "http://h/p?a=1&n%5Bb%5D=2");
    EXPECT_FALSE(error);
}

// Unreserved characters, slash and question mark pass untouched. Every other reserved character,
// the space and the percent sign itself are escaped. Non-ASCII text is escaped byte by byte from
// its UTF-8 form, so two four-byte code points give eight escapes.
TEST(SDPRequestSerialization, PercentEscapingKeepsOnlyUnreservedCharactersSlashAndQuestionMark) {
    const std::pair<std::string, std::string> cases[] = {
        {"azAZ09-._~/?", "azAZ09-._~/?"},
        {":#[]@!$&'()*+,;=", "%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {"a b", "a%20b"},
        {"é", "%C3%A9"},
        {"中文", "%E4%B8%AD%E6%96%87"},
        {"👍🏽", "%F0%9F%91%8D%F0%9F%8F%BD"},
        {"%", "%25"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SDPQueryPercentEscape(in), out) << in;
}

// Methods other than GET, HEAD and DELETE carry the same encoding in the body and leave the URL
// alone. The form Content-Type is set even with no parameters, whose body is then empty rather
// than absent.
TEST(SDPRequestSerialization, FormBodiesForOtherMethods) {
    auto serializer = SDPHTTPRequestSerializer::serializer();
    auto request =
        serializer->requestWithMethod("POST", "http://h/p", json(R"({"u":"a b","p":[1]})"), nullptr);
    EXPECT_EQ(urlOf(request), "http://h/p");
    EXPECT_EQ(bodyOf(request), "p%5B%5D=1&u=a%20b");
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");

    request = serializer->requestWithMethod("POST", "http://h/p", ns::Value(), nullptr);
    EXPECT_EQ(bodyOf(request), "");
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");

    // A Content-Type the request or the defaults carry stays.
    ns::URLRequest own(ns::URL::URLWithString("http://h/p"));
    own.setHTTPMethod("PUT");
    // Header names match without regard to case: the lowercase content-type set here is returned
    // for Content-Type, and the form type is not added over it.
    own.setValue("text/plain", "content-type");
    EXPECT_EQ(serializer->requestBySerializingRequest(own, ns::Value(), nullptr)
                  ->valueForHTTPHeaderField("Content-Type"),
              "text/plain");
    // A Content-Type in the serializer's own defaults also wins over the form type.
    serializer->setValue("application/json", "Content-Type");
    request = serializer->requestWithMethod("PATCH", "http://h/p", ns::Value(), nullptr);
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "application/json");
}

// Weights start at 1 and drop by 0.1 in preference order, and only the first six languages are
// kept, so the seventh, it, is dropped.
TEST(SDPRequestSerialization, AcceptLanguageWeighsAtMostSixLanguages) {
    auto profile = dev::DeviceProfile::current();
    profile.preferredLanguages = {"zh-Hans-CN", "en-US", "fr", "de", "ja", "ko", "it"};
    dev::DeviceProfile::setCurrent(profile);
    EXPECT_EQ(SDPHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"),
              "zh-Hans-CN;q=1, en-US;q=0.9, fr;q=0.8, de;q=0.7, ja;q=0.6, ko;q=0.5");

    // A single language gets q=1 and no separator.
    profile.preferredLanguages = {"en"};
    dev::DeviceProfile::setCurrent(profile);
    EXPECT_EQ(SDPHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"), "en;q=1");
}

// User-Agent is the executable name and short version, then model, system version and screen scale
// with two decimals.
TEST(SDPRequestSerialization, UserAgentNamesTheAppAndTheDeviceInASCII) {
    auto profile = dev::DeviceProfile::current();
    profile.model = "iPhone";
    profile.systemVersion = "13.5";
    profile.screenScale = 3;
    dev::DeviceProfile::setCurrent(profile);
    auto bundle = ns::Bundle::main();
    ASSERT_TRUE(bundle);

    bundle->setInfoDictionary(ns::Value::dictionary({{"CFBundleExecutable", "kxgame"},
                                                     {"CFBundleShortVersionString", "2.1"},
                                                     {"CFBundleVersion", "77"}}));
    EXPECT_EQ(SDPHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("User-Agent"),
              "kxgame/2.1 (iPhone; iOS 13.5; Scale/3.00)");

    // Without an executable name or short version, the identifier and bundle version take their
    // places, and non-ASCII characters are transliterated so the header stays ASCII.
    bundle->setInfoDictionary(
        ns::Value::dictionary({{"CFBundleIdentifier", "游戏"}, {"CFBundleVersion", "77"}}));
    EXPECT_EQ(SDPHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("User-Agent"),
              "you xi/77 (iPhone; iOS 13.5; Scale/3.00)");
}

// Defaults fill only headers the request lacks. Names compare without regard to case, so x-client
// on the request blocks the X-Client default.
TEST(SDPRequestSerialization, DefaultHeadersNeverOverwriteTheRequestsOwn) {
    auto serializer = SDPHTTPRequestSerializer::serializer();
    serializer->setValue("kx-test", "X-Client");
    // Adds a Basic Authorization default built from the username and password, which is expected
    // on the request below because the request has none of its own.
    serializer->setAuthorizationHeaderFieldWithUsername("user", "pa:ss");
    ns::URLRequest own(ns::URL::URLWithString("http://h/p"));
    own.setValue("mine", "x-client");
    auto request = serializer->requestBySerializingRequest(own, ns::Value(), nullptr);
    EXPECT_EQ(request->valueForHTTPHeaderField("X-Client"), "mine");
    EXPECT_EQ(request->valueForHTTPHeaderField("Authorization"), "Basic dXNlcjpwYTpzcw==");
    EXPECT_TRUE(request->valueForHTTPHeaderField("User-Agent"));
    EXPECT_FALSE(own.valueForHTTPHeaderField("Authorization"));  // the argument is left alone

    // Clearing the Authorization default and setting X-Client to nullopt remove both, from the
    // serializer and from new requests.
    serializer->clearAuthorizationHeader();
    serializer->setValue(std::nullopt, "X-Client");
    request = serializer->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr);
    EXPECT_FALSE(request->valueForHTTPHeaderField("Authorization"));
    EXPECT_FALSE(request->valueForHTTPHeaderField("X-Client"));
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("X-Client"));
}

// Request properties reach a request only once they were set on the serializer. A setter fires
// key-value observation and records its key in mutableObservedChangedKeyPaths, and only keys in
// that set are applied.
TEST(SDPRequestSerialization, OnlyPropertiesThatWereSetReachTheRequest) {
    auto serializer = SDPHTTPRequestSerializer::serializer();
    auto untouched = serializer->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr);
    // A fresh serializer leaves the request's own defaults: no explicit timeout, cookies handled,
    // cellular access allowed.
    EXPECT_FALSE(untouched->hasExplicitTimeoutInterval());
    EXPECT_TRUE(untouched->HTTPShouldHandleCookies());
    EXPECT_TRUE(untouched->allowsCellularAccess());

    std::vector<std::string> seen;
    serializer->addObserver("timeoutInterval",
                            [&](const ns::Value&, const ns::Value& v) { seen.push_back(v.description()); });
    serializer->setTimeoutInterval(12.5);
    serializer->setHTTPShouldHandleCookies(false);
    // Only the timeout has an observer, so one value is seen, yet the cookie change is recorded in
    // the set as well.
    EXPECT_EQ(seen, std::vector<std::string>{"12.5"});
    EXPECT_EQ(serializer->mutableObservedChangedKeyPaths(),
              (std::set<std::string>{"timeoutInterval", "HTTPShouldHandleCookies"}));

    auto request = serializer->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr);
    EXPECT_DOUBLE_EQ(request->timeoutInterval(), 12.5);
    EXPECT_FALSE(request->HTTPShouldHandleCookies());
    // Cellular access was never set, so the request keeps its own default.
    EXPECT_TRUE(request->allowsCellularAccess());

    // A change announced as null resets the property: requests stop carrying it.
    serializer->didChangeValue("timeoutInterval", ns::Value(12.5), ns::Value::null());
    // The null announcement removed timeoutInterval from the changed keys; the cookie key stays.
    EXPECT_EQ(serializer->mutableObservedChangedKeyPaths(),
              (std::set<std::string>{"HTTPShouldHandleCookies"}));
    EXPECT_FALSE(serializer->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr)
                     ->hasExplicitTimeoutInterval());

    // So does every other property reset that way, whatever value it was left with.
    serializer->setAllowsCellularAccess(false);
    serializer->didChangeValue("allowsCellularAccess", ns::Value(false), ns::Value::null());
    // The property itself was left false, but with its key out of the set, new requests keep
    // allowing cellular access.
    EXPECT_TRUE(
        serializer->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr)->allowsCellularAccess());

    // A copy takes the headers, not the properties.
    auto copy = std::dynamic_pointer_cast<SDPHTTPRequestSerializer>(serializer->copy());
    // The copy starts with no changed key paths, so its requests take none of the timeout or
    // cookie settings.
    EXPECT_TRUE(copy->mutableObservedChangedKeyPaths().empty());
    EXPECT_EQ(copy->HTTPRequestHeaders(), serializer->HTTPRequestHeaders());
}

// A custom block replaces the query string, and for POST its result becomes the body. When it sets
// the error and returns nullopt, no request is returned at all.
TEST(SDPRequestSerialization, ACustomQueryStringAndItsFailure) {
    auto serializer = SDPHTTPRequestSerializer::serializer();
    serializer->setQueryStringSerializationWithBlock(
        [](const ns::URLRequest&, const ns::Value& parameters,
           std::optional<ns::Error>* error) -> std::optional<std::string> {
            if (parameters["bad"]) {
                *error = ns::Error("kx.test", 9);
                return std::nullopt;
            }
            return std::string("custom=") + parameters["v"].string();
        });
    EXPECT_EQ(urlOf(serializer->requestWithMethod("GET", "http://h/p", json(R"({"v":"1"})"), nullptr)),
              "http://h/p?custom=1");
    std::optional<ns::Error> error;
    EXPECT_FALSE(serializer->requestWithMethod("POST", "http://h/p", json(R"({"bad":1})"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 9);

    // Switching back to the Default style drops the block, giving the usual key=value encoding.
    serializer->setQueryStringSerializationWithStyle(SDPHTTPRequestQueryStringSerializationStyle::Default);
    EXPECT_EQ(urlOf(serializer->requestWithMethod("GET", "http://h/p", json(R"({"v":"1"})"), nullptr)),
              "http://h/p?v=1");

    // A style this serializer does not know (an archive of a later version) writes no query at all.
    serializer->setQueryStringSerializationWithStyle(
        static_cast<SDPHTTPRequestQueryStringSerializationStyle>(7));
    // With the unknown style, GET parameters add no query, and POST below gets an empty body
    // rather than none.
    EXPECT_EQ(urlOf(serializer->requestWithMethod("GET", "http://h/p", json(R"({"v":"1"})"), nullptr)),
              "http://h/p");
    EXPECT_EQ(bodyOf(serializer->requestWithMethod("POST", "http://h/p", json(R"({"v":"1"})"), nullptr)), "");
}

// The JSON serializer still puts GET parameters in the query. Other methods get a JSON body with
// application/json unless a Content-Type default is set.
TEST(SDPRequestSerialization, JSONAndPropertyListBodies) {
    auto jsonSerializer = SDPJSONRequestSerializer::serializer();
    EXPECT_EQ(urlOf(jsonSerializer->requestWithMethod("GET", "http://h/p", json(R"({"a":[1]})"), nullptr)),
              "http://h/p?a%5B%5D=1");
    std::optional<ns::Error> written;
    auto post = jsonSerializer->requestWithMethod("POST", "http://h/p", json(R"({"a":[1,"x"]})"), &written);
    EXPECT_FALSE(written) << "a body that was written is no error";
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/json");
    // The body is compared after parsing, so key order and spacing in the written JSON do not
    // matter.
    EXPECT_EQ(json(bodyOf(post)), json(R"({"a":[1,"x"]})"));
    jsonSerializer->setValue("application/vnd.kx+json", "Content-Type");
    EXPECT_EQ(jsonSerializer->requestWithMethod("POST", "http://h/p", json("[1]"), nullptr)
                  ->valueForHTTPHeaderField("Content-Type"),
              "application/vnd.kx+json");
    // With the default removed and no parameters, no body and no Content-Type are set at all,
    // unlike the form serializer's empty body.
    jsonSerializer->setValue(std::nullopt, "Content-Type");
    auto empty = jsonSerializer->requestWithMethod("POST", "http://h/p", ns::Value(), nullptr);
    EXPECT_FALSE(empty->HTTPBody());
    EXPECT_FALSE(empty->valueForHTTPHeaderField("Content-Type"));

    std::optional<ns::Error> error;
    // A date cannot be written as JSON: the request is still returned, without a body, and the
    // error is in ns::CocoaErrorDomain.
    auto unwritable = jsonSerializer->requestWithMethod(
        "POST", "http://h/p", ns::Value::dictionary({{"d", ns::Value(ns::Date{1})}}), &error);
    ASSERT_TRUE(unwritable);
    EXPECT_FALSE(unwritable->HTTPBody());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ns::CocoaErrorDomain);

    // The property-list serializer sets its own Content-Type and writes a body that reads back
    // through PropertyListSerialization.
    auto plist = SDPPropertyListRequestSerializer::serializer()->requestWithMethod(
        "PUT", "http://h/p", json(R"({"k":"v"})"), nullptr);
    EXPECT_EQ(plist->valueForHTTPHeaderField("Content-Type"), "application/x-plist");
    EXPECT_EQ(ns::PropertyListSerialization::propertyListWithData(*plist->HTTPBody())["k"].string(), "v");
}

TEST(SDPRequestSerialization, ArchivesKeepHeadersAndStyle) {
    // Keyed archiving must keep both the header defaults and the JSON writing options; the decoded
    // headers must equal the original's exactly.
    auto serializer = SDPJSONRequestSerializer::serializerWithWritingOptions(ns::JSONWritingSortedKeys);
    serializer->setValue("1", "X-One");
    ns::Data archive =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(serializer)));
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPJSONRequestSerializer>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->valueForHTTPHeaderField("X-One"), "1");
    EXPECT_EQ(decoded->writingOptions(), ns::JSONWritingSortedKeys);
    EXPECT_EQ(decoded->HTTPRequestHeaders(), serializer->HTTPRequestHeaders());
}

// An archive that names the serializer but carries only some of its fields (written by another
// version, or made by hand) keeps the defaults for the rest.
TEST(SDPRequestSerialization, AnArchiveWithoutHeadersKeepsTheDefaultHeaders) {
    // Encodes under the serializer's class name but writes only the query style, so decoding
    // builds a real SDPHTTPRequestSerializer from an archive without headers.
    struct Partial : ns::Coding {
        std::string className() const override { return "SDPHTTPRequestSerializer"; }
        void encodeWithCoder(ns::Coder& coder) const override {
            coder.encodeInteger(0, "queryStringSerializationStyle");
        }
    };
    ns::Data archive = ns::KeyedArchiver::archivedDataWithRootObject(
        ns::Value(std::shared_ptr<ns::Object>(std::make_shared<Partial>())));
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(archive).objectAs<SDPHTTPRequestSerializer>();
    ASSERT_TRUE(decoded);
    // Missing headers fall back to the defaults a new serializer makes, User-Agent among them.
    EXPECT_EQ(decoded->HTTPRequestHeaders(), SDPHTTPRequestSerializer::serializer()->HTTPRequestHeaders());
    EXPECT_TRUE(decoded->valueForHTTPHeaderField("User-Agent"));
}
