// Keyed-archive forms of URLs, requests, responses and errors that hold URLs.
#include "platform/network/URLCoding.h"

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/network/URLError.h"

namespace ns {
namespace {

// Archives the value to data and reads it back, so each test checks what survives both halves of
// the keyed coding. A failed read gives a nil value: the expectation prints the error the
// unarchiver reported, and the value is still returned so the caller's own ASSERT stops the test.
Value roundTrip(const Value& value) {
    Error error;
    Value back =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(value), &error);
    EXPECT_FALSE(back.isNil()) << error.description();
    return back;
}

TEST(URLCoding, RequestKeepsWhatItSends) {
    URLRequest request(URL::URLWithString("https://gw.kx.example/mgw.htm?a=1"));
    request.setHTTPMethod("POST");
    request.setValue("application/octet-stream", "Content-Type");
    request.setValue("bytes=10-", "Range");
    request.setHTTPBody(Data{1, 2, 3});
    request.setTimeoutInterval(30);
    request.setHTTPShouldHandleCookies(false);

    // The request goes through its coding value rather than being archived directly. The method,
    // every header, the body, the explicit 30-second timeout and the cookie flag must all come
    // back as set.
    auto back = URLRequestFromCodingValue(roundTrip(URLRequestCodingValue(request)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->URL()->absoluteString(), "https://gw.kx.example/mgw.htm?a=1");
    EXPECT_EQ(back->HTTPMethod(), "POST");
    EXPECT_EQ(back->allHTTPHeaderFields(), request.allHTTPHeaderFields());
    EXPECT_EQ(back->HTTPBody(), request.HTTPBody());
    // hasExplicitTimeoutInterval tells a timeout that was set apart from the default, so the
    // archive has to keep that flag and not only the number.
    EXPECT_TRUE(back->hasExplicitTimeoutInterval());
    EXPECT_EQ(back->timeoutInterval(), 30);
    EXPECT_FALSE(back->HTTPShouldHandleCookies());

    // A default request has no URL. It must still round-trip, with neither a URL nor an explicit
    // timeout invented on the way back.
    auto plain = URLRequestFromCodingValue(roundTrip(URLRequestCodingValue(URLRequest())));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->URL());
    EXPECT_FALSE(plain->hasExplicitTimeoutInterval());
}

TEST(URLCoding, ResponsesOfBothKinds) {
    auto http = std::make_shared<HTTPURLResponse>(
        *URL::URLWithString("https://gw.kx.example/x"), 206, "HTTP/1.1",
        HTTPHeaderFields{{"Content-Type", "text/plain; charset=iso-8859-1"}, {"ETag", "\"abc\""}});
    // The cast checks that the response comes back as the HTTP subclass; a null result means its
    // kind was lost.
    auto back = std::dynamic_pointer_cast<HTTPURLResponse>(
        URLResponseFromCodingValue(roundTrip(URLResponseCodingValue(http))));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->statusCode(), 206);
    EXPECT_EQ(back->allHeaderFields(), http->allHeaderFields());
    // MIME type and encoding are expected to be split out of the Content-Type header: "text/plain;
    // charset=iso-8859-1" gives "text/plain" and "iso-8859-1".
    EXPECT_EQ(back->MIMEType(), "text/plain");
    EXPECT_EQ(back->textEncodingName(), "iso-8859-1");

    auto plain = std::make_shared<URLResponse>(URL::URLWithString("file:///tmp/a.txt"), "text/plain", 12,
                                               std::nullopt);
    auto plainBack = URLResponseFromCodingValue(roundTrip(URLResponseCodingValue(plain)));
    ASSERT_TRUE(plainBack);
    // A plain response must not come back as an HTTP one.
    EXPECT_FALSE(std::dynamic_pointer_cast<HTTPURLResponse>(plainBack));
    EXPECT_EQ(plainBack->expectedContentLength(), 12);
    EXPECT_EQ(plainBack->textEncodingName(), std::nullopt);
    // A null response pointer encodes to nil, not to an empty object.
    EXPECT_TRUE(URLResponseCodingValue(nullptr).isNil());
}

TEST(URLCoding, ErrorsWithURLsInTheirUserInfo) {
    auto url = URL::URLWithString("https://gw.kx.example/mgw.htm");
    Error inner = URLError(URLErrorTimedOut, &*url);
    Error outer = URLError(URLErrorCancelled, &*url, {{UnderlyingErrorKey, errorValue(inner)}});
    // Archiving the error value directly must throw, because its user info holds plain URL
    // objects. ErrorCodingValue below is what turns them into archivable values.
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(errorValue(outer)), Exception)
        << "a plain URL object cannot be archived";

    auto back = ErrorFromCodingValue(roundTrip(ErrorCodingValue(outer)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, URLErrorCancelled);
    // The failing URL must come back as a URL object. The underlying error's failing URL must too,
    // so the conversion reaches errors nested in the user info.
    auto failing = back->userInfo[URLErrorFailingURLErrorKey].objectAs<URL>();
    ASSERT_TRUE(failing);
    EXPECT_EQ(*failing, *url);
    auto underlying = back->underlyingError();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->code, URLErrorTimedOut);
    EXPECT_TRUE(underlying->userInfo[URLErrorFailingURLErrorKey].objectAs<URL>());
}

TEST(URLCoding, AbsentPartsComeBackAbsent) {
    auto plain = URLRequestFromCodingValue(roundTrip(URLRequestCodingValue(URLRequest())));
    ASSERT_TRUE(plain);
    // A missing body and main document URL must stay missing, not come back as empty values.
    EXPECT_FALSE(plain->HTTPBody());
    EXPECT_FALSE(plain->mainDocumentURL());

    URLRequest page(URL::URLWithString("https://gw.kx.example/pay"));
    page.setMainDocumentURL(URL::URLWithString("https://game.kx.example/"));
    auto back = URLRequestFromCodingValue(roundTrip(URLRequestCodingValue(page)));
    ASSERT_TRUE(back);
    // A main document URL that was set, by contrast, comes back equal.
    EXPECT_EQ(back->mainDocumentURL(), page.mainDocumentURL());

    // A response may lack its URL, type and encoding.
    auto bare = URLResponseFromCodingValue(roundTrip(
        URLResponseCodingValue(std::make_shared<URLResponse>(std::nullopt, std::nullopt, -1, std::nullopt))));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->URL());
    EXPECT_EQ(bare->MIMEType(), std::nullopt);
    // A length of -1 comes back as -1, not as zero or absent.
    EXPECT_EQ(bare->expectedContentLength(), -1);
}

// Archives written by another hand: what does not make a valid value is left out or refused.
class ForgedCoding : public Coding {
public:
    // Writes an object under any class name with any keys, so the tests can feed the decoders
    // archives that no encoder here would produce.
    ForgedCoding(std::string className, Dictionary keys)
        : className_(std::move(className)), keys_(std::move(keys)) {}
    std::string className() const override { return className_; }
    void encodeWithCoder(Coder& coder) const override {
        // Each entry becomes one encoded key, and no entry is checked or skipped.
        for (const auto& [key, value] : keys_) coder.encodeObject(value, key);
    }

private:
    std::string className_;
    Dictionary keys_;
};

// Archives a forged object and unarchives it, handing the raw value to the typed decoders to
// judge.
Value unarchiveForged(std::string className, Dictionary keys) {
    return KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(
        Value(std::make_shared<ForgedCoding>(std::move(className), std::move(keys)))));
}

TEST(URLCoding, ForgedArchivesAreReadSafely) {
    // A URL string that does not parse yields no URL.
    EXPECT_FALSE(URLFromCodingValue(unarchiveForged("NSURL", {{"NS.string", Value("http://[bad")}})));
    // An HTTP response without a URL is refused as a whole, even though its status code is
    // present.
    EXPECT_FALSE(
        URLResponseFromCodingValue(unarchiveForged("NSHTTPURLResponse", {{"statusCode", Value(200)}})));
    // With a URL but no version field, the response is accepted and its version defaults to
    // "HTTP/1.1".
    auto versionless = std::dynamic_pointer_cast<HTTPURLResponse>(URLResponseFromCodingValue(unarchiveForged(
        "NSHTTPURLResponse", {{"URL", URLCodingValue(*URL::URLWithString("https://gw.kx.example/"))},
                              {"statusCode", Value(204)}})));
    ASSERT_TRUE(versionless);
    EXPECT_EQ(versionless->statusCode(), 204);
    EXPECT_EQ(versionless->HTTPVersion(), "HTTP/1.1");

    Dictionary fields;
    fields.set("URL", URLCodingValue(*URL::URLWithString("https://gw.kx.example/")));
    fields.set("method", Value("GET"));
    // Of the three header pairs, one has a number as its name and one lacks a value. Both are
    // dropped, only the well-formed pair survives, and the request itself is not refused.
    fields.set("headers",
               Value::array({Value::array({Value(1), Value("one")}), Value::array({Value("Accept")}),
                             Value::array({Value("X-Kept"), Value("yes")})}));
    auto request = URLRequestFromCodingValue(unarchiveForged("NSURLRequest", fields));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->allHTTPHeaderFields(), (HTTPHeaderFields{{"X-Kept", "yes"}}));
}

TEST(URLCoding, URLsAnywhereInTheUserInfo) {
    auto url = URL::URLWithString("https://gw.kx.example/a");
    // URLs sit inside an array and inside a dictionary within the user info, beyond the
    // failing-URL key.
    Error error = URLError(URLErrorBadServerResponse, &*url,
                           {{"tried", Value::array({Value(std::make_shared<URL>(*url))})},
                            {"more", Value(Dictionary{{"where", Value(std::make_shared<URL>(*url))}})}});
    auto back = ErrorFromCodingValue(roundTrip(ErrorCodingValue(error)));
    ASSERT_TRUE(back);
    // Both nested URLs must come back as URL objects equal to the original, so the conversion
    // looks inside arrays and dictionaries.
    auto inArray = back->userInfo["tried"][0].objectAs<URL>();
    ASSERT_TRUE(inArray);
    EXPECT_EQ(*inArray, *url);
    auto inDictionary = back->userInfo["more"]["where"].objectAs<URL>();
    ASSERT_TRUE(inDictionary);
    EXPECT_EQ(*inDictionary, *url);
}

}  // namespace
}  // namespace ns
