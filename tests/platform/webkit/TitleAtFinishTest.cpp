// The title a view reports as it tells of a load's finish is the page's at that moment, though the
// engine tells of a page's new title a while after the page set it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/webkit/WebView.h"
#include "testkit/MainLoop.h"
#include "testkit/PageLoadEnds.h"
#include "testkit/StandInServer.h"

namespace titleatfinish {

// Hears how each load ends, and the view's title at each finish, read at the finish itself.
struct TitlesAtFinish : testkit::PageLoadEnds {
    std::vector<std::string> titles;
    void webView_didFinishNavigation(wk::WebView& web,
                                     const std::shared_ptr<wk::Navigation>& navigation) override {
        titles.push_back(web.title());
        testkit::PageLoadEnds::webView_didFinishNavigation(web, navigation);
    }
};

TEST(TitleAtFinish, IsThePagesThoughTheEngineTellsOfItLater) {
    // Right after its load the page works for a second and then renames itself: the view, asking the
    // page for its title as the finish comes, is answered the new name as soon as the page is free,
    // while the engine tells of it only after that answer. Which comes first, the renaming or the
    // view's asking, is the engine's choice: each title at the finish is one the page had, and at
    // least one of three loads (nearly always all) reports the new name.
    testkit::StandInServer server;
    server.get("/renamed/(\\d)", [](const testkit::RecordedRequest& request) {
        return testkit::Reply::html(
            "<title>First</title><script>addEventListener('load', () => setTimeout(() => {"
            " const end = Date.now() + 1000; while (Date.now() < end); document.title = 'Renamed " +
            request.captures.at(0) + "'; }, 0));</script>");
    });
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
    auto ends = std::make_shared<TitlesAtFinish>();
    web->navigationDelegate = ends;
    int renamed = 0;
    for (int i = 0; i < 3; ++i) {
        ends->finished = false;
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(server.url("/renamed/" + std::to_string(i)))));
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kLongWait));
        ASSERT_FALSE(ends->failure) << ends->failure->localizedDescription();
        const std::string title = ends->titles.back();
        EXPECT_TRUE(title == "First" || title == "Renamed " + std::to_string(i)) << title;
        renamed += title != "First";
    }
    EXPECT_GE(renamed, 1) << "no load reported the page's new name at its finish";
}

}  // namespace titleatfinish
