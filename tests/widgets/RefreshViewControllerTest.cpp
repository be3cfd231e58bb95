/*
 * Drives a QVRefreshViewController subclass through pulls, footer loads and direct calls on the
 * manual clock, and checks the header and footer widgets, the row count and the paging counters.
 * ItemsScreen plays a paged list: a header refresh empties its data source and loads page 1, a
 * footer refresh loads the next page, and each load sets page and totalPage before reporting its
 * end through tableViewDidFinishTriggerHeader. The ListScreen fixture shows the screen as the
 * window's root and settles once so both widgets are installed. Parameterised suites run one set
 * of checks for the header and footer switches, and for work still pending when the screen is
 * released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"
#include "widgets/refresh/QVRefreshNormalHeader.h"
#include "widgets/refresh/QVRefreshViewController.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

// A list screen over 45 items served 20 a page, as the channel's list screens page their server.
class ItemsScreen : public QVRefreshViewController {
public:
    // Three pages in all: 20, 20 and 5 items.
    static constexpr int Items = 45, PageSize = 20;
    // Incremented by the two triggers so tests can tell which load ran and how many times.
    int firstPageLoads = 0, nextPageLoads = 0;

    void viewDidLoad() override {
        QVRefreshViewController::viewDidLoad();
        tableView()->setFrame(view()->bounds());
        tableView()->registerClass<ui::TableViewCell>("UITableViewCell");
        // Both switches on is what gives the fixture's header() and footer() a widget to find.
        setShowRefreshHeader(true);
        setShowRefreshFooter(true);
    }
    // A reload from the top starts over: the list is emptied before page 1 is appended, so a
    // second reload yields 20 rows, not 40.
    void tableViewDidTriggerHeaderRefresh() override {
        ++firstPageLoads;
        dataSource().clear();
        loadPage(1, true);
    }
    // page holds the last page loaded, so after page 1 this appends items 20 to 39.
    void tableViewDidTriggerFooterRefresh() override {
        ++nextPageLoads;
        loadPage(page + 1, false);
    }
    long tableView_numberOfRowsInSection(ui::TableView&, long) override {
        return static_cast<long>(dataSource().size());
    }
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override {
        // Takes the cell from the base class and only sets its text from the item at that row.
        auto cell = QVRefreshViewController::tableView_cellForRowAtIndexPath(table, path);
        cell->textLabel()->setText(dataSource()[path.row].string());
        return cell;
    }

private:
    // Appends the items of a 1-based page: page 3 runs i from 40 to min(45, 60), so five items.
    // totalPage rounds up: (45 + 19) / 20 = 3. page and totalPage are set before the end is
    // reported, because the tests expect the footer's state to follow them.
    void loadPage(int number, bool first) {
        for (int i = (number - 1) * PageSize; i < std::min(Items, number * PageSize); ++i)
            dataSource().push_back(ns::Value("item " + std::to_string(i)));
        page = number;
        totalPage = (Items + PageSize - 1) / PageSize;
        tableViewDidFinishTriggerHeader(first, true);
    }
};

// Shows ItemsScreen as the window's root with English as the language; the settle lets its view
// load before any test reads the widgets.
class ListScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        ns::setGlobalDomainValue("AppleLanguages", ns::Array{ns::Value("en-US")});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ui::driver::settle(0);
    }
    void TearDown() override { testkit::endManualClock(); }
    // dynamic_pointer_cast yields null when the widget is missing or of another type, which is
    // what the tests check after a switch is turned off.
    std::shared_ptr<QVRefreshNormalHeader> header() {
        return std::dynamic_pointer_cast<QVRefreshNormalHeader>(QV_header(screen->tableView()));
    }
    std::shared_ptr<QVRefreshAutoNormalFooter> footer() {
        return std::dynamic_pointer_cast<QVRefreshAutoNormalFooter>(QV_footer(screen->tableView()));
    }
    // Asks the table, not the data source, so this counts what the table holds in section 0.
    long rows() { return screen->tableView()->numberOfRowsInSection(0); }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<ItemsScreen> screen = std::make_shared<ItemsScreen>();
};

}  // namespace

TEST_F(ListScreen, InstallsItsWidgetsAndTitle) {
    ASSERT_TRUE(header());
    ASSERT_TRUE(footer());
    // The label carrying the header's text stays hidden.
    EXPECT_TRUE(header()->stateLabel()->isHidden()) << "only the arrow and spinner show";
    EXPECT_EQ(ui::driver::findViewWithAccessibilityIdentifier("refresh_header"), header());
    EXPECT_EQ(ui::driver::findViewWithAccessibilityIdentifier("refresh_footer"), footer());
    // The screen puts its own title view in the navigation item.
    EXPECT_EQ(screen->navigationItem().titleView, screen->navTitleL);
    EXPECT_EQ(screen->page, 0);
    EXPECT_EQ(screen->tableView()->tableFooterView(), screen->defaultFooterView());
}

TEST_F(ListScreen, PagesThroughTheListUntilNoMoreData) {
    // A 200-point pull down starts the header; its load runs only once 0.3 seconds of the clock
    // have passed, and one more settle lets the header end.
    screen->tableView()->drag(ui::Point{0, 200});
    EXPECT_TRUE(screen->isHeaderRefreshing());
    ui::driver::settle(0.3);
    EXPECT_EQ(screen->firstPageLoads, 1);
    ui::driver::settle(0);
    EXPECT_FALSE(screen->isHeaderRefreshing());
    EXPECT_EQ(rows(), 20);
    EXPECT_EQ(footer()->state(), QVRefreshStateIdle) << "page 1 of 3";
    // A finished header refresh stores its time under the last-updated key.
    EXPECT_FALSE(
        ns::UserDefaults::standardUserDefaults().objectForKey(QVRefreshHeaderLastUpdatedTimeKey).isNil());

    // Each long drag up reaches the footer: the first brings rows to 40, the second to 45, the
    // last page.
    for (long expected : {40L, 45L}) {
        screen->tableView()->drag(ui::Point{0, -2000});
        EXPECT_TRUE(screen->isFooterRefreshing());
        ui::driver::settle(0.5);
        ui::driver::settle(0);
        EXPECT_EQ(rows(), expected);
    }
    EXPECT_EQ(screen->nextPageLoads, 2);
    EXPECT_EQ(footer()->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(footer()->stateLabel()->text(), "已全部加载完毕");
    // At the end of the list a further drag must not call the footer trigger again.
    ui::driver::drag(*screen->tableView(), ui::Point{0, -2000});
    ui::driver::settle(1);
    EXPECT_EQ(screen->nextPageLoads, 2) << "nothing more loads";

    screen->tableViewDidTriggerHeaderRefresh();  // a reload from the top starts paging again
    ui::driver::settle(0);
    EXPECT_EQ(rows(), 20);
    EXPECT_EQ(footer()->state(), QVRefreshStateIdle);
}

// page and totalPage both zero with a failed first load: the footer still ends in its no-more-data
// state with the same text.
TEST_F(ListScreen, AnEmptyFirstPageEndsInNoMoreData) {
    screen->page = 0;
    screen->totalPage = 0;
    screen->tableViewDidFinishTriggerHeader(true, false);
    ui::driver::settle(0);
    EXPECT_EQ(footer()->state(), QVRefreshStateNoMoreData);
    EXPECT_EQ(footer()->stateLabel()->text(), "已全部加载完毕");
}

TEST_F(ListScreen, WithTheFooterOffOnlyTheHeaderEnds) {
    screen->setShowRefreshFooter(false);
    EXPECT_FALSE(footer());
    screen->tableViewDidFinishTriggerHeader(false, true);  // a footer load's end, with no footer to end
    ui::driver::settle(0);
    EXPECT_EQ(header()->state(), QVRefreshStateIdle);
    // Begins the header by hand and lets 0.3 seconds pass before ending it, as a real pull would.
    header()->beginRefreshing();
    ui::driver::settle(0.3);
    screen->tableViewDidFinishTriggerHeader(true, true);
    ui::driver::settle(0);
    EXPECT_EQ(header()->state(), QVRefreshStateIdle);
    EXPECT_FALSE(screen->isFooterRefreshing());
}

namespace {

// The two switches alike: each installs one widget and removes it, and while it is off the screen
// reports no refresh, even from a widget put on its table by hand.
struct SwitchCase {
    // Names the case in test output; the member pointers pick the switch and the matching
    // refreshing query, and the two functions read or replace the widget on a table.
    const char* name;
    void (QVRefreshViewController::*set)(bool);
    bool (QVRefreshViewController::*refreshing)() const;
    std::shared_ptr<QVRefreshComponent> (*installed)(const std::shared_ptr<ui::TableView>&);
    std::shared_ptr<QVRefreshComponent> (*installByHand)(const std::shared_ptr<ui::TableView>&);
};

// Googletest calls this to print the parameter, so failures show the case name.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class ListScreenSwitch : public ListScreen, public ::testing::WithParamInterface<SwitchCase> {};

}  // namespace

TEST_P(ListScreenSwitch, InstallsOneWidgetAndRemovesIt) {
    const SwitchCase& c = GetParam();
    auto table = screen->tableView();
    // The fixture turned both switches on, so the widget is there before the test touches the
    // switch.
    auto first = c.installed(table);
    ASSERT_TRUE(first);
    ((*screen).*c.set)(true);
    EXPECT_EQ(c.installed(table), first) << "switching on twice installs one widget";
    ((*screen).*c.set)(false);
    EXPECT_FALSE(c.installed(table));
    EXPECT_FALSE(first->superview());
    // With the switch off the screen reports no refresh.
    EXPECT_FALSE(((*screen).*c.refreshing)());

    // Puts a fresh widget on the table behind the screen's back and starts it.
    auto byHand = c.installByHand(table);
    byHand->beginRefreshing();
    ASSERT_TRUE(byHand->isRefreshing());
    EXPECT_FALSE(((*screen).*c.refreshing)()) << "the screen's switch is off";
}

// The last argument names each instance after its case, giving Header and Footer suffixes.
INSTANTIATE_TEST_SUITE_P(
    Widgets, ListScreenSwitch,
    ::testing::Values(
        SwitchCase{"Header", &QVRefreshViewController::setShowRefreshHeader,
                   &QVRefreshViewController::isHeaderRefreshing,
                   [](const std::shared_ptr<ui::TableView>& table) -> std::shared_ptr<QVRefreshComponent> {
                       return QV_header(table);
                   },
                   [](const std::shared_ptr<ui::TableView>& table) -> std::shared_ptr<QVRefreshComponent> {
                       // An empty refreshing block: only the widget's own state matters here.
                       auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([] {});
                       setQV_header(table, header);
                       return header;
                   }},
        SwitchCase{"Footer", &QVRefreshViewController::setShowRefreshFooter,
                   &QVRefreshViewController::isFooterRefreshing,
                   [](const std::shared_ptr<ui::TableView>& table) -> std::shared_ptr<QVRefreshComponent> {
                       return QV_footer(table);
                   },
                   [](const std::shared_ptr<ui::TableView>& table) -> std::shared_ptr<QVRefreshComponent> {
                       auto footer =
                           QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([] {});
                       setQV_footer(table, footer);
                       return footer;
                   }}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The first pass has the header off and expects autoTriggerHeaderRefresh to load nothing and leave
// the table empty; the second, with it on, loads page 1 once.
TEST_F(ListScreen, AnAutomaticRefreshLoadsOnlyWithTheHeaderOn) {
    for (bool on : {false, true}) {
        screen->setShowRefreshHeader(on);
        screen->autoTriggerHeaderRefresh();
        ui::driver::settle(0);
        EXPECT_EQ(screen->firstPageLoads, on ? 1 : 0) << "header on: " << on;
        EXPECT_EQ(rows(), on ? 20 : 0) << "header on: " << on;
    }
}

TEST_F(ListScreen, WithTheFooterOffAFirstPageLeavesAFooterPutThereByHand) {
    screen->setShowRefreshFooter(false);
    auto byHand = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([] {});
    setQV_footer(screen->tableView(), byHand);
    byHand->endRefreshingWithNoMoreData();
    screen->page = 1;
    screen->totalPage = 3;  // more pages would reset the screen's own footer
    // A first-page end with success false, over a footer the screen did not install.
    screen->tableViewDidFinishTriggerHeader(true, false);
    ui::driver::settle(0);
    EXPECT_EQ(byHand->state(), QVRefreshStateNoMoreData);
}

namespace {

// Whatever is still pending when a screen goes (a pull, a load at the footer, the end of a load)
// finds no screen and does nothing: the table and its widgets may outlive the screen.
struct PendingCase {
    // whileAlive runs while the screen exists; onceGone runs after it is released, on the widgets
    // the test kept.
    const char* name;
    void (*whileAlive)(QVRefreshViewController&);
    void (*onceGone)(QVRefreshComponent& header, QVRefreshComponent& footer);
};

void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.name;
}

class ListScreenGone : public ListScreen, public ::testing::WithParamInterface<PendingCase> {};

}  // namespace

TEST_P(ListScreenGone, RunsNothingPending) {
    auto table = screen->tableView();
    auto keptHeader = header();
    auto keptFooter = footer();
    GetParam().whileAlive(*screen);
    // Detaching it from the window leaves the fixture's pointer as the only strong reference the
    // test expects.
    window->setRootViewController(nullptr);
    std::weak_ptr<ItemsScreen> gone = screen;
    screen.reset();
    ASSERT_TRUE(gone.expired()) << "the widgets and the queued end hold their screen weakly";
    window->addSubview(table);  // on screen again, so that a widget begun there fires its closure
    GetParam().onceGone(*keptHeader, *keptFooter);
    ui::driver::settle(1);  // the closures and the queued end find no screen (ASan would tell)
    // The widgets stay on the table after their screen is gone.
    EXPECT_EQ(QV_header(table), keptHeader);
    EXPECT_EQ(QV_footer(table), keptFooter);
}

// One case pulls the header, one starts the footer, one queues the end of a load before the screen
// goes.
INSTANTIATE_TEST_SUITE_P(Pending, ListScreenGone,
                         ::testing::Values(PendingCase{"APull", [](QVRefreshViewController&) {},
                                                       [](QVRefreshComponent& header, QVRefreshComponent&) {
                                                           header.beginRefreshing();
                                                       }},
                                           PendingCase{"ALoadAtTheFooter", [](QVRefreshViewController&) {},
                                                       [](QVRefreshComponent&, QVRefreshComponent& footer) {
                                                           footer.beginRefreshing();
                                                       }},
                                           PendingCase{"TheEndOfALoad",
                                                       [](QVRefreshViewController& screen) {
                                                           screen.tableViewDidFinishTriggerHeader(true, true);
                                                       },
                                                       [](QVRefreshComponent&, QVRefreshComponent&) {}}),
                         [](const ::testing::TestParamInfo<PendingCase>& info) {
                             return std::string(info.param.name);
                         });
