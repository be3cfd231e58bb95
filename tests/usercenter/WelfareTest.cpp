// The welfare tab against the channel stand-in: the four-page pager that makes a page's view (and so
// its first request) only when the page is first shown, the rebate notice, the VIP table and the
// box-welfare text with their folds, refusals and failures, and closing the tab.
#include <cmath>
#include <functional>
#include <optional>

#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "tests/usercenter/WelfareFixture.h"
#include "usercenter/welfare/QVGiftVC.h"
#include "usercenter/welfare/QVSuWelfareVC.h"
#include "usercenter/welfare/QVWelfareVC.h"
#include "usercenter/welfare/QVWelfareVipCell.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

// Builds count VIP rows numbered from 1, so vipRows(2) gives VIP1 with 100元 and VIP2 with 200元; a
// count of 0 gives an empty array rather than null. The table adds its head row above these rows,
// so it shows count + 1 rows.
nlohmann::json vipRows(int count) {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back({{"item1", "VIP" + std::to_string(i)}, {"item2", std::to_string(i * 100) + "元"}});
    return rows;
}

// Joins count lines with newlines and adds no trailing newline, so lines(4) holds exactly four
// lines with three separators between them.
std::string lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "\n" : "") + std::string("第") + std::to_string(i) + "行福利";
    return text;
}

class WelfareTab : public WelfareFixture {
protected:
    // Opens centre tab 1 and keeps the pager in the field for the test body. It returns the
    // pager's first child cast to QVWelfareVC, or null if that child is of another type.
    std::shared_ptr<QVWelfareVC> openWelfare() {
        pager = openTab(1);
        return std::dynamic_pointer_cast<QVWelfareVC>(pager->childViewControllers().at(0));
    }
    std::shared_ptr<QVSuPagerVC> pager;
};

}  // namespace

TEST_F(WelfareTab, OnlyTheShownPageAsksTheServerAndEachOnlyOnce) {
    auto welfare = openWelfare();
    ASSERT_TRUE(std::dynamic_pointer_cast<QVSuWelfareVC>(pager));
    EXPECT_EQ(pager->navigationItem().title, "福利");
    ASSERT_EQ(pager->childViewControllers().size(), 4u);
    const std::vector<std::string> titles = {"福利", "活动", "礼包", "开服"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(segment(*pager, i)->currentTitle(), titles[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(segment(*pager, 0)->isSelected());
    EXPECT_TRUE(welfare && welfare->isViewLoaded());
    // Right after opening, pages 1 to 3 have no view yet, so their controllers can't have sent a
    // request.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(pager->childViewControllers()[i]->isViewLoaded()) << i;
    EXPECT_EQ(server.requestCount("Sdkdetail/fuli"), 1u);
    // The sum of the other three pages' endpoints stays zero, which shows that page 0's single
    // request was the only one sent.
    EXPECT_EQ(server.requestCount("Sdkdetail/gameActivity") + server.requestCount("Sdkdetail1/card") +
                  server.requestCount("Server/lists2"),
              0u);

    // A tap scrolls straight to the gift page: only that page loads, under its own offset.
    auto gifts = showPage<QVGiftVC>(*pager, 2);
    auto scroll = pager->scrollView();
    const double width = scroll->bounds().size.width;
    // Each page sits at its index times the scroll width, so the gift page starts at 2 × width,
    // and its view's frame origin matches that offset.
    EXPECT_EQ(scroll->contentOffset().x, 2 * width);
    EXPECT_TRUE(gifts->isViewLoaded());
    EXPECT_EQ(gifts->view()->frame().origin.x, 2 * width);
    // Jumping from page 0 to page 2 skips page 1, so page 1 stays unloaded.
    EXPECT_FALSE(pager->childViewControllers()[1]->isViewLoaded());
    EXPECT_EQ(server.requestCount("Sdkdetail1/card"), 1u);
    EXPECT_TRUE(segment(*pager, 2)->isSelected());
    EXPECT_FALSE(segment(*pager, 0)->isSelected());

    // The shown page's button does nothing; back to a loaded page asks nothing again.
    ASSERT_TRUE(ui::driver::tap(segment(*pager, 2)));
    ui::driver::settle(1);
    // Tapping the already selected segment leaves the offset where it was.
    EXPECT_EQ(scroll->contentOffset().x, 2 * width);
    ASSERT_TRUE(ui::driver::tap(segment(*pager, 0)));
    ui::driver::settle(1);
    // Going back to a page whose view exists does not send its request again, so each count stays
    // at one.
    EXPECT_EQ(server.requestCount("Sdkdetail/fuli"), 1u);
    EXPECT_EQ(server.requestCount("Sdkdetail1/card"), 1u);

    // A swipe to the last page loads it and moves the selection to its button.
    afterReply([&] {
        // Setting the offset alone does not call the delegate, so the test then calls
        // scrollViewDidEndDecelerating itself, as the scroll view would at the end of a fling.
        scroll->setContentOffset({3 * width, 0});
        pager->scrollViewDidEndDecelerating(*scroll);
    });
    EXPECT_TRUE(pager->childViewControllers()[3]->isViewLoaded());
    EXPECT_TRUE(segment(*pager, 3)->isSelected());
    EXPECT_FALSE(segment(*pager, 0)->isSelected());
    EXPECT_EQ(server.requestCount("Server/lists2"), 1u);
    // The swipe went straight to page 3, so the activity page on page 1 has still never asked the
    // server.
    EXPECT_EQ(server.requestCount("Sdkdetail/gameActivity"), 0u);

    // A bounce past the last page finds no page there and keeps the selection.
    scroll->setContentOffset({4 * width, 0});
    // An offset of 4 × width maps to index 4, one past the last of the four children.
    pager->scrollViewDidEndDecelerating(*scroll);
    ui::driver::settle(1);
    EXPECT_TRUE(segment(*pager, 3)->isSelected());
    // No child is created for the missing index, so the pager still holds four.
    EXPECT_EQ(pager->childViewControllers().size(), 4u);
    expectNoRefusals();
}

TEST_F(WelfareTab, TheShownPagesSegmentStaysSelectedWhenTappedOrDraggedBackTo) {
    openWelfare();
    auto scroll = pager->scrollView();
    const double width = scroll->bounds().size.width;
    // label names the action in the trace, and act performs it on the given page index.
    struct Case {
        const char* label;
        std::function<void(int page)> act;
    };
    const Case cases[] = {
        {"its segment tapped", [&](int page) { ASSERT_TRUE(ui::driver::tap(segment(*pager, page))); }},
        // Too short to turn the page: the scroll springs back and ends on the same page.
        {"a short drag",
         [&](int) {
             // A quarter of the width is too little to turn the page, so the offset should spring
             // back to the page it started on.
             ui::driver::drag(*scroll, {-width / 4, 0});
         }},
    };
    // Page 0 covers the selection made when the tab opens, and page 2 covers a selection moved
    // there by showPage.
    for (int page : {0, 2}) {
        if (page) showPage<QVGiftVC>(*pager, page);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " on page " + std::to_string(page));
            c.act(page);
            ui::driver::settle(1);
            EXPECT_EQ(scroll->contentOffset().x, page * width);
            // After each action exactly one segment is selected, and it is the shown page's.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(segment(*pager, i)->isSelected(), i == page) << i;
        }
    }
}

TEST_F(WelfareTab, SendsTheSessionAndShowsTheRebate) {
    // The box text has leading spaces and a trailing newline; the label is expected to show it
    // trimmed.
    server.setWelfare({{"fanli", "返利20%"}, {"vipList", vipRows(1)}, {"box_content", "  盒子福利\n"}});
    auto welfare = openWelfare();
    EXPECT_EQ(lastKeys("Sdkdetail/fuli"), (std::vector<std::string>{"appid", "cpsId", "gid", "username"}));
    EXPECT_EQ(server.lastRequest("Sdkdetail/fuli")->transport, 'B');
    EXPECT_EQ(server.lastRequest("Sdkdetail/fuli")->param("username"), testkit::ChannelServer::kSeedUser);
    EXPECT_EQ(welfare->fanliL.lock()->text(), "返利20%");
    EXPECT_EQ(welfare->fuliL.lock()->text(), "盒子福利");
    auto table = welfare->tableView.lock();
    // One VIP row plus the head row gives 2.
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    auto head = std::dynamic_pointer_cast<QVWelfareVipCell>(
        table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    auto row = std::dynamic_pointer_cast<QVWelfareVipCell>(
        table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(head && row);
    auto label = [](QVWelfareVipCell& cell, int tag) {
        return std::dynamic_pointer_cast<ui::Label>(cell.viewWithTag(tag));
    };
    // Tags 10 and 11 are the two columns of a cell; the head row shows their captions in bold.
    EXPECT_EQ(label(*head, 10)->text(), "等级");
    EXPECT_EQ(label(*head, 11)->text(), "充值");
    EXPECT_TRUE(head->isFirst());
    EXPECT_TRUE(label(*head, 10)->font().isBold());
    EXPECT_EQ(label(*row, 10)->text(), "VIP1");
    EXPECT_EQ(label(*row, 11)->text(), "100元");
    EXPECT_FALSE(label(*row, 11)->font().isBold());
    // The head row has its own colours.
    const struct {
        QVWelfareVipCell* cell;
        const char* background;
        const char* text;
    } colours[] = {{head.get(), "#E2EAFD", "#4816CA"}, {row.get(), "#F2F3F1", "#666666"}};
    for (const auto& c : colours) {
        for (int tag : {10, 11}) {
            // backgroundColor is compared as an optional, so a label with no background set would
            // fail here too.
            EXPECT_EQ(label(*c.cell, tag)->backgroundColor(),
                      std::optional(UIColor_XTExtention::colorWithHexString(c.background)));
            EXPECT_EQ(label(*c.cell, tag)->textColor(), UIColor_XTExtention::colorWithHexString(c.text));
        }
    }
    // Widened, each column keeps to its own side.
    auto wide = UIView_Extension::ViewFromXib<QVWelfareVipCell>(QVWelfareVipCell::kIdentifier);
    ASSERT_TRUE(wide);
    // At width 411 the two equal columns should split at 205.5, running 0–205.5 and 205.5–411.
    wide->setFrame({{0, 0}, {411, 44}});
    wide->layoutIfNeeded();
    EXPECT_EQ(label(*wide, 10)->frame().minX(), 0);
    EXPECT_EQ(label(*wide, 11)->frame().maxX(), 411);
    EXPECT_EQ(label(*wide, 10)->frame().maxX(), label(*wide, 11)->frame().minX()) << "side by side";
    EXPECT_EQ(label(*wide, 10)->frame().width(), label(*wide, 11)->frame().width());
    // The rebate button opens the customer-service tab.
    ASSERT_TRUE(ui::driver::tap(welfare->fanliBtn.lock()));
    EXPECT_EQ(centre->selectedIndex(), 4);
}

TEST_F(WelfareTab, TheVipTableOpensWholeAndFoldsToFourRowsFromFourRowsOn) {
    struct Case {
        nlohmann::json vipList;
        long rows;
        double height;
        bool button;
    };
    // A null list leaves out the key (see below), and both a null and an empty list give the head
    // row alone. Height is rows × 44, so 3 VIP rows give 4 rows at 176. Ten VIP rows give 11 rows
    // at 484, shown whole, with the button folding them to 176.
    const Case cases[] = {{nullptr, 1, 44, false},
                          {nlohmann::json::array(), 1, 44, false},
                          {vipRows(2), 3, 132, false},
                          {vipRows(3), 4, 176, true},
                          {vipRows(10), 11, 484, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        nlohmann::json data = {{"fanli", ""}, {"box_content", ""}};
        // A null vipList stands for a reply with no vipList key at all.
        if (!c.vipList.is_null()) data["vipList"] = c.vipList;
        server.setWelfare(data);
        auto welfare = openWelfare();
        auto button = welfare->vipBtn.lock();
        EXPECT_EQ(welfare->tableView.lock()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(welfare->tableViewH->constant, c.height);
        EXPECT_EQ(button->isHidden(), !c.button);
        if (c.button) {
            // A selected button means the table is showing whole; the first tap folds it to four
            // rows and the second tap unfolds it again.
            EXPECT_TRUE(button->isSelected());
            ASSERT_TRUE(ui::driver::tap(button));
            EXPECT_EQ(welfare->tableViewH->constant, 176);
            ASSERT_TRUE(ui::driver::tap(button));
            EXPECT_EQ(welfare->tableViewH->constant, c.height);
        } else {
            // Without a fold button, the space below the table is zero, so the hidden button takes
            // no room.
            EXPECT_EQ(welfare->tableViewBottom->constant, 0);
        }
        // Closing the pager lets the next pass open a fresh one that reads the new reply.
        pager->goBack();
        ui::driver::settle(1);
    }
}

TEST_F(WelfareTab, TheBoxWelfareTextFoldsToThreeLinesFromTheFourthLineOn) {
    for (int count : {1, 3, 4, 8}) {
        SCOPED_TRACE(count);
        server.setWelfare(
            {{"fanli", ""}, {"vipList", nlohmann::json::array()}, {"box_content", lines(count)}});
        auto welfare = openWelfare();
        auto label = welfare->fuliL.lock();
        auto button = welfare->fuliBtn.lock();
        // Three line heights are rounded up to whole points; for example, a line height of 16.7
        // gives 50.1, which becomes 51.
        const double threeLines = std::ceil(3 * label->font().lineHeight());
        EXPECT_EQ(label->rows, count);
        if (count < 4) {
            EXPECT_TRUE(button->isHidden());
            // Under four lines the label gets its full measured height, and the 16-point bottom
            // space stands in for the missing button.
            EXPECT_EQ(welfare->fuliH->constant, label->maxHeight);
            EXPECT_EQ(welfare->fuliBottom->constant, 16);
        } else {
            EXPECT_FALSE(button->isHidden());
            EXPECT_EQ(welfare->fuliH->constant, threeLines);
            ASSERT_TRUE(ui::driver::tap(button));
            EXPECT_EQ(welfare->fuliH->constant, label->maxHeight);
            // With four or more lines the full height is greater than three lines, so folding
            // really shortens the text.
            EXPECT_GT(label->maxHeight, threeLines);
            ASSERT_TRUE(ui::driver::tap(button));
            EXPECT_EQ(welfare->fuliH->constant, threeLines);
        }
        pager->goBack();
        ui::driver::settle(1);
    }
}

// The rebate, VIP and box panels stand under one another; a fold button takes room only when shown,
// and a box text that is missing or no text shows as nothing.
TEST_F(WelfareTab, ThePanelsStackAndOnlyAShownFoldButtonTakesRoom) {
    struct Case {
        int vipRows;
        std::optional<nlohmann::json> box;  // none: the key is missing
        bool vipButton, boxButton;
        std::string boxText;
    };
    // The last three cases give a missing key, a JSON null and a number; each is expected to show
    // an empty box text.
    const Case cases[] = {{2, lines(1), false, false, lines(1)},
                          {3, lines(1), true, false, lines(1)},
                          {2, lines(4), false, true, lines(4)},
                          {3, lines(8), true, true, lines(8)},
                          {2, std::nullopt, false, false, ""},
                          {2, nullptr, false, false, ""},
                          {2, 7, false, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box ? c.box->dump() : "missing");
        nlohmann::json data = {{"fanli", ""}, {"vipList", vipRows(c.vipRows)}};
        if (c.box) data["box_content"] = *c.box;
        server.setWelfare(data);
        auto welfare = openWelfare();
        // Forcing layout makes the frames reflect the constants set from the reply before they are
        // measured.
        welfare->view()->setNeedsLayout();
        welfare->view()->layoutIfNeeded();
        EXPECT_EQ(welfare->fuliL.lock()->text(), c.boxText);
        ASSERT_EQ(welfare->vipBtn.lock()->isHidden(), !c.vipButton);
        ASSERT_EQ(welfare->fuliBtn.lock()->isHidden(), !c.boxButton);
        const auto rebate = welfare->fanliView.lock()->frame();
        const auto vip = welfare->vipView.lock()->frame();
        const auto box = welfare->fuliView.lock()->frame();
        // Panels are stacked with a 16-point gap between them.
        EXPECT_EQ(vip.minY(), rebate.maxY() + 16);
        // The VIP panel's height is the table height plus its bottom space, plus 30 only when the
        // fold button shows; with 3 rows that is 176 + bottom + 30.
        EXPECT_EQ(vip.height(), welfare->tableViewH->constant + welfare->tableViewBottom->constant +
                                    (c.vipButton ? 30 : 0));
        // The fold button sits right under the table, at y equal to the table's height within its
        // panel.
        if (c.vipButton) EXPECT_EQ(welfare->vipBtn.lock()->frame().minY(), welfare->tableViewH->constant);
        EXPECT_EQ(box.minY(), vip.maxY() + 16);
        // The box panel has a 16-point top inset above the label, then the label's height, its
        // bottom space and, if shown, the 30-point button.
        EXPECT_EQ(box.height(),
                  16 + welfare->fuliH->constant + welfare->fuliBottom->constant + (c.boxButton ? 30 : 0));
        if (c.boxButton) EXPECT_EQ(welfare->fuliBtn.lock()->frame().minY(), 16 + welfare->fuliH->constant);
        pager->goBack();
        ui::driver::settle(1);
    }
}

TEST_F(WelfareTab, ARefusalShowsTheServersTextAndAFailureTheServerErrorWithNothingShown) {
    const std::pair<bool, std::string> cases[] = {{true, "活动未开启"}, {false, "服务器错误"}};
    for (const auto& [refused, message] : cases) {
        SCOPED_TRACE(message);
        // Replies and faults left from the previous pass are cleared so that each case meets only
        // its own override.
        server.clearOverrides();
        if (refused)
            server.setReply("Sdkdetail/fuli", {{"a", "0"}, {"b", message}});
        else
            server.setFault("Sdkdetail/fuli", testkit::ChannelFault::ServerError);
        auto welfare = openWelfare();
        EXPECT_TRUE(shows(message));
        // Neither a refusal nor a failure fills any rows or rebate text.
        EXPECT_EQ(welfare->dataSource.size(), 0u);
        EXPECT_EQ(welfare->fanliL.lock()->text(), "");
        pager->goBack();
        ui::driver::settle(5);
    }
}

TEST_F(WelfareTab, BackClosesTheCentreAndBringsTheButtonBackUnlessSwitchedOff) {
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "shown");
        // The switch is set before the tab opens, so the back action reads the value for this
        // pass.
        sv->isHideSuspend = switchedOff;
        // Hiding the helper button first means that its state afterwards comes from the back
        // action alone.
        CXRHelperBtn::hide();
        openWelfare();
        ASSERT_TRUE(ui::driver::tap(pager->backBtn()));
        ui::driver::settle(1);
        // Back dismisses the whole centre from the game controller, not just the pager.
        EXPECT_FALSE(game->presentedViewController());
        EXPECT_EQ(CXRHelperBtn::shared()->isHidden(), switchedOff);
    }
}

// A VIP cell made without its nib (a table given the class, not the nib) has no columns; it takes a
// row and either style without harm.
TEST_F(WelfareTab, AVipCellWithoutItsColumnsTakesARowAndAStyle) {
    // The cell is built directly from its class rather than from the nib, so none of its tagged
    // column labels exist.
    auto bare =
        std::make_shared<QVWelfareVipCell>(ui::TableViewCellStyle::Default, QVWelfareVipCell::kIdentifier);
    bare->setDic(ns::Value(ns::Dictionary{{"item1", "VIP1"}, {"item2", "100"}}));
    bare->setIsFirst(true);
    // Both styles are applied in turn to a cell that has no labels to restyle.
    bare->setIsFirst(false);
    EXPECT_EQ(bare->dic()["item1"].stringValue(), "VIP1");
    // The dictionary was still stored even though no tag-10 column exists to show it.
    EXPECT_FALSE(bare->viewWithTag(10));
}
