// A page with a bound of its own holds it on what the engine would decode, not only on what the server
// sends: an answer compressed although its load asked for it as it is (a few MB on the wire that inflate
// to GBs) fails at once, naming the bound and the page's address, over HTTP and HTTPS alike; what a page
// asked for compressed still loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/network/URLError.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/ProcessTreeMemory.h"
#include "testkit/ServerQuiet.h"
#include "testkit/StandInServer.h"
#include "testkit/TestCA.h"

namespace decodedbound {

// The cashier's bound and deadline, as its page sets them.
constexpr std::int64_t kCashierBound = 32 << 20;
constexpr double kCashierDeadline = 30;

// A view bounded as the cashier's, and how its last load ended.
struct Load {
    Load() {
        web->delegate = ends;
        web->setMaximumResponseLength(kCashierBound);
    }
    std::shared_ptr<ui::WebView> web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    std::shared_ptr<testkit::PageLoadEnds> ends = std::make_shared<testkit::PageLoadEnds>();
    std::int64_t peakGrowth = 0;  // of the process tree while the last load ran

    // Loads until the load ends, sampling the process tree.
    void run(const ns::URLRequest& request) {
        *ends = testkit::PageLoadEnds();
        peakGrowth = 0;
        const std::int64_t before = testkit::processTreeRSS();
        auto sampled = std::chrono::steady_clock::now();
        web->loadRequest(request);
        EXPECT_TRUE(testkit::spinUntil(
            [&] {
                if (std::chrono::steady_clock::now() - sampled > std::chrono::milliseconds(200)) {
                    sampled = std::chrono::steady_clock::now();
                    peakGrowth = std::max(peakGrowth, testkit::processTreeRSS() - before);
                }
                return ends->ended();
            },
            kCashierDeadline + testkit::kWait))
            << "the load never ended";
        peakGrowth = std::max(peakGrowth, testkit::processTreeRSS() - before);
    }
};

ns::URLRequest cashierRequest(const std::string& url) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setResourceTimeoutInterval(kCashierDeadline);
    return request;
}

TEST(DecodedBound, ACompressedPageAskedForAsItIsFailsAtOnceNamingTheBound) {
    // 4 GiB of blanks, about 4 MB on the wire: far within the forwarder's bound on what the server
    // sends, far past the page's on what the engine would take in.
    constexpr std::size_t kInflated = std::size_t(4) << 30;
    // Far below the GBs the engine takes in decoding such a page, far above its own noise.
    constexpr std::int64_t kGrowthBound = std::int64_t(400) << 20;
    testkit::TestCA::shared().install();
    for (const auto& options : {testkit::StandInServer::Options{},
                                testkit::StandInServer::Options::https({"localhost", "127.0.0.1"})}) {
        testkit::StandInServer server(options);
        SCOPED_TRACE(server.baseURL());
        server.get("/cashier", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>cashier</title>");
        });
        const std::string url = server.url("/cashier");
        // The page loads first, so that the engine's processes for it are up before the tree is sampled.
        Load load;
        load.run(cashierRequest(url));
        ASSERT_TRUE(load.ends->finished);
        server.setFaults(testkit::Faults::gzipBombOf(kInflated));
        const auto began = std::chrono::steady_clock::now();
        load.run(cashierRequest(url));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("%s: ended in %.1f s, %llu bytes sent, process tree grew at most %lld MB\n", url.c_str(),
                    took, static_cast<unsigned long long>(server.bodyBytesSent()),
                    static_cast<long long>(load.peakGrowth >> 20));
        testkit::expectPageError(
            load.ends->failure,
            wk::detail::pageAnswerEncoded(url, "gzip", wk::detail::forwardedAnswerBytes(kCashierBound)));
        EXPECT_EQ(server.lastRequest()->header("Accept-Encoding"), "identity");
        EXPECT_FALSE(load.web->isLoading());
        EXPECT_LT(load.peakGrowth, kGrowthBound) << "grew by " << (load.peakGrowth >> 20) << " MB";
        // Nothing reads the answer once the load failed.
        EXPECT_TRUE(testkit::serverFallsQuiet(server, testkit::kWait)) << "the server still sends";
        server.stop();
    }
}

TEST(DecodedBound, WhatALoadAskedForCompressedStillLoads) {
    testkit::StandInServer server;
    const std::string script = "document.title = 'ran ' + " + std::to_string(1 << 20) + ";/*" +
                               std::string(std::size_t(1) << 20, ' ') + "*/";
    server.get("/part\\.js", [script](const testkit::RecordedRequest&) {
        testkit::Reply reply = testkit::Reply::text(script).header("Content-Type", "text/javascript");
        reply.gzip = true;
        return reply;
    });
    server.get("/scripted", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>page</title><script src=\"/part.js\"></script>");
    });
    server.get("/compressed", [](const testkit::RecordedRequest& request) {
        testkit::Reply reply = testkit::Reply::html(
            "<title>asked " + request.header("Accept-Encoding").value_or("") + "</title>");
        reply.gzip = true;
        return reply;
    });
    server.get("/as-it-is", [](const testkit::RecordedRequest&) {
        return testkit::Reply::html("<title>as it is</title>").header("Content-Encoding", "Identity");
    });
    const struct {
        const char* name;
        const char* path;
        const char* encodings;  // the load's own Accept-Encoding, if any
        const char* title;
    } cases[] = {
        // The engine asks for a page's parts compressed: a part within the bound loads decoded.
        {"a compressed part", "/scripted", nullptr, "ran 1048576"},
        {"a page its load asked for compressed", "/compressed", "gzip", "asked gzip"},
        {"a page that names its encoding as none", "/as-it-is", nullptr, "as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::URLRequest request = cashierRequest(server.url(c.path));
        if (c.encodings) request.setValue(c.encodings, "Accept-Encoding");
        Load load;
        load.run(request);
        ASSERT_TRUE(load.ends->finished) << load.ends->failure->localizedFailureReason();
        EXPECT_EQ(load.web->stringByEvaluatingJavaScriptFromString("document.title"), c.title);
    }
}

}  // namespace decodedbound
