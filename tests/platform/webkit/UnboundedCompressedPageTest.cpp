// A page without a bound of its own, whose server compresses its answer whatever the load asked (as a
// game's content network does), loads as it is: the refusal of such answers is a bounded page's alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"

namespace {

TEST(UnboundedCompressedPage, LoadsThoughItsLoadAskedForItAsItIs) {
    testkit::StandInServer server;
    server.get("/game", [](const testkit::RecordedRequest&) {
        testkit::Reply reply = testkit::Reply::html("<title>compressed game</title>");
        reply.gzip = true;
        return reply;
    });
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
    auto ends = std::make_shared<testkit::PageLoadEnds>();
    web->navigationDelegate = ends;
    web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/game"))));
    ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kLongWait));
    ASSERT_FALSE(ends->failure) << ends->failure->localizedDescription();
    EXPECT_EQ(server.lastRequest()->header("Accept-Encoding"), "identity");
    EXPECT_EQ(web->title(), "compressed game");
}

}  // namespace
