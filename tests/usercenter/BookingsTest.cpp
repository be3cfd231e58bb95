// Both booking lists against the channel stand-in: pages, the rows' labels and tag, and a row opening
// the box's web page through the system opener.
#include "platform/ui/Driver.h"
#include "tests/usercenter/ListScreenFixture.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/messages/QVSuOrderCell.h"
#include "usercenter/messages/QVSuOrderVC.h"

namespace {

class Bookings : public ListScreenFixture {};

}  // namespace

TEST_F(Bookings, BothListsPageAndEveryRowOpensTheBox) {
    auto all = open(std::dynamic_pointer_cast<QVSuOrderVC>(QVSuStoryboard::makeScreen("QVSuOrderVC")));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->navTitleL->text(), "游戏预约");
    EXPECT_EQ(all->navBtn()->currentTitle(), "我的预约");
    // The full list is asked for with exactly these four keys.
    EXPECT_EQ(lastKeys("Sdkhome/bookinglist"),
              (std::vector<std::string>{"cpsId", "pagecode", "type", "username"}));
    EXPECT_EQ(rows(*all), 2);
    // The next page adds one row to the first page's two and moves page to 2.
    nextPage(*all);
    EXPECT_EQ(sent("Sdkhome/bookinglist", "pagecode"), "2");
    EXPECT_EQ(rows(*all), 3);
    EXPECT_EQ(all->page, 2);

    // The navigation button pushes the user's own list, which asks for page 1 of its own path.
    afterReply([&] { ui::driver::tap(all->navBtn()); });
    ui::driver::settle(0.5);
    auto mine = std::dynamic_pointer_cast<QVSuMyOrderVC>(nav->topViewController());
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->navTitleL->text(), "我的预约");
    EXPECT_EQ(sent("Sdkhome/mybookinglist", "pagecode"), "1");
    EXPECT_EQ(rows(*mine), 2);

    // Both screens are handled through their common list base, so the same row tap is checked on
    // each. Every tap must record exactly one opened URL, the box's page.
    for (auto screen :
         {std::static_pointer_cast<QVSuOrderListVC>(all), std::static_pointer_cast<QVSuOrderListVC>(mine)}) {
        const auto before = ui::driver::openURLRecords().size();
        screen->tableView()->tapRow(ui::IndexPath::forRow(1, 0));
        ASSERT_EQ(ui::driver::openURLRecords().size(), before + 1);
        EXPECT_EQ(ui::driver::openURLRecords().back().url, "https://box.tolvek.example/welcome");
    }
    EXPECT_TRUE(server.refusals().empty());
}

TEST_F(Bookings, ARefusalWithRowsIsShownAndTransportFailureKeepsTheList) {
    nlohmann::json row = {{"id", 7},          {"pic1", ""},         {"welfare", "送VIP"},
                          {"booking", "1"},   {"box_discount", ""}, {"downloadnum", 12},
                          {"gamesize", "1G"}, {"gamename", "星海"}, {"fuli", {"首充", "礼包"}}};
    // Status "0" still carrying rows: the rows are shown regardless.
    server.setReply("Sdkhome/bookinglist",
                    {{"a", "0"}, {"lists", {row}}, {"now_page", "1"}, {"total_page", "1"}});
    auto screen = open(std::make_shared<QVSuOrderVC>());
    ASSERT_EQ(rows(*screen), 1);
    auto cell = cellAt<QVSuOrderCell>(*screen, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameL->text(), "星海");
    // showL joins welfare, size and player count with spaces.
    EXPECT_EQ(cell->showL->text(), "送VIP 1G 12人在玩");
    // Tags 10 and 11 show the first two fuli entries with one space on each side. Tag 12 has no
    // entry, so it is empty and hidden.
    const std::pair<int, std::string> labels[] = {{10, " 首充 "}, {11, " 礼包 "}, {12, ""}};
    for (const auto& [tag, text] : labels) {
        auto label = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(tag));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->isHidden(), text.empty());
    }
    // An empty box_discount hides the tag label.
    EXPECT_TRUE(cell->tagL->isHidden());

    // A re-used cell that showed a tag hides it for a row without a discount.
    auto model = std::make_shared<QVSuOrderModel>();
    model->box_discount = "0.5折";
    cell->setModel(model);
    EXPECT_EQ(cell->tagL->text(), "  0.5折  ");
    EXPECT_FALSE(cell->tagL->isHidden());
    const ui::Float blank = cell->tagL->font().advance(u' ');
    // The minimum width adds the advances of the discount's glyphs in the label's own font to the
    // four padding blanks.
    const ui::Float word = cell->tagL->font().advance(u'0') * 2 + cell->tagL->font().advance(u'.') +
                           cell->tagL->font().advance(u'折');
    EXPECT_GE(cell->tagL->frame().width(), word + 4 * blank) << "two blanks on each side";
    // A model without a discount must both hide the tag and clear its text, as a reused cell
    // needs.
    cell->setModel(std::make_shared<QVSuOrderModel>());
    EXPECT_TRUE(cell->tagL->isHidden());
    EXPECT_EQ(cell->tagL->text(), "");

    // The next page's request fails; the row already shown must stay.
    server.setFault("Sdkhome/bookinglist", testkit::ChannelFault::ServerError);
    nextPage(*screen);
    EXPECT_EQ(rows(*screen), 1);
    EXPECT_EQ(screen->page, 2) << "a failed next page keeps the step";
}
