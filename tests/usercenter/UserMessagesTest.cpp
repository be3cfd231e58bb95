// The message centre against the channel stand-in: pages, a refused first page, and opening messages:
// an unread one is marked read once the server confirms and the opener hears of it.
#include "tests/usercenter/ListScreenFixture.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/messages/QVUserMsgCell.h"
#include "usercenter/messages/QVUserMsgVC.h"

namespace {

// Opens the message centre through the storyboard factory, with a refresh block that counts badge
// refreshes.
class UserMessages : public ListScreenFixture {
protected:
    std::shared_ptr<QVUserMsgVC> openMessages() {
        QVSuStoryboard::ScreenOptions options;
        options.refreshBlock = [this] { ++badgeRefreshes; };
        // dynamic_pointer_cast gives null if the factory made another type, which is why the tests
        // assert on the screen.
        return open(
            std::dynamic_pointer_cast<QVUserMsgVC>(QVSuStoryboard::makeScreen("QVUserMsgVC", options)));
    }
    int badgeRefreshes = 0;
};

}  // namespace

TEST_F(UserMessages, PagesThroughTheMessages) {
    auto screen = openMessages();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navTitleL->text(), "消息中心");
    EXPECT_EQ(lastKeys("Mynews/listnews"), (std::vector<std::string>{"channel", "pagecode", "username"}));
    // The first page holds two rows, with totalPage 2. Message 1 is unread, so its dot is showing.
    EXPECT_EQ(rows(*screen), 2);
    EXPECT_EQ(screen->totalPage, 2);
    auto cell = cellAt<QVUserMsgCell>(*screen, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameL->text(), "消息1");
    EXPECT_EQ(cell->showL->text(), "内容");
    EXPECT_FALSE(cell->pointView->isHidden());
    // Page 2 appends its row to the two already shown: 2 + 1 = 3.
    nextPage(*screen);
    EXPECT_EQ(sent("Mynews/listnews", "pagecode"), "2");
    EXPECT_EQ(rows(*screen), 3);
    EXPECT_TRUE(server.refusals().empty());
}

TEST_F(UserMessages, ARefreshAfterPagingStartsAgainAtTheFirstPage) {
    auto screen = openMessages();
    ASSERT_TRUE(screen);
    nextPage(*screen);
    ASSERT_EQ(sent("Mynews/listnews", "pagecode"), "2");
    ASSERT_EQ(rows(*screen), 3);
    // The pull-down resets the page code to 1, and the first page's two rows replace all three.
    afterReply([&] { screen->tableViewDidTriggerHeaderRefresh(); });
    EXPECT_EQ(sent("Mynews/listnews", "pagecode"), "1");
    EXPECT_EQ(rows(*screen), 2) << "the first page replaces the rows";
}

TEST_F(UserMessages, ARefusedFirstPageShowsTheTextAndKeepsTheRows) {
    auto screen = openMessages();
    // A reply with "a" = "0" is a refusal whose text is in "b". It is shown as a toast, and the
    // rows from before stay.
    server.setReply("Mynews/listnews", {{"a", "0"}, {"b", "请稍后再试"}});
    afterReply([&] { screen->tableViewDidTriggerHeaderRefresh(); });
    EXPECT_TRUE(shows("请稍后再试"));
    EXPECT_EQ(rows(*screen), 2);
}

TEST_F(UserMessages, OpeningAnUnreadMessageMarksItReadOnceConfirmed) {
    auto screen = openMessages();
    // A refusal leaves the message unread and the badge alone.
    server.setReply("Mynews/news", {{"a", "0"}, {"b", "失败"}});
    // Even when the read is refused, the web page is still pushed, but the model stays unread and
    // the badge is not refreshed.
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_TRUE(std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController()));
    EXPECT_FALSE(screen->modelAt(0)->isRead());
    EXPECT_EQ(badgeRefreshes, 0);
    nav->popViewControllerAnimated(false);

    server.clearOverrides();
    // Once the server confirms, message 1 is marked read and the refresh block runs exactly once.
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_EQ(sent("Mynews/news", "id"), "1");
    EXPECT_TRUE(screen->modelAt(0)->isRead());
    EXPECT_EQ(badgeRefreshes, 1);
    auto page = std::dynamic_pointer_cast<QVSuWebVC>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, "消息1");
    nav->popViewControllerAnimated(false);
    // Lets the pop finish so the list shows the row again, now without its unread dot.
    ui::driver::settle(0.5);
    EXPECT_TRUE(cellAt<QVUserMsgCell>(*screen, 0)->pointView->isHidden());

    // A read message opens without a request.
    const auto before = server.requests("Mynews/news").size();
    // Read messages skip the request, so neither the request count nor badgeRefreshes moves.
    screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0));
    waitUntilIdle();
    EXPECT_EQ(server.requests("Mynews/news").size(), before);
    EXPECT_EQ(badgeRefreshes, 1);
}

TEST_F(UserMessages, ALaterPageShowsNoRefusalAndKeepsThePageCount) {
    auto screen = openMessages();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->totalPage, 2);
    server.setReply("Mynews/listnews", {{"a", "0"}, {"b", "请稍后再试"}});
    // A refusal on a later page shows no toast, and the two rows already shown stay.
    nextPage(*screen);
    EXPECT_FALSE(shows("请稍后再试")) << "only the first page speaks of a refusal";
    EXPECT_EQ(rows(*screen), 2);

    // An accepted page 2 that reports allnum 5 still leaves totalPage at 2.
    server.setReply("Mynews/listnews",
                    {{"a", "1"}, {"c", nlohmann::json::array()}, {"nowpage", "2"}, {"allnum", "5"}});
    nextPage(*screen);
    EXPECT_EQ(screen->totalPage, 2) << "the count of pages comes with the first page";
}

TEST_F(UserMessages, RepliesThatArriveAfterTheScreenClosedTouchNothing) {
    // Runs once with answered replies and once with failing ones, since each path must drop its
    // reply.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "answered");
        server.clearOverrides();
        auto screen = openMessages();
        ASSERT_TRUE(screen);
        if (failing) server.setFault("Mynews/listnews", testkit::ChannelFault::ServerError);
        std::weak_ptr<QVUserMsgVC> gone = screen;
        // Starts a next-page load and a read, so both replies are still on their way when the
        // screen goes.
        screen->tableViewDidTriggerFooterRefresh();
        screen->readNewsWithModel(screen->modelAt(0), ui::IndexPath::forRow(0, 0));
        // Replacing the root and dropping nav and screen remove the last references. gone.expired
        // proves that no other owner is left.
        window->setRootViewController(std::make_shared<ui::ViewController>());
        nav.reset();
        screen.reset();
        ASSERT_TRUE(gone.expired()) << "the screen closed before its replies";
        waitUntilIdle();
        EXPECT_EQ(badgeRefreshes, 0);
    }
}

// Opened with no refresh block at all. Reading a message must not depend on having one.
TEST_F(UserMessages, AScreenWithoutABadgeCallbackReadsAMessageAllTheSame) {
    auto screen = open(std::dynamic_pointer_cast<QVUserMsgVC>(QVSuStoryboard::makeScreen("QVUserMsgVC")));
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->refreshBlock);
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_TRUE(screen->modelAt(0)->isRead());
}

// The stand-in marks read only a message it served: an id it never listed is refused and stays unread.
TEST_F(UserMessages, AMessageTheServerNeverListedIsNotMarkedRead) {
    nlohmann::json stranger = {{"id", "9"},         {"status", "0"},           {"title", "外来"},
                               {"content", "内容"}, {"addtime", "2024-01-01"}, {"url", ""}};
    server.setReply("Mynews/listnews",
                    {{"a", "1"}, {"b", ""}, {"c", {stranger}}, {"nowpage", 1}, {"allnum", 1}});
    auto screen = openMessages();
    afterReply([&] { screen->tableView()->tapRow(ui::IndexPath::forRow(0, 0)); });
    EXPECT_EQ(sent("Mynews/news", "id"), "9");
    EXPECT_FALSE(screen->modelAt(0)->isRead());
    EXPECT_EQ(badgeRefreshes, 0);
}
