/*
 * Tests QVDropdownMenu, a button whose floatView holds the button and an options list. Opening
 * moves the floatView onto a cover view spread over the key window, at the menu's screen position.
 * The list's rows and heights are read from the data source, and the delegate is told will-show
 * and did-show around the animation. Picking a row, tapping the cover or tapping the button again
 * closes the menu. Closing moves the floatView back into the menu and removes the cover.
 * SortOptions serves as both data source and delegate and records each delegate call as a string,
 * so that tests can compare the order of the calls. The host sits 100 points down the window,
 * which is why the menu at y 30 opens at y 130.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "widgets/dropdown/QVDropdownMenu.h"

namespace {

class SortOptions : public QVDropdownMenuDataSource, public QVDropdownMenuDelegate {
public:
    // Tests edit this list to change the rows.
    std::vector<std::string> titles{"按时间", "按热度"};
    std::vector<std::string> events;

    unsigned long numberOfOptionsInDropdownMenu(QVDropdownMenu&) override { return titles.size(); }
    // Every row is 44 high, so two rows give a list of 88.
    double dropdownMenu_heightForOptionAtIndex(QVDropdownMenu&, unsigned long) override { return 44; }
    std::string dropdownMenu_titleForOptionAtIndex(QVDropdownMenu&, unsigned long index) override {
        return titles[index];
    }
    void dropdownMenuWillShow(QVDropdownMenu&) override { events.push_back("will show"); }
    void dropdownMenuDidShow(QVDropdownMenu&) override { events.push_back("did show"); }
    void dropdownMenuWillHidden(QVDropdownMenu&) override { events.push_back("will hide"); }
    void dropdownMenuDidHidden(QVDropdownMenu&) override { events.push_back("did hide"); }
    void dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long index,
                                                         const std::string& title) override {
        events.push_back("picked " + std::to_string(index) + " " + title);
    }
};

// An interface file holding a sort menu: its loader makes the menu at the file's frame and wakes it.
KX_REGISTER_NIB("QVDropdownMenuTestPanel", [](const std::shared_ptr<ui::Responder>&) {
    // The 240×44 frame differs from the fixture menu's, so the loaded menu's layout can be checked
    // at its own size.
    auto menu = std::make_shared<QVDropdownMenu>(ui::Rect{20, 30, 240, 44});
    menu->awakeFromNib();
    return std::vector<std::shared_ptr<ui::View>>{menu};
});

class Dropdown : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        window->makeKeyAndVisible();
        window->addSubview(host);
        host->addSubview(menu);
        menu->dataSource = options;
        menu->delegate = options;
        // Runs pending work before each test begins.
        ui::driver::settle(0);
    }
    void TearDown() override { testkit::endManualClock(); }
    void open() {
        ASSERT_TRUE(ui::driver::tap(menu->mainBtn()));
        // Gives the open animation time to finish.
        ui::driver::settle(0.25);
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    // The host is 100 points down the window, so the menu's (20, 30) in the host is (20, 130) on
    // the window.
    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 100, 320, 300});
    std::shared_ptr<QVDropdownMenu> menu = QVDropdownMenu::initWithFrame(ui::Rect{20, 30, 200, 40});
    std::shared_ptr<SortOptions> options = std::make_shared<SortOptions>();
};

}  // namespace

TEST_F(Dropdown, StartsClosedWithItsDefaultsStoredOnly) {
    EXPECT_EQ(menu->title(), "Please Select");
    // The default title is stored but is not put on the button.
    EXPECT_EQ(menu->mainBtn()->titleForState(ui::ControlStateNormal).value_or(""), "") << "never set";
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(menu->floatView()->superview(), menu);
    // The arrow is 15 points square, 7.5 in from the right, and centred vertically: (40 − 15) / 2
    // = 12.5.
    EXPECT_EQ(menu->arrowMark()->frame(), (ui::Rect{200 - 7.5 - 15, 12.5, 15, 15}));
    // While closed, the list has zero height just below the 40-point button.
    EXPECT_EQ(menu->optionsList()->frame(), (ui::Rect{0, 40, 200, 0}));
    EXPECT_FALSE(menu->currentCoverView());
}

TEST_F(Dropdown, OpensOverTheKeyWindowAtTheMenusScreenPosition) {
    open();
    EXPECT_TRUE(menu->isOpened());
    EXPECT_TRUE(menu->mainBtn()->isSelected());
    auto cover = menu->currentCoverView();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->superview(), window);
    // The cover spans the whole 320×480 window.
    EXPECT_EQ(cover->frame(), (ui::Rect{0, 0, 320, 480}));
    EXPECT_EQ(menu->floatView()->superview(), cover);
    // The floatView is 40 for the button plus 88 for the two rows.
    EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{20, 130, 200, 40 + 88}));
    EXPECT_EQ(menu->optionsList()->frame(), (ui::Rect{0, 40, 200, 88}));
    EXPECT_EQ(menu->listHeight(), 88);
    EXPECT_EQ(menu->cellHeights(), (std::vector<double>{44, 44}));
    EXPECT_NEAR(std::abs(menu->arrowMark()->transform().b), 0, 1e-9);
    // a = −1 with b ≈ 0 is a half turn.
    EXPECT_NEAR(menu->arrowMark()->transform().a, -1, 1e-9) << "turned by pi";
    EXPECT_EQ(options->events, (std::vector<std::string>{"will show", "did show"}));
}

TEST_F(Dropdown, PickingAnOptionTitlesTheButtonAndCloses) {
    open();
    // The second option's middle, in window coordinates: list top 130 + 40, row 1 at 44..88.
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{120, 130 + 40 + 66}));
    // The title is set as soon as the option is picked, before the close animation runs.
    EXPECT_EQ(menu->title(), "按热度");
    EXPECT_EQ(menu->mainBtn()->titleForState(ui::ControlStateNormal).value_or(""), "按热度");
    ui::driver::settle(0.25);
    EXPECT_EQ(options->events,
              (std::vector<std::string>{"will show", "did show", "picked 1 按热度", "will hide", "did hide"}))
        << "the cover took no part in the tap";
    EXPECT_FALSE(menu->isOpened());
    EXPECT_FALSE(menu->mainBtn()->isSelected());
    EXPECT_EQ(menu->floatView()->superview(), menu);
    // Closed, the floatView is back at the menu's own origin and size.
    EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{0, 0, 200, 40}));
    EXPECT_EQ(menu->optionsList()->frame().height(), 0);
    EXPECT_FALSE(menu->currentCoverView());
    EXPECT_EQ(menu->window(), window);
}

TEST_F(Dropdown, ATapOutsideTheListClosesWithoutAPick) {
    open();
    // (300, 450) is outside the floatView, which spans x 20–220 and y 130–258, so the tap lands on
    // the cover.
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{300, 450}));
    ui::driver::settle(0.25);
    EXPECT_EQ(options->events, (std::vector<std::string>{"will show", "did show", "will hide", "did hide"}));
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(menu->title(), "Please Select");
}

TEST_F(Dropdown, TheButtonTogglesTheList) {
    open();
    // The button sits on the cover now, at the menu's screen position.
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{40, 150}));
    ui::driver::settle(0.25);
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(options->events.back(), "did hide");
}

TEST_F(Dropdown, WithoutOptionsTheListIsJustTheButton) {
    options->titles.clear();
    open();
    EXPECT_EQ(menu->listHeight(), 0);
    // With no rows, the floatView is only the 40-point button.
    EXPECT_EQ(menu->floatView()->frame().height(), 40);
}

TEST_F(Dropdown, ResizingWhileOpenLeavesTheListInPlace) {
    open();
    const ui::Rect before = menu->floatView()->frame();
    menu->setFrame(ui::Rect{20, 30, 260, 50});
    menu->layoutIfNeeded();
    // While open, a new menu frame does not move the list.
    EXPECT_EQ(menu->floatView()->frame(), before);
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{300, 450}));
    ui::driver::settle(0.25);
    menu->layoutIfNeeded();
    EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{0, 0, 260, 50})) << "closed, it follows the menu again";
}

TEST_F(Dropdown, WithoutADataSourceTheListHasNoRows) {
    menu->dataSource.reset();
    open();
    EXPECT_TRUE(menu->isOpened());
    EXPECT_EQ(menu->listHeight(), 0);
    // Without a data source, the list reports no rows and zero heights.
    EXPECT_EQ(menu->tableView_numberOfRowsInSection(*menu->optionsList(), 0), 0);
    EXPECT_EQ(menu->tableView_heightForRowAtIndexPath(*menu->optionsList(), ui::IndexPath::forRow(0, 0)), 0);
}

TEST_F(Dropdown, AMenuOutsideAnyViewOpensWhereItsFrameSays) {
    auto loose = QVDropdownMenu::initWithFrame(ui::Rect{20, 30, 200, 40});
    loose->dataSource = options;
    loose->showDropDown();
    // With no superview, the floatView opens where the menu's own frame puts it.
    EXPECT_EQ(loose->floatView()->frame().origin, (ui::Point{20, 30}));
    loose->hideDropDown();
    ui::driver::settle(0.25);
}

TEST_F(Dropdown, AnOptionAddedWhileOpenHasNoHeightUntilItOpensAgain) {
    open();
    options->titles.push_back("按评论");
    auto cell = menu->tableView_cellForRowAtIndexPath(*menu->optionsList(), ui::IndexPath::forRow(2, 0));
    ASSERT_TRUE(cell);
    auto title = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(999));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "按评论");
    // The cell gets its title, but the label's height comes from the heights read when the menu
    // opened, which have no third entry.
    EXPECT_EQ(title->frame().height(), 0);
}

TEST_F(Dropdown, AMenuReleasedWhileItOpensOrClosesIsLeftAlone) {
    for (const bool closing : {false, true}) {
        auto loose = QVDropdownMenu::initWithFrame(ui::Rect{20, 30, 200, 40});
        host->addSubview(loose);
        loose->dataSource = options;
        loose->showDropDown();
        if (closing) {
            ui::driver::settle(0.25);
            loose->hideDropDown();
        }
        loose->removeFromSuperview();
        std::weak_ptr<QVDropdownMenu> gone = loose;
        loose.reset();
        // An expired weak pointer shows that nothing else kept the menu alive.
        ASSERT_TRUE(gone.expired()) << closing;
        ui::driver::settle(0.25);  // the animation ends without its menu
    }
}

TEST_F(Dropdown, SettersShowTheirValuesAndPlaceTheArrow) {
    menu->setTitle("排序");
    menu->setTitleAlignment(1);
    menu->rotateIconRight = 10;
    menu->setRotateIconSize(ui::Size{20, 10});
    EXPECT_EQ(menu->mainBtn()->titleForState(ui::ControlStateNormal).value_or(""), "排序");
    // Alignment 1 centres the title.
    EXPECT_EQ(menu->mainBtn()->contentHorizontalAlignment, ui::ControlContentHorizontalAlignment::Center);
    // The arrow takes the set size and right inset: x = 200 − 10 − 20 = 170, y = (40 − 10) / 2 =
    // 15.
    EXPECT_EQ(menu->arrowMark()->frame(), (ui::Rect{200 - 10 - 20, 15, 20, 10}));
    menu->setTitleAlignment(7);
    EXPECT_EQ(menu->titleAlignment(), 7);
    // Value 7 is stored, but the button keeps the alignment it had.
    EXPECT_EQ(menu->mainBtn()->contentHorizontalAlignment, ui::ControlContentHorizontalAlignment::Center);
}

TEST_F(Dropdown, AMenuFromAnInterfaceFileWorksAsOneMadeInCode) {
    menu->removeFromSuperview();
    auto nib = ui::Nib::nibWithNibName("QVDropdownMenuTestPanel");
    ASSERT_TRUE(nib);
    auto views = nib->instantiateWithOwner(nullptr);
    ASSERT_EQ(views.size(), 1u);
    menu = std::dynamic_pointer_cast<QVDropdownMenu>(views[0]);
    ASSERT_TRUE(menu);
    host->addSubview(menu);
    menu->dataSource = options;
    menu->delegate = options;
    EXPECT_EQ(menu->title(), "Please Select");
    EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{0, 0, 240, 44}));
    // The arrow is centred in the 44-point height: (44 − 15) / 2 = 14.5.
    EXPECT_EQ(menu->arrowMark()->frame(), (ui::Rect{240 - 7.5 - 15, 14.5, 15, 15}));
    open();
    EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{20, 130, 240, 44 + 88}));
    // 130 + 44 + 22 is the middle of row 0 below the 44-point button.
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{120, 130 + 44 + 22}));
    ui::driver::settle(0.25);
    EXPECT_EQ(menu->title(), "按时间");
    EXPECT_EQ(options->events, (std::vector<std::string>{"will show", "did show", "picked 0 按时间",
                                                         "will hide", "did hide"}));
}

// An interface file's loader may size the menu before it wakes; the parts are built only then.
TEST_F(Dropdown, AMenuResizedBeforeItWakesIsLaidOutAtItsNewSize) {
    auto asleep = std::make_shared<QVDropdownMenu>(ui::Rect{20, 30, 240, 44});
    asleep->setFrame(ui::Rect{20, 30, 260, 50});
    asleep->awakeFromNib();
    // The parts are built at awake time, so they take the size set before it.
    EXPECT_EQ(asleep->floatView()->frame(), (ui::Rect{0, 0, 260, 50}));
    EXPECT_EQ(asleep->mainBtn()->frame(), (ui::Rect{0, 0, 260, 50}));
}

TEST_F(Dropdown, OpeningTwiceKeepsOneCoverThatClosingTakesAway) {
    menu->showDropDown();
    menu->showDropDown();
    ui::driver::settle(0.25);
    auto cover = menu->currentCoverView();
    ASSERT_TRUE(cover);
    // A second show adds no second cover to the window.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<ui::View>>{host, cover}));
    menu->hideDropDown();
    ui::driver::settle(0.25);
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<ui::View>>{host}));
}

TEST_F(Dropdown, WithNoKeyWindowItOpensOnAnEmptyCoverOfItsOwn) {
    window->setHidden(true);
    ASSERT_FALSE(ui::Window::keyWindow());
    menu->showDropDown();
    ui::driver::settle(0.25);
    EXPECT_TRUE(menu->isOpened());
    auto cover = menu->currentCoverView();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->frame(), (ui::Rect{0, 0, 0, 0}));
    EXPECT_FALSE(cover->superview());
    EXPECT_EQ(menu->floatView()->superview(), cover);
    menu->hideDropDown();
    ui::driver::settle(0.25);
    EXPECT_FALSE(menu->isOpened());
    EXPECT_EQ(menu->floatView()->superview(), menu);
    EXPECT_FALSE(menu->currentCoverView());
}

// Closing has no cover to take away when the menu is not open, or when an earlier close took it.
TEST_F(Dropdown, ClosingAClosedMenuLeavesItClosed) {
    enum class Before { NeverOpened, ClosedAlready, ClosingAlready };
    for (const Before before : {Before::NeverOpened, Before::ClosedAlready, Before::ClosingAlready}) {
        SCOPED_TRACE(static_cast<int>(before));
        if (before != Before::NeverOpened) open();
        if (before == Before::ClosedAlready) {
            menu->hideDropDown();
            ui::driver::settle(0.25);
        }
        if (before == Before::ClosingAlready) menu->hideDropDown();
        options->events.clear();
        menu->hideDropDown();
        ui::driver::settle(0.25);
        // Each path still reports did-hide to the delegate, even when there was no cover left to
        // take away.
        EXPECT_EQ(options->events.back(), "did hide");
        EXPECT_FALSE(menu->isOpened());
        EXPECT_FALSE(menu->mainBtn()->isSelected());
        EXPECT_EQ(menu->floatView()->superview(), menu);
        EXPECT_EQ(menu->floatView()->frame(), (ui::Rect{0, 0, 200, 40}));
        EXPECT_FALSE(menu->currentCoverView());
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<ui::View>>{host}));
    }
}

// Option styles are applied when a row is made; a reopened list reuses its rows as they are.
TEST_F(Dropdown, AReopenedListReusesItsRowsWithTheLookTheyWereMadeWith) {
    open();
    auto first = menu->optionsList()->visibleCells();
    ASSERT_EQ(first.size(), 2u);
    menu->hideDropDown();
    ui::driver::settle(0.25);
    // A new option font is set while the list is closed.
    menu->optionFont = ui::Font::systemFontOfSize(20);
    open();
    auto again = menu->optionsList()->visibleCells();
    ASSERT_EQ(again.size(), 2u);
    for (const auto& cell : again) {
        EXPECT_TRUE(cell == first[0] || cell == first[1]) << "a new row was made";
        auto title = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(999));
        ASSERT_TRUE(title);
        // The reused rows keep the 13-point font they were made with.
        EXPECT_EQ(title->font().pointSize(), 13);
    }
}

TEST_F(Dropdown, PickingWithoutADelegateStillTitlesTheButtonAndCloses) {
    menu->delegate.reset();
    open();
    EXPECT_TRUE(ui::driver::tapAt(window, ui::Point{120, 130 + 40 + 22}));
    ui::driver::settle(0.25);
    EXPECT_EQ(menu->title(), "按时间");
    EXPECT_FALSE(menu->isOpened());
    // With no delegate, nothing is recorded, yet the pick still titles the button and closes the
    // menu.
    EXPECT_TRUE(options->events.empty());
}

// Only a touch on an option's content goes to the list; any other, even one whose view is gone, closes it.
TEST_F(Dropdown, OnlyATouchOnAnOptionIsKeptFromTheCover) {
    open();
    auto cells = menu->optionsList()->visibleCells();
    ASSERT_FALSE(cells.empty());
    auto cover = menu->currentCoverView();
    ui::TapGestureRecognizer tap;
    const struct {
        const char* name;
        std::shared_ptr<ui::View> view;
        bool coverGetsIt;
    } cases[] = {
        {"no view", nullptr, true},
        {"an option", cells[0]->contentView(), false},
        {"the cover", cover, true},
    };
    for (const auto& c : cases) {
        ui::Touch touch;
        touch.view = c.view;
        // True means the cover's tap recognizer takes the touch. Only the option's content view
        // makes it false, which leaves that touch to the list.
        EXPECT_EQ(menu->gestureRecognizer_shouldReceiveTouch(tap, touch), c.coverGetsIt) << c.name;
    }
}
