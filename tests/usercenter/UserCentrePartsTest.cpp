// The user centre's parts used on their own, as a careless owner would: cells given no model or no
// hook, helpers given no handler or no page, a reply page opened without its review, replies that
// arrive after their owner is gone, screens without a factory, and the session keys the list
// requests know.
#include "channel/net/QVApiPath.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Error.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/usercenter/ListScreenFixture.h"
#include "usercenter/accounts/QVSuSmsCode.h"
#include "usercenter/accounts/QVSuSuNameCell.h"
#include "usercenter/coupons/QVSuCouponCell.h"
#include "usercenter/coupons/QVSuCouponSubView.h"
#include "usercenter/coupons/QVSuCouponVC.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/guides/QVSuStrategyVC.h"
#include "usercenter/messages/QVSuOrderCell.h"
#include "usercenter/messages/QVUserMsgCell.h"
#include "usercenter/records/QVSuMyCouponCell.h"
#include "usercenter/records/QVSuRecordScreens.h"
#include "usercenter/reviews/QVPingBadges.h"
#include "usercenter/reviews/QVPingCell.h"
#include "usercenter/reviews/QVPingTwoCell.h"
#include "usercenter/reviews/QVPingTwoHead.h"
#include "usercenter/reviews/QVPingTwoVC.h"
#include "usercenter/welfare/QVGiftCell.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/sticker/QVInputView.h"
#include "widgets/sticker/QVStickerTextView.h"

namespace {

// Adds only a nib loader to ListScreenFixture, so each test can build a part straight from its nib
// without going through a screen.
class UserCentreParts : public ListScreenFixture {
protected:
    template <class Cell>
    static std::shared_ptr<Cell> fromNib(const std::string& name) {
        // A missing nib fails through EXPECT rather than ASSERT, names the nib in the failure and
        // still returns the null pointer, so callers check the result before using it.
        auto cell = UIView_Extension::ViewFromXib<Cell>(name);
        EXPECT_TRUE(cell) << name;
        return cell;
    }
};

// Fills the cell from a model, then gives it none, and returns what its name label shows.
template <class Cell, class Model>
std::string emptiedAfter(const std::string& nib, std::function<void(Model&)> fill,
                         std::function<std::string(Cell&)> shown) {
    // Loaded without the fixture's check: a missing nib comes back as the text "(no cell)", which
    // fails the caller's comparison instead of dereferencing null.
    auto cell = UIView_Extension::ViewFromXib<Cell>(nib);
    if (!cell) return "(no cell)";
    auto model = std::make_shared<Model>();
    fill(*model);
    // The first call fills the labels from the model. The nullptr that follows is the case under
    // test: the cell must leave those labels as they were.
    cell->setModel(model);
    cell->setModel(nullptr);
    // Read while the cell is still held here, so any label it holds only weakly is still alive
    // when the lambda reads it.
    return shown(*cell);
}

}  // namespace

// Each case fills a single field, clears the model and reads one label. The my-coupon cell shows
// the game name with "可用" after it, so gamename "纸鸢远航" is expected back as "纸鸢远航可用".
TEST_F(UserCentreParts, ACellGivenNoModelKeepsWhatItShowed) {
    struct Case {
        const char* cell;
        std::function<std::string()> shown;
        std::string expected;
    };
    const Case cases[] = {
        {"coupon",
         [] {
             return emptiedAfter<QVSuCouponCell, QVSuCouponModel>(
                 QVSuCouponCell::kIdentifier, [](QVSuCouponModel& m) { m.coupon_money = "10"; },
                 [](QVSuCouponCell& c) { return c.moneyL->text(); });
         },
         "10"},
        {"my coupon",
         [] {
             return emptiedAfter<QVSuMyCouponCell, QVSuCouponModel>(
                 QVSuMyCouponCell::kIdentifier, [](QVSuCouponModel& m) { m.gamename = "纸鸢远航"; },
                 [](QVSuMyCouponCell& c) { return c.nameL->text(); });
         },
         "纸鸢远航可用"},
        {"booking",
         [] {
             return emptiedAfter<QVSuOrderCell, QVSuOrderModel>(
                 QVSuOrderCell::kIdentifier, [](QVSuOrderModel& m) { m.gamename = "星海"; },
                 [](QVSuOrderCell& c) { return c.nameL->text(); });
         },
         "星海"},
        {"message",
         [] {
             return emptiedAfter<QVUserMsgCell, QVUserMsgModel>(
                 QVUserMsgCell::kIdentifier, [](QVUserMsgModel& m) { m.title = "消息1"; },
                 [](QVUserMsgCell& c) { return c.nameL->text(); });
         },
         "消息1"},
        {"sub-account",
         [] {
             return emptiedAfter<QVSuSuNameCell, QVSuSubNameModel>(
                 QVSuSuNameCell::kIdentifier, [](QVSuSubNameModel& m) { m.nickname = "小号1"; },
                 [](QVSuSuNameCell& c) { return c.nameL->text(); });
         },
         "小号1"},
        {"review",
         [] {
             // The review, reply and head cells hold their labels through weak pointers, hence
             // lock().
             return emptiedAfter<QVPingCell, QVPingModel>(
                 QVPingCell::kIdentifier, [](QVPingModel& m) { m.full_name = "玩家1"; },
                 [](QVPingCell& c) { return c.nameL.lock()->text(); });
         },
         "玩家1"},
        {"reply",
         [] {
             return emptiedAfter<QVPingTwoCell, QVPingModel>(
                 QVPingTwoCell::kIdentifier, [](QVPingModel& m) { m.full_name = "玩家2"; },
                 [](QVPingTwoCell& c) { return c.nameL.lock()->text(); });
         },
         "玩家2"},
        {"review head",
         [] {
             // The review head has no kIdentifier constant, so its nib is named by the class name.
             return emptiedAfter<QVPingTwoHead, QVPingModel>(
                 "QVPingTwoHead", [](QVPingModel& m) { m.full_name = "玩家3"; },
                 [](QVPingTwoHead& c) { return c.nameL.lock()->text(); });
         },
         "玩家3"},
    };
    // SCOPED_TRACE names the cell kind, so a failure shows which case went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(c.shown(), c.expected);
    }
}

// Cells fresh from their nibs carry no review model, so tapping like on either one must not reach
// the server.
TEST_F(UserCentreParts, ALikeWithoutAReviewSendsNothing) {
    auto cell = fromNib<QVPingCell>(QVPingCell::kIdentifier);
    auto head = fromNib<QVPingTwoHead>("QVPingTwoHead");
    ASSERT_TRUE(cell && head);
    cell->doGoodBtnClick();
    head->doGoodBtnClick();
    // The count is read only after every started request has finished and a further second has
    // passed, so a late like would still be counted.
    waitUntilIdle();
    EXPECT_EQ(server.requestCount("Sdkcomments/good"), 0u);
}

// Four parts each miss an optional callback and must still finish their own work.
TEST_F(UserCentreParts, HooksAndHandlersLeftUnsetAreSkipped) {
    // A sub-account row expands without a resize hook.
    auto row = fromNib<QVSuSuNameCell>(QVSuSuNameCell::kIdentifier);
    ASSERT_TRUE(row);
    // An empty model is enough for the row. The touch-up must show titlesView even though no
    // resize hook is set.
    row->setModel(std::make_shared<QVSuSubNameModel>());
    row->btn->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(row->titlesView->isHidden());

    // A gift received without a reload hook.
    server.setGifts("1", nlohmann::json::array({{{"id", "7"}, {"name", "新手礼包"}}}));
    auto gift = fromNib<QVGiftCell>(QVGiftCell::kIdentifier);
    ASSERT_TRUE(gift);
    // Status 0 puts the cell in its not-yet-received state, where the button sends a receive.
    gift->setDic(ns::Value(ns::Dictionary{{"id", "7"}, {"name", "新手礼包"}, {"status", 0}}));
    afterReply([&] { gift->doBtnClick(); });
    EXPECT_TRUE(shows("领取成功"));

    // A like without a follow-up.
    server.setReviews(nlohmann::json::array({testkit::channelReview("1", "评论1", "2026-12-01", 4)}), 10);
    auto review = std::make_shared<QVPingModel>();
    review->Id = 1;
    review->good = 4;
    afterReply([&] { QVPingBadges::like(review, {}); });
    EXPECT_EQ(review->isgood.intValue(), 1);
    EXPECT_EQ(review->good.intValue(), 5);

    // A claim posted without a success handler; a badge tapped with no page behind it.
    server.setCoupons(nlohmann::json::array({{{"cid", "11"}, {"is_get", "0"}}}));
    // The view owns the claim's reply and stays in the window until the end of the test. Because
    // it is still alive when the reply comes, the reply is handled rather than dropped.
    auto view = std::make_shared<ui::View>(window->bounds());
    window->addSubview(view);
    afterReply([&] {
        // Sends the coupon claim with session values for gid, username and xiaohao_id, and an
        // empty success handler.
        QVSuReply::post(kQVApiTable[QVApiGetCouponAll],
                        QVSuSdpPost::sessionParameters({"gid", "username", "xiaohao_id"}), view, {});
    });
    EXPECT_EQ(server.lastRequest("Sdkdetailxiao/getcouponall")->refusal, "");
    // A null page must return without doing anything the test can see.
    QVPingBadges::goToWebVc(nullptr);
    // Removed so that a later test does not find this view in the window.
    view->removeFromSuperview();
}

// A QVPingTwoVC made without a review still loads its list. The comments_id goes out empty, and
// the head keeps a height of 147.5.
TEST_F(UserCentreParts, ARepliesPageWithoutItsReviewAsksForNoReview) {
    auto replies = open(std::make_shared<QVPingTwoVC>());
    EXPECT_EQ(sent("Sdkcomments/listscomments", "comments_id"), "");
    EXPECT_EQ(replies->headView()->frame().size.height, 147.5);
}

// Each requested key that the session knows is filled in, so five keys give five entries, and
// xiaohao_id carries the fixture's "1001".
TEST_F(UserCentreParts, OnlyTheKnownSessionKeysAreFilledIn) {
    const auto parameters =
        QVSuSdpPost::sessionParameters({"username", "gid", "cpsId", "appid", "xiaohao_id"});
    EXPECT_EQ(parameters.size(), 5u);
    EXPECT_EQ(ns::Value(parameters)["xiaohao_id"].stringValue(), "1001");
    // Clears the sub-account id to an empty ns::Value, so that the next call shows how a missing
    // value is sent.
    sv->xiaohao_id = ns::Value();
    EXPECT_EQ(ns::Value(QVSuSdpPost::sessionParameters({"xiaohao_id"}))["xiaohao_id"], ns::Value(""))
        << "no sub-account goes out as empty text";
    // "password" is not among the known keys, so the whole call throws instead of returning a
    // partial set.
    EXPECT_THROW(QVSuSdpPost::sessionParameters({"username", "password"}), ns::Exception);
}

// With no review behind the page, the commit's pid goes out empty.
TEST_F(UserCentreParts, ARepliesPageWithoutItsReviewPostsWithoutAParent) {
    auto replies = open(std::make_shared<QVPingTwoVC>());
    replies->inputView()->textView()->setText("同意");
    ASSERT_TRUE(ui::driver::tap(replies->inputView()->sendBtn()));
    // Waits for the commit to be sent before reading its pid. waitUntilIdle afterwards lets the
    // reply be handled before teardown.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("Sdkcomments/commit") > 0; }));
    EXPECT_EQ(sent("Sdkcomments/commit", "pid"), "");
    waitUntilIdle();
}

// The input bar rests on the home bar's strip and the list starts under the taller status area.
TEST_F(UserCentreParts, TheRepliesPageLeavesRoomForTheHomeBar) {
    kxtest::SavedDeviceProfile savedProfile;
    const struct {
        double inset;
        double listTop;
    } cases[] = {{0, 64}, {34, 88}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inset);
        auto profile = dev::DeviceProfile::current();
        // The top inset is the status area, 44 on a home-bar device and 20 otherwise. The bottom
        // inset is the home bar's strip.
        profile.safeAreaInsets = {c.inset > 0 ? 44.0 : 20.0, 0, c.inset, 0};
        dev::DeviceProfile::setCurrent(profile);
        auto replies = open(std::make_shared<QVPingTwoVC>());
        auto head = replies->headView();
        // The frame is set and viewDidAppear is called by hand, so the layout below is the one
        // made on appearance.
        replies->view()->setFrame({{0, 0}, {375, 812}});
        replies->viewDidAppear(false);
        const double bar = replies->inputView()->heightThatFits();
        // The bar sits on the strip. For example, with the 34-point inset its y is 812 - bar - 34,
        // and the table ends at that same y.
        EXPECT_EQ(replies->inputView()->frame(), (ui::Rect{{0, 812 - bar - c.inset}, {375, bar}}));
        EXPECT_EQ(replies->tableView()->frame(),
                  (ui::Rect{{0, c.listTop}, {375, 812 - bar - c.inset - c.listTop}}));
        EXPECT_EQ(replies->tableView()->tableHeaderView(), head) << "the head is kept across appearances";
    }
}

// The pager's tabs sit lower under a tall status area and its pages end above the taller tab bar.
TEST_F(UserCentreParts, ThePagerLeavesRoomForTheHomeBar) {
    // Tabs move down by 24 points, the difference between the 44 and 20 status areas. The tab bar
    // grows from 49 to 83, which is 49 + 34. So with a home bar the pages end at 812 - 83 = 729.
    kxtest::SavedDeviceProfile savedProfile;
    const struct {
        double inset;
        double tabsTop;
        double tabBar;
    } cases[] = {{0, 85, 49}, {34, 109, 83}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inset);
        auto profile = dev::DeviceProfile::current();
        profile.safeAreaInsets = {c.inset > 0 ? 44.0 : 20.0, 0, c.inset, 0};
        dev::DeviceProfile::setCurrent(profile);
        // hasHomeBar follows the bottom inset: true only in the 34 case.
        EXPECT_EQ(QVSuPagerVC::hasHomeBar(), c.inset > 0);
        auto pager = std::make_shared<QVSuStrategyVC>();
        pager->view()->setFrame({{0, 0}, {375, 812}});
        const ui::Rect tabs = pager->topView()->frame();
        EXPECT_EQ(tabs.minY(), c.tabsTop);
        const ui::Rect pages = pager->scrollView()->frame();
        // Pages start 21 points below the tabs in both cases.
        EXPECT_EQ(pages.minY(), tabs.maxY() + 21);
        EXPECT_EQ(pages.maxY(), 812 - c.tabBar);
        auto left = pager->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->customView, pager->backBtn()) << "the back button is the one in the bar";
        // Lets this case's strategy requests finish before the next case changes the profile.
        waitUntilIdle();
    }
    // No key window, no home bar to leave room for.
    window->setHidden(true);
    // With the key window hidden, hasHomeBar answers false even though the last profile had a
    // bottom inset. The window is shown again so teardown finds it.
    EXPECT_FALSE(QVSuPagerVC::hasHomeBar());
    window->makeKeyAndVisible();
}

// Its scroll squeezed to no width, the pager cannot tell which page is shown: no page loads and the
// selection stays, at the start of the pages and past the first one.
TEST_F(UserCentreParts, APagerWithNoWidthLoadsAndSelectsNoPage) {
    auto pager = std::make_shared<QVSuStrategyVC>();
    // Builds the pager's view, tabs and child pages before the scroll is narrowed.
    pager->loadViewIfNeeded();
    auto scroll = pager->scrollView();
    // Keeps the scroll's origin and height and sets only its width to 0.
    scroll->setFrame({scroll->frame().origin, {0, scroll->frame().height()}});
    auto second = pager->childViewControllers().at(1);
    for (double x : {0.0, 375.0}) {
        SCOPED_TRACE(x);
        scroll->setContentOffset({x, 0});
        // Both end-of-scroll callbacks are driven for each offset, so neither path may pick a
        // page.
        pager->scrollViewDidEndScrollingAnimation(*scroll);
        pager->scrollViewDidEndDecelerating(*scroll);
        EXPECT_FALSE(second->isViewLoaded());
        // Segment tags start at 10 for the first tab, so the selection stays on the first segment.
        EXPECT_EQ(pager->nowBtn.lock(), pager->topView()->viewWithTag(10));
    }
    waitUntilIdle();
}

// makeScreen gives nothing for a name never registered, and nothing for a name registered with an
// empty factory.
TEST_F(UserCentreParts, AScreenWithoutAFactoryIsNotMade) {
    EXPECT_FALSE(QVSuStoryboard::makeScreen("QVSuNoSuchScreen"));
    // Registering an empty factory replaces the centre's real one for this name.
    QVSuStoryboard::registerScreen("QVSuMyCouponVC", {});
    EXPECT_FALSE(QVSuStoryboard::makeScreen("QVSuMyCouponVC"));
    // The centre's own screens come back for the tests after this one.
    QVSuRecordScreens::registerAll();
    EXPECT_TRUE(QVSuStoryboard::makeScreen("QVSuMyCouponVC"));
}

// In each case the owner of a request is gone before the reply arrives. The reply still reaches
// the client and is handled, and this must touch nothing.
TEST_F(UserCentreParts, RepliesArrivingAfterTheirOwnerIsGoneAreDropped) {
    server.setCoupons(nlohmann::json::array({{{"cid", "11"}, {"is_get", "0"}}}));
    server.setGifts("1", nlohmann::json::array({{{"id", "7"}, {"name", "新手礼包"}}}));
    // Set only by the claim's handler. Because that handler's view is already released, handled
    // must still be false at the end.
    bool handled = false;
    struct Case {
        const char* owner;
        std::function<void()> start;  // the owner lives only while this runs
    };
    const Case cases[] = {
        {"coupon centre", [] { QVSuStoryboard::instantiate<QVSuCouponVC>("QVSuCouponVC")->view(); }},
        {"sub-account picker",
         [] {
             auto picker = QVSuCouponSubView::viewFromXib();
             picker->cid = "11";
             picker->loadData();
         }},
        {"gift cell",
         [] {
             auto gift = UIView_Extension::ViewFromXib<QVGiftCell>(QVGiftCell::kIdentifier);
             gift->setDic(ns::Value(ns::Dictionary{{"id", "7"}, {"status", 0}}));
             gift->doBtnClick();
         }},
        {"code button",
         [] {
             // The countdown button is a temporary, released as soon as the call returns and
             // before the reply.
             QVSuSmsCode::request(std::make_shared<QVCountDownButton>(ui::Rect{{0, 0}, {100, 40}}), "",
                                  testkit::ChannelServer::kSeedUser, "7", nullptr);
         }},
        {"claim's view",
         [&] {
             // The view is created inline, and once this call returns it is held by nothing the
             // test keeps.
             QVSuReply::post(kQVApiTable[QVApiGetCouponAll],
                             QVSuSdpPost::sessionParameters({"gid", "username", "xiaohao_id"}),
                             std::make_shared<ui::View>(), [&](const ns::Value&) { handled = true; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        const auto before = server.requests().size();
        c.start();
        waitUntilIdle();
        // Shows that a request actually left, so the case tests a dropped reply rather than a
        // request that was never sent.
        EXPECT_GT(server.requests().size(), before) << "no request left";
    }
    EXPECT_FALSE(handled);
}
