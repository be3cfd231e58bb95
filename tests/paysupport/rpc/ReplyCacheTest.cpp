// The reply cache by ETag: what is stored, how calls share entries, and a 304 answered from the cache.
#include <gtest/gtest.h>

#include "paysupport/rpc/DTMD5Util.h"
#include "paysupport/rpc/DTRpcUtils.h"
#include "paysupport/rpc/DTURLCache.h"
#include "tests/paysupport/rpc/RpcTestSupport.h"

namespace {

// Builds a POST to the gateway URL with the given body. Entries are keyed by body, so different
// bodies never share an entry.
ns::URLRequest requestWithBody(std::string body) {
    ns::URLRequest request(ns::URL::URLWithString("https://rpc.zorare.example/mgw.htm"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(ns::dataFromString(body));
    return request;
}

// Wraps the body in a cached 200 reply. With nullopt the ETag header is left out altogether.
std::shared_ptr<ns::CachedURLResponse> replyWithETag(std::string body, std::optional<std::string> etag) {
    ns::HTTPHeaderFields headers;
    if (etag) headers.set("ETag", *etag);
    auto response = std::make_shared<ns::HTTPURLResponse>(
        *ns::URL::URLWithString("https://rpc.zorare.example/mgw.htm"), 200, "HTTP/1.1", headers);
    return std::make_shared<ns::CachedURLResponse>(response, ns::dataFromString(body));
}

}  // namespace

// Only an ETag that is the body's lowercase hex MD5 in double quotes gets stored. A missing,
// empty, unquoted, weak (W/), uppercase or foreign digest is refused, and then neither the reply
// nor an ETag can be looked up.
TEST(DTURLCache, StoresOnlyRepliesMarkedWithTheirOwnMD5) {
    const std::string body = R"({"resultStatus":1000})";
    const std::string md5 = *DTMD5Util::MD5StringFromData(ns::dataFromString(body));
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"\"" + md5 + "\"", true},
        {std::nullopt, false},
        {"", false},
        {md5, false},
        {"W/\"" + md5 + "\"", false},
        {"\"" + upper + "\"", false},
        {"\"" + *DTMD5Util::MD5StringFromString("other") + "\"", false},
    };
    // n gives every case its own request body, so an entry stored by an earlier case cannot
    // satisfy a later one.
    int n = 0;
    for (const auto& [etag, stored] : cases) {
        auto request = requestWithBody("call " + std::to_string(n++));
        // sharedCache is one cache for the whole process, so entries persist across tests.
        DTURLCache::sharedCache().storeCachedResponse(replyWithETag(body, etag), request);
        EXPECT_EQ(DTURLCache::sharedCache().cachedResponseForRequest(request) != nullptr, stored)
            << etag.value_or("none");
        EXPECT_EQ(DTURLCache::sharedCache().ETagForRequest(request).has_value(), stored);
    }
    // A reply that is no HTTP reply carries no tag: it is not kept.
    auto request = requestWithBody("not http");
    // A plain URLResponse has no header fields at all, so there is no ETag to check.
    auto plain =
        std::make_shared<ns::URLResponse>(ns::URL::URLWithString("https://rpc.zorare.example/mgw.htm"),
                                          "application/json", body.size(), std::nullopt);
    DTURLCache::sharedCache().storeCachedResponse(
        std::make_shared<ns::CachedURLResponse>(plain, ns::dataFromString(body)), request);
    EXPECT_FALSE(DTURLCache::sharedCache().cachedResponseForRequest(request));
}

// The key is the request body. Changing the case of one letter misses the entry.
TEST(DTURLCache, KeysByTheRequestBody) {
    const std::string body = "reply";
    auto reply = replyWithETag(body, "\"" + *DTMD5Util::MD5StringFromData(ns::dataFromString(body)) + "\"");
    DTURLCache::sharedCache().storeCachedResponse(reply, requestWithBody("same body"));
    EXPECT_TRUE(DTURLCache::sharedCache().cachedResponseForRequest(requestWithBody("same body")));
    EXPECT_FALSE(DTURLCache::sharedCache().cachedResponseForRequest(requestWithBody("same bodY")));
    // synthesisRequest turns the call into a GET whose URL ends in "/rpcetag.html#" plus the MD5
    // of the body. That is what lets different POST bodies occupy different cache entries.
    auto key = DTURLCache::synthesisRequest(requestWithBody("same body"));
    EXPECT_EQ(key.HTTPMethod(), "GET");
    EXPECT_NE(
        key.URL()->absoluteString().find("/rpcetag.html#" + *DTMD5Util::MD5StringFromString("same body")),
        std::string::npos);
    EXPECT_EQ(DTURLCache::diskPath(), "RPC.db");
    // 5242880 is 5 × 1048576 (5 MiB) of memory, and 52428800 is 50 MiB of disk.
    EXPECT_EQ(DTURLCache::sharedCache().memoryCapacity(), 5242880u);
    EXPECT_EQ(DTURLCache::sharedCache().diskCapacity(), 52428800u);
}

// Digests are 32 lowercase hex characters.
TEST(DTMD5Util, HexDigestsAndNothingForEmptyInput) {
    EXPECT_EQ(DTMD5Util::MD5StringFromString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The 7-byte view with a NUL inside hashes like "abc", so string input stops at the first NUL.
    EXPECT_EQ(DTMD5Util::MD5StringFromString(std::string_view("abc\0def", 7)),
              "900150983cd24fb0d6963f7d28e17f72");
    // Empty input gives no digest at all rather than the digest of zero bytes.
    EXPECT_FALSE(DTMD5Util::MD5StringFromString(""));
    EXPECT_FALSE(DTMD5Util::MD5StringFromData({}));
}

// The first call of each pass carries no If-None-Match. The second sends the stored ETag, gets a
// 304, and still yields the cached token.
TEST_F(RpcGatewayTest, A304IsAnsweredFromTheCachedReply) {
    testkit::Reply reply = testkit::RpcGateway::success({{"success", true}, {"token", "T"}});
    gateway.answer("t.cached", reply);
    const std::string etag = "\"" + *DTMD5Util::MD5StringFromString(reply.body) + "\"";
    // Compressed bodies too: the key is taken over the body as sent.
    for (bool gzip : {false, true}) {
        // The gzip pass sends a longer parameter. calls.back().gzipped below confirms that the
        // body really went out compressed.
        ns::Array params{std::string(gzip ? 300 : 10, 'p')};
        DTRpcMethod m = method("t.cached", gzip);
        auto first = modelFrom<RpcReportResult>(DTRpcClient::defaultClient().executeMethod(m, params));
        auto second = modelFrom<RpcReportResult>(DTRpcClient::defaultClient().executeMethod(m, params));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second->token, "T");
        // notModifiedCount adds up over both passes, so it is 1 after the plain pass and 2 after
        // the gzip pass.
        EXPECT_EQ(gateway.notModifiedCount(), gzip ? 2u : 1u) << "the second call was answered with 304";
        auto calls = gateway.calls();
        EXPECT_EQ(calls.back().gzipped, gzip);
        // calls.size() - 2 is the first call of this pass.
        EXPECT_FALSE(calls[calls.size() - 2].request.header("If-None-Match"));
        EXPECT_EQ(calls.back().request.header("If-None-Match"), etag) << "gzip " << gzip;
    }
}

// A 304 with no entry to answer it from ends in DTRpcErrorEmptyResponse rather than an empty
// success.
TEST_F(RpcGatewayTest, A304WithNothingCachedFailsAsEmpty) {
    gateway.answer("t.304", testkit::Reply::withStatus(304));
    EXPECT_EQ(failureOf(method("t.304")).first, DTRpcErrorEmptyResponse);
}
