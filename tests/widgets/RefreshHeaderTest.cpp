/*
 * Exercises the pull-to-refresh header on a fixture table. Each test installs a normal header
 * whose refresh and end-completion blocks bump counters. It then drives the header by dragging the
 * table, setting offsets or calling beginRefreshing and endRefreshing, and advances the UI driver
 * with settle so queued work and animations can run. Only then does it check state, insets, labels
 * and counters. Looping tests end the refresh and reset the offset after every case so the next
 * starts idle at the top. Separate suites check the localized texts, which read the preferred
 * language once until a ScopedLanguageReset, and a run without the resource bundle in a process of
 * its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/storage/Bundle.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Calendar.h"
#include "platform/ui/LayoutConstraint.h"
#include "testkit/OwnProcess.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/CALayer_QVColor.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"
#include "widgets/refresh/QVRefreshNormalHeader.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

class RefreshHeader : public refreshtest::TableFixture {
protected:
    // Clears the stored last-updated time under the default key before the header is made, so its
    // time line starts at the no-record text. The closing settle lets the header's installation
    // work run before any test body.
    void SetUp() override {
        TableFixture::SetUp();
        ns::UserDefaults::standardUserDefaults().removeObjectForKey(QVRefreshHeaderLastUpdatedTimeKey);
        // Both blocks capture this, so the counters live as long as the fixture: refreshes counts
        // refresh callbacks and ends counts end completions.
        header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([this] { ++refreshes; });
        header->endRefreshingCompletionBlock = [this] { ++ends; };
        setQV_header(table, header);
        ui::driver::settle(0);
    }
    // Pulls the content down by the finger's distance and lets go (the content follows at half pace
    // above its top).
    void pullDown(double finger) { table->drag(ui::Point{0, finger}); }

    // Held by the test as well as by the table, so a test can drop the table and still inspect or
    // release the header itself.
    std::shared_ptr<QVRefreshNormalHeader> header;
    int refreshes = 0;
    int ends = 0;
};

// Builds a Gregorian date from local components; the dereference assumes the components always
// form a valid date, as every caller passes a real day and time.
ns::Date localDate(int year, int month, int day, int hour, int minute) {
    ns::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    return *ns::Calendar::gregorian().dateFromComponents(c);
}

}  // namespace

TEST_F(RefreshHeader, SitsAboveTheContentAtItsHeight) {
    EXPECT_EQ(header->frame(), (ui::Rect{0, -54, 320, 54}));
    EXPECT_TRUE(table->alwaysBounceVertical);
    EXPECT_EQ(header->state(), QVRefreshStateIdle);
    EXPECT_EQ(table->subviews().front(), header) << "below every other subview";
    EXPECT_EQ(header->stateLabel()->text(), "Pull down to refresh");
    EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "Last updated: No record");
}

TEST_F(RefreshHeader, PullPastTheThresholdRefreshesUntilEnded) {
    pullDown(200);  // the content comes 100 down: past the header's 54
    EXPECT_EQ(header->state(), QVRefreshStateRefreshing) << "released while pulling";
    EXPECT_EQ(header->stateLabel()->text(), "Loading ...");
    EXPECT_TRUE(header->arrowView()->isHidden());
    EXPECT_TRUE(header->loadingView()->isAnimating());
    // Entering the refreshing state queues the inset change; a zero-length settle applies it,
    // leaving the content resting at -54 with the header in view.
    ui::driver::settle(0);
    EXPECT_EQ(table->contentInset().top, 54) << "the header stays in view";
    EXPECT_EQ(table->contentOffset().y, -54);
    EXPECT_EQ(refreshes, 0) << "the callback waits for the inset animation";
    // The refresh block fires only once the 0.25 s inset animation has completed.
    ui::driver::settle(0.25);
    EXPECT_EQ(refreshes, 1);

    // Taken just before ending; the header is expected to store this same instant as its last
    // updated time.
    const ns::Date endTime = ns::Date::now();
    header->endRefreshing();
    EXPECT_EQ(header->state(), QVRefreshStateRefreshing) << "the end is queued";
    ui::driver::settle(0);
    EXPECT_EQ(header->state(), QVRefreshStateIdle);
    EXPECT_EQ(table->contentInset().top, 0) << "the inset is given back";
    EXPECT_EQ(header->lastUpdatedTime(), endTime);
    // The end completion waits for the 0.4 s spinner fade that follows the inset's return to 0;
    // after it the pulling percent is back at 0 and no second refresh has fired.
    EXPECT_EQ(ends, 0);
    ui::driver::settle(0.4);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(header->pullingPercent(), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(header->lastUpdatedTimeLabel()->text().starts_with("Last updated: Today "));
}

TEST_F(RefreshHeader, OnlyAPullPastTheWholeHeaderRefreshes) {
    // The finger's distance (the content follows at half pace) and where the finger takes the
    // content back to before letting go.
    const struct Case {
        double finger;
        std::optional<double> backTo;
        bool refreshes;
    } cases[] = {
        {106, std::nullopt, false}, {108, std::nullopt, false},  // exactly the header's 54
        {110, std::nullopt, true},  {216, -54, false},           // past it, then back to exactly its height
        {216, -56, true},
    };
    for (const auto& c : cases) {
        // Every case pulls the content to -108. With no backTo the back point is that same -108,
        // which does not count as taking it back, so tookBack must match whether the case has a
        // backTo.
        auto back = std::make_shared<refreshtest::PullBack>(-108, c.backTo.value_or(-108));
        table->setDelegate(back);
        const int before = refreshes;
        pullDown(c.finger);
        EXPECT_EQ(back->tookBack(), c.backTo.has_value()) << c.finger;
        ui::driver::settle(0.3);
        // Finger 108 brings the content 54 down, exactly the header's height, and does not
        // refresh, while 110 brings it 55 and does. Pulled to -108 and back to exactly -54 it
        // stays idle; back to -56 it refreshes.
        EXPECT_EQ(refreshes - before, c.refreshes ? 1 : 0) << c.finger << " back to " << c.backTo.value_or(0);
        // Ending and resetting the offset return each case to an idle header over content at the
        // top; the ASSERT stops the loop if a case leaves it stuck.
        header->endRefreshing();
        ui::driver::settle(1);
        ASSERT_EQ(header->state(), QVRefreshStateIdle);
        table->setContentOffset(ui::Point{0, 0});
    }
}

TEST_F(RefreshHeader, ADisabledOrHiddenHeaderIgnoresPulls) {
    const struct Case { bool disabled, hidden; } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        // The second case re-enables interaction but hides the header, so each case tests one
        // condition alone; refreshes must stay 0 across both.
        header->userInteractionEnabled = !c.disabled;
        header->setHidden(c.hidden);
        pullDown(200);
        ui::driver::settle(1);
        EXPECT_EQ(header->state(), QVRefreshStateIdle) << c.disabled << c.hidden;
        EXPECT_EQ(refreshes, 0) << c.disabled << c.hidden;
    }
}

TEST_F(RefreshHeader, AHeaderInAViewThatDoesNotScrollWatchesNothing) {
    auto plain = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    auto loose = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([this] { ++refreshes; });
    plain->addSubview(loose);
    // A plain View cannot scroll, so the header finds no scroll view and installs no pan watcher.
    EXPECT_FALSE(loose->scrollView());
    EXPECT_FALSE(loose->pan());
}

TEST_F(RefreshHeader, WhileRefreshingOffScreenItKeepsItsStateAndTheInset) {
    header->beginRefreshing();
    ui::driver::settle(0.3);
    ASSERT_EQ(header->state(), QVRefreshStateRefreshing);
    table->removeFromSuperview();
    // Off screen, an offset of 100 leaves the 54 inset in place, whereas on screen the same offset
    // shrinks it to 0, as the inset test below shows.
    table->setContentOffset(ui::Point{0, 100});
    EXPECT_EQ(table->contentInset().top, 54) << "the inset follows the content only on screen";
    // A second begin while already refreshing keeps the state and starts no second callback, so
    // refreshes stays at 1.
    header->beginRefreshing();
    EXPECT_EQ(header->state(), QVRefreshStateRefreshing) << "begun again, it does not wait to be drawn";
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RefreshHeader, ATargetThatIsGoneGetsNoCall) {
    int calls = 0;
    auto target = std::make_shared<int>(0);
    // The target is owned only by this test's shared pointer. Once that pointer is reset the
    // target's action is skipped, while the refreshing block still runs, so refreshes reaches 2.
    header->setRefreshingTarget(target, [&calls](QVRefreshComponent&) { ++calls; });
    header->beginRefreshing();
    ui::driver::settle(0.3);
    EXPECT_EQ(calls, 1);
    header->endRefreshing();
    ui::driver::settle(1);
    target.reset();
    header->beginRefreshing();
    ui::driver::settle(0.3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refreshes, 2) << "the block still runs";
}

TEST_F(RefreshHeader, AShortPullStartsNothing) {
    pullDown(80);  // 40 down, less than the header's height
    ui::driver::settle(1);
    EXPECT_EQ(header->state(), QVRefreshStateIdle);
    EXPECT_EQ(refreshes, 0);
    // Nothing entered refreshing, so no inset was ever added.
    EXPECT_EQ(table->contentInset().top, 0);
}

TEST_F(RefreshHeader, WhileRefreshingTheTopInsetFollowsTheContentWithinItsBounds) {
    header->beginRefreshing();
    ui::driver::settle(0.3);
    ASSERT_EQ(header->state(), QVRefreshStateRefreshing);
    // Each pair is a content offset and the expected top inset: the offset's distance above the
    // top, clamped to 0..54. So -30 gives 30, -200 gives 54, and 100, at or below the top, gives
    // 0; in every case insetTDelta is that inset negated.
    const std::pair<double, double> cases[] = {{100, 0},  {-1, 1},   {-30, 30},
                                               {-53, 53}, {-54, 54}, {-200, 54}};
    for (const auto& [offset, inset] : cases) {
        table->setContentOffset(ui::Point{0, offset});
        EXPECT_EQ(table->contentInset().top, inset) << offset;
        EXPECT_EQ(header->insetTDelta(), -inset) << offset;
    }
    // Ended part-way at -30, the header still gives the inset back in full.
    table->setContentOffset(ui::Point{0, -30});
    header->endRefreshing();
    ui::driver::settle(0);
    EXPECT_EQ(table->contentInset().top, 0);
}

TEST_F(RefreshHeader, BegunOffScreenItWaitsUntilDrawn) {
    auto loose = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshNormalHeader>([this] { ++refreshes; });
    auto scroll = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
    setQV_header(scroll, loose);
    // The scroll view is in no window, so beginning only moves to WillRefresh, which already
    // counts as refreshing; the switch to Refreshing waits for a display pass.
    loose->beginRefreshing();
    EXPECT_EQ(loose->state(), QVRefreshStateWillRefresh);
    EXPECT_TRUE(loose->isRefreshing());
    ui::driver::settle(1);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(loose->state(), QVRefreshStateWillRefresh) << "not drawn while off screen";
    // On a hidden window it is still not drawn; once the window shows, the display pass draws it.
    auto hidden = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    hidden->addSubview(scroll);
    ui::driver::settle(1);
    EXPECT_EQ(loose->state(), QVRefreshStateWillRefresh);
    // Showing the window lets the next display pass draw the header and start the refresh; the
    // block still waits for the 0.25 s inset animation.
    hidden->setHidden(false);
    ui::driver::settle(0);
    EXPECT_EQ(loose->state(), QVRefreshStateRefreshing);
    ui::driver::settle(0.3);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RefreshHeader, TheLastUpdatedLineNamesTodayThisYearOrTheYear) {
    // Fixes now at noon on a chosen day, so today, the current year and other years can be checked
    // against stable local dates.
    ns::Clock::useManualClock(localDate(2026, 6, 15, 12, 0).secondsSince1970);
    // Today shows only hours and minutes, other days of the current year add month and day, and
    // any other year, earlier or later, adds the full year.
    struct Case {
        std::optional<ns::Date> stored;
        std::string line;
    } const cases[] = {
        {localDate(2026, 6, 15, 0, 0), "Last updated: Today 00:00"},
        {localDate(2026, 6, 15, 8, 5), "Last updated: Today 08:05"},
        {localDate(2026, 6, 14, 23, 59), "Last updated: 06-14 23:59"},
        {localDate(2026, 5, 15, 8, 0), "Last updated: 05-15 08:00"},  // the same day a month back
        {localDate(2026, 1, 1, 0, 0), "Last updated: 01-01 00:00"},
        {localDate(2025, 6, 15, 8, 0), "Last updated: 2025-06-15 08:00"},  // the same day a year back
        {localDate(2025, 12, 31, 23, 59), "Last updated: 2025-12-31 23:59"},
        {localDate(2027, 1, 1, 9, 30), "Last updated: 2027-01-01 09:30"},
        {std::nullopt, "Last updated: No record"},
    };
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        if (c.stored)
            defaults.setObject(*c.stored, "other key");
        else
            defaults.removeObjectForKey("other key");
        // A stored date is written under a second key, and setting that key makes the header
        // re-read it and refill the label; a missing entry gives the no-record text.
        header->setLastUpdatedTimeKey("other key");
        EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), c.line);
    }
    // A custom text block replaces the built-in format. Under the default key, cleared in SetUp,
    // it receives no date and returns "never".
    header->lastUpdatedTimeText = [](std::optional<ns::Date> date) { return date ? "some time" : "never"; };
    header->setLastUpdatedTimeKey(QVRefreshHeaderLastUpdatedTimeKey);
    EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "never");
}

// The title takes the upper half above the time line, or the whole header alone; a label placed by
// constraints is left where they put it. With the title hidden the header places neither label.
TEST_F(RefreshHeader, TheTitleSitsAboveTheTimeLineOrTakesTheWholeHeader) {
    // A marker frame: a label still found here after layout was not placed by the header.
    const ui::Rect elsewhere{5, 5, 50, 10};
    const struct Case {
        bool titleHidden, timeHidden, timeConstrained;
        ui::Rect title, time;
    } cases[] = {
        {false, false, false, {0, 0, 320, 27}, {0, 27, 320, 27}},
        {false, false, true, {0, 0, 320, 27}, elsewhere},
        {false, true, false, {0, 0, 320, 54}, elsewhere},
        {true, false, false, elsewhere, elsewhere},
    };
    auto title = header->stateLabel();
    auto time = header->lastUpdatedTimeLabel();
    for (const auto& c : cases) {
        title->setHidden(c.titleHidden);
        time->setHidden(c.timeHidden);
        // Drops the previous case's constraint so only the constrained case has one; a height
        // constraint alone is enough for the header to leave the time label where it is.
        time->removeConstraints(time->constraints());
        if (c.timeConstrained)
            time->addConstraint(ui::LayoutConstraint::constraintWithItem(
                time, ui::LayoutAttribute::Height, ui::LayoutRelation::Equal, nullptr,
                ui::LayoutAttribute::NotAnAttribute, 1, 10));
        // Both frames move to the marker before each layout, so each case shows only what this
        // layout placed.
        title->setFrame(elsewhere);
        time->setFrame(elsewhere);
        header->setNeedsLayout();
        header->layoutIfNeeded();
        // Shown together, each label takes half of the 54-high header, 27 each; with the time
        // hidden, the title takes all 54.
        EXPECT_EQ(title->frame(), c.title) << c.titleHidden << c.timeHidden << c.timeConstrained;
        EXPECT_EQ(time->frame(), c.time) << c.titleHidden << c.timeHidden << c.timeConstrained;
    }
}

// No title keeps the one stored for that state; the label goes on showing the current state's title.
TEST_F(RefreshHeader, NoTitleKeepsTheOneBefore) {
    header->setTitle("Drag me", QVRefreshStateIdle);
    header->setTitle("Let go", QVRefreshStatePulling);
    // A missing title is ignored, so both states keep the titles just set.
    for (const QVRefreshState state : {QVRefreshStateIdle, QVRefreshStatePulling})
        header->setTitle(std::nullopt, state);
    EXPECT_EQ(header->stateLabel()->text(), "Drag me");
    // Changing the state switches the label to the title stored for that state.
    header->setState(QVRefreshStatePulling);
    EXPECT_EQ(header->stateLabel()->text(), "Let go");
}

TEST_F(RefreshHeader, ReplacingTheHeaderRemovesTheOldOne) {
    const auto before = table->subviews();
    // Reinstalling the header already in place leaves the subviews exactly as they were.
    setQV_header(table, header);
    EXPECT_EQ(table->subviews(), before) << "the same header changes nothing";
    auto next = QVRefreshNormalHeader::make<QVRefreshNormalHeader>();
    // Installing another header detaches the old one; installing nullptr detaches the current one
    // and leaves the table with no header.
    setQV_header(table, next);
    EXPECT_FALSE(header->superview());
    EXPECT_EQ(QV_header(table), next);
    setQV_header(table, nullptr);
    EXPECT_FALSE(next->superview());
    EXPECT_FALSE(QV_header(table));
}

TEST_F(RefreshHeader, ARemovedHeaderNoLongerWatchesItsTable) {
    // Taking the header out of the table drops its pan watcher, so the later drag no longer
    // reaches it.
    header->removeFromSuperview();
    EXPECT_FALSE(header->pan());
    pullDown(200);
    ui::driver::settle(1);
    EXPECT_EQ(header->state(), QVRefreshStateIdle);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(RefreshHeader, AHeaderOutlivingItsTableLetsGoSafely) {
    // kept holds the header while the fixture's header and table pointers and the window's hold on
    // the table are all dropped, so the table can be destroyed under a live header.
    auto kept = header;
    header.reset();
    window->subviews().back()->removeFromSuperview();
    table.reset();
    ui::driver::settle(1);
    // The header's link to its scroll view does not keep the table alive, and it reads as empty
    // once the table is gone.
    EXPECT_FALSE(kept->scrollView());
    kept.reset();  // ends without reaching the freed table (ASan would tell)
}

TEST_F(RefreshHeader, TheTotalDataCountSumsEverySection) {
    // The fixture's table holds 20 rows in all; after reloading with 0 rows it counts 0, and a
    // plain scroll view with no data source also counts 0.
    EXPECT_EQ(QV_totalDataCount(*table), 20);
    rows->rows = 0;
    table->reloadData();
    EXPECT_EQ(QV_totalDataCount(*table), 0);
    ui::ScrollView plain;
    EXPECT_EQ(QV_totalDataCount(plain), 0);
}

// The refresh texts follow the first preferred language: Chinese in its simplified or traditional
// script, else English.
struct LanguageCase {
    // Language code written as the only preferred language.
    const char* language;
    // Text expected for the pulling-state key under that language.
    const char* pulling;
};

// Printed as the language, so that the tests' names carry it rather than the texts' addresses.
void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.language;
}

// Each test sets the preferred languages globally; the fixture restores them afterwards.
class RefreshLanguage : public ::testing::Test {
protected:
    // Puts the preferred languages back as they were; the reset makes the texts read them again.
    void TearDown() override { ns::setGlobalDomainValue("AppleLanguages", savedLanguages); }
    // Captured when the fixture is built, before the test body changes the value.
    ns::Value savedLanguages = ns::globalDomain()["AppleLanguages"];
    // Built with the fixture, it makes the next text lookup read the preferred languages afresh
    // rather than a language cached by an earlier test.
    NSBundle_QVRefresh::ScopedLanguageReset languageReset;
};

class RefreshTexts : public RefreshLanguage, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(RefreshTexts, FollowThePreferredLanguage) {
    const auto& [language, pulling] = GetParam();
    ns::setGlobalDomainValue("AppleLanguages", ns::Array{ns::Value(language)});
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshHeaderPullingText"), pulling)
        << language;
}

// zh-HK and the traditional-script tag get the traditional text, the simplified tag gets the
// simplified text, and every language other than Chinese falls back to English.
INSTANTIATE_TEST_SUITE_P(Languages, RefreshTexts,
                         ::testing::Values(LanguageCase{"zh-HK", "鬆開立即刷新"},
                                           LanguageCase{"zh-Hans-CN", "松开立即刷新"},
                                           LanguageCase{"zh-Hant-TW", "鬆開立即刷新"},
                                           LanguageCase{"fr", "Release to refresh"},
                                           LanguageCase{"en-GB", "Release to refresh"}));

TEST_F(RefreshLanguage, IsReadOnceUntilAReset) {
    ns::setGlobalDomainValue("AppleLanguages", ns::Array{ns::Value("en-US")});
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshHeaderPullingText"),
              "Release to refresh");
    // Changing the languages after a lookup has no effect until a reset, because the language
    // first read is cached.
    ns::setGlobalDomainValue("AppleLanguages", ns::Array{ns::Value("zh-Hans-CN")});
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshHeaderPullingText"),
              "Release to refresh")
        << "the language first read is kept";
    // A reset inside the test clears the cache at once, so the next lookup picks up the simplified
    // Chinese setting.
    NSBundle_QVRefresh::ScopedLanguageReset reset;
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshHeaderPullingText"), "松开立即刷新");
}

// Resources without the refresh bundle: no arrow, and every text is its key. A bundle once found is
// kept for the rest of the process, so the test runs in a process of its own.
TEST(RefreshWithoutItsBundle, HasNoArrowAndShowsTheKeys) {
    // Runs the body in a separate process so the bundle lookup cached here cannot leak into other
    // tests.
    KX_TEST_IN_OWN_PROCESS();
    // An empty app directory as the main bundle leaves no refresh resource bundle to find.
    const std::string bare = ns::TemporaryDirectory() + "Bare.app";
    std::filesystem::create_directories(bare);
    ns::Bundle::setMainBundlePath(bare);
    {
        // Clears the language cache so the lookups below run against the bare bundle.
        NSBundle_QVRefresh::ScopedLanguageReset reset;
        EXPECT_FALSE(NSBundle_QVRefresh::QV_refreshBundle());
        EXPECT_FALSE(NSBundle_QVRefresh::QV_arrowImage());
        EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshHeaderPullingText"),
                  "QVRefreshHeaderPullingText");
        auto header = QVRefreshNormalHeader::make<QVRefreshNormalHeader>();
        EXPECT_FALSE(header->arrowView()->image());
        // Without the bundle, the idle title falls back to its key.
        EXPECT_EQ(header->stateLabel()->text(), "QVRefreshHeaderIdleText");
    }
    // Restores the main bundle path and removes the directory; the scoped reset has already ended
    // at the closing brace above.
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(bare);
}

TEST(RefreshCategories, ALayersBorderColourReadsBackAsAColour) {
    ui::View view;
    // The border colour set as a colour reads back equal, with the same components.
    CALayer_QVColor::setBorderUIColor(view.layer(), ui::Color::colorWithRed(1, 0.5, 0, 1));
    EXPECT_EQ(CALayer_QVColor::borderUIColor(view.layer()), ui::Color::colorWithRed(1, 0.5, 0, 1));
}

TEST_F(RefreshHeader, AFadingHeaderFollowsOnlyOffsetsAboveTheTop) {
    header->setAutomaticallyChangeAlpha(true);
    // With fading on, alpha is the pulled distance over the header's 54: an offset of -27 gives
    // 0.5.
    table->setContentOffset(ui::Point{0, -27});
    EXPECT_DOUBLE_EQ(header->alpha(), 0.5);
    table->setContentOffset(ui::Point{0, 0});
    EXPECT_DOUBLE_EQ(header->alpha(), 0.0) << "back at the top it is hidden again";
    table->setContentOffset(ui::Point{0, -27});
    // Offsets set by code beyond the header's height, or below the top, leave alpha as it was.
    table->setContentOffset(ui::Point{0, -108});
    EXPECT_DOUBLE_EQ(header->alpha(), 0.5) << "scrolled by code past its height: left as it was";
    table->setContentOffset(ui::Point{0, 100});
    EXPECT_DOUBLE_EQ(header->alpha(), 0.5) << "scrolled into the content: left as it was";
}

TEST_F(RefreshHeader, ARefreshBegunJustBeforeItsTableGoesRunsNothing) {
    header->beginRefreshing();
    // The table leaves the window right after the begin, before any settle, so the queued refresh
    // must find the table gone and run no block.
    window->subviews().back()->removeFromSuperview();
    table.reset();
    ui::driver::settle(1);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(header->scrollView());
}

TEST_F(RefreshHeader, DrawingAnIdleHeaderStartsNothing) {
    // Marking an idle header for display must not start a refresh; drawing matters only to a
    // header waiting in WillRefresh.
    header->setNeedsDisplay();
    ui::driver::settle(1);
    EXPECT_EQ(header->state(), QVRefreshStateIdle);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(RefreshHeader, ABeginCompletionRunsWithTheRefresh) {
    int begun = 0;
    // The completion passed to begin runs once, together with the refresh block.
    header->beginRefreshingWithCompletionBlock([&] { ++begun; });
    ui::driver::settle(1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(begun, 1);
}

// A hidden time line is left alone: changing the key neither asks for the text nor fills the label;
// shown again, the next change fills it.
TEST_F(RefreshHeader, AHiddenTimeLineIsNotRefilled) {
    int asked = 0;
    header->lastUpdatedTimeText = [&](std::optional<ns::Date>) {
        ++asked;
        return std::string("asked");
    };
    auto label = header->lastUpdatedTimeLabel();
    label->setHidden(true);
    header->setLastUpdatedTimeKey("AnotherKey");
    // While the label is hidden it keeps its text and the text block is not called at all.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(label->text(), "Last updated: No record");
    label->setHidden(false);
    // Once the label is shown again, setting the same key re-reads the date and calls the block
    // once.
    header->setLastUpdatedTimeKey("AnotherKey");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(label->text(), "asked");
}
