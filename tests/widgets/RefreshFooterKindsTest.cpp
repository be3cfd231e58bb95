// The footers' titles, pictures and self-hiding, across the automatic and the back kinds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/LayoutConstraint.h"
#include "tests/widgets/RefreshTestSupport.h"
#include "widgets/refresh/QVRefreshAutoGifFooter.h"
#include "widgets/refresh/QVRefreshAutoNormalFooter.h"
#include "widgets/refresh/QVRefreshAutoStateFooter.h"
#include "widgets/refresh/QVRefreshBackGifFooter.h"
#include "widgets/refresh/QVRefreshBackNormalFooter.h"
#include "widgets/refresh/QVRefreshBackStateFooter.h"
#include "widgets/refresh/QVRefreshGifHeader.h"
#include "widgets/refresh/QVRefreshStateHeader.h"
#include "widgets/refresh/UILabel_QVRefresh.h"
#include "widgets/refresh/UIScrollView_QVRefresh.h"

using namespace UIScrollView_QVRefresh;

namespace {

// Each call draws a blank 30 by 30 image; the begin and end calls bracket the capture so no image
// context stays open for later code.
std::shared_ptr<ui::Image> stillFrame() {
    ui::GraphicsBeginImageContext(ui::Size{30, 30});
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

// Builds on the shared table fixture, whose table is 320 points wide judging by the frames
// expected below, so every footer here is 320 wide.
class FooterKinds : public refreshtest::TableFixture {
protected:
    // Puts the footer under the table and lays it out.
    template <class F>
    std::shared_ptr<F> placed() {
        // The refreshing block does nothing because these tests watch state and subviews, not
        // loads.
        auto footer = QVRefreshFooter::footerWithRefreshingBlock<F>([] {});
        setQV_footer(table, footer);
        // Laid out at once, so a frame read straight after placing already has the footer's size.
        footer->layoutIfNeeded();
        return footer;
    }
    // setNeedsLayout comes first because layoutIfNeeded alone does nothing when no layout is
    // pending; tests call this after changing a label, a hidden flag or a constraint.
    static void relayout(ui::View& view) {
        view.setNeedsLayout();
        view.layoutIfNeeded();
    }
};

// Data source whose item count the test sets before each reload of the collection view.
class Items : public ui::CollectionViewDataSource {
public:
    long items = 0;
    long collectionView_numberOfItemsInSection(ui::CollectionView&, long) override { return items; }
    std::shared_ptr<ui::CollectionViewCell> collectionView_cellForItemAtIndexPath(
        ui::CollectionView& collection, const ui::IndexPath& path) override {
        // The "item" identifier must be registered on the collection view before cells are asked
        // for, which the test does with registerClass.
        return collection.dequeueReusableCellWithReuseIdentifier("item", path);
    }
};

}  // namespace

// A label without constraints of its own is spread over the whole footer; one with constraints is the
// caller's to place.
TEST_F(FooterKinds, AStateLabelWithoutConstraintsFillsTheFooter) {
    // Each kind places its footer and returns it with its state label, so one loop checks the
    // automatic and the back footer alike.
    const struct {
        const char* kind;
        std::function<std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::Label>>()> place;
    } kinds[] = {
        {"automatic",
         [this] {
             auto f = placed<QVRefreshAutoNormalFooter>();
             return std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::Label>>{f, f->stateLabel()};
         }},
        {"back",
         [this] {
             auto f = placed<QVRefreshBackNormalFooter>();
             return std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::Label>>{f, f->stateLabel()};
         }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto [footer, label] = k.place();
        // 320 by 44 is the footer's whole frame: the table's width and the footer's height.
        EXPECT_EQ(label->frame(), (ui::Rect{0, 0, 320, 44}));
        // A width constraint of 100 with no second item marks the label as placed by constraints,
        // so from here on the footer's layout must leave its frame alone.
        label->addConstraint(ui::LayoutConstraint::constraintWithItem(
            label, ui::LayoutAttribute::Width, ui::LayoutRelation::Equal, nullptr,
            ui::LayoutAttribute::NotAnAttribute, 1, 100));
        label->setFrame(ui::Rect{10, 5, 100, 30});
        // After the hand-set frame, a fresh layout pass is what would move the label if the footer
        // still placed it.
        relayout(*footer);
        EXPECT_EQ(label->frame(), (ui::Rect{10, 5, 100, 30}));
    }
}

// A missing title leaves the stored title and the label's default text; the automatic footer is
// checked through its title map, the back one through titleForState.
TEST_F(FooterKinds, NoTitleKeepsTheOneShown) {
    auto automatic = placed<QVRefreshAutoNormalFooter>();
    automatic->setTitle(std::nullopt, QVRefreshStateIdle);
    EXPECT_EQ(automatic->stateLabel()->text(), "Tap or pull up to load more");
    EXPECT_EQ(automatic->stateTitles()[QVRefreshStateIdle], "Tap or pull up to load more");
    auto back = placed<QVRefreshBackNormalFooter>();
    back->setTitle(std::nullopt, QVRefreshStateIdle);
    EXPECT_EQ(back->stateLabel()->text(), "Pull up to load more");
    EXPECT_EQ(back->titleForState(QVRefreshStateIdle), "Pull up to load more");
}

// The flag blanks only the refreshing state's text: the custom idle title shows before and the
// default no-more-data text shows after.
TEST_F(FooterKinds, HidingTheLoadingTitleHidesNoOther) {
    auto footer = placed<QVRefreshAutoNormalFooter>();
    footer->refreshingTitleHidden = true;
    footer->setTitle("More", QVRefreshStateIdle);
    EXPECT_EQ(footer->stateLabel()->text(), "More");
    footer->beginRefreshing();
    EXPECT_EQ(footer->stateLabel()->text(), "");
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->stateLabel()->text(), "No more data");
}

// Begun in a table that is not on screen, the back footer waits in a state that has no title.
TEST_F(FooterKinds, ABackFooterWaitingToBeDrawnShowsNoTitle) {
    // The table is never added to the window, so beginning cannot reach refreshing; asserting
    // WillRefresh first makes the empty-text check about that state.
    auto offscreen = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 480});
    auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshBackNormalFooter>([] {});
    setQV_footer(offscreen, footer);
    footer->beginRefreshing();
    ASSERT_EQ(footer->state(), QVRefreshStateWillRefresh);
    EXPECT_EQ(footer->stateLabel()->text(), "");
}

// The picture ends 20 points left of a shown title, or spans the footer centred when no title shows.
TEST_F(FooterKinds, AGifPictureEndsLeftOfAShownTitleOrIsCentred) {
    auto automatic = placed<QVRefreshAutoGifFooter>();
    auto back = placed<QVRefreshBackGifFooter>();
    const struct {
        const char* kind;
        std::function<void(bool)> hideTitle;
        std::shared_ptr<ui::View> footer;
        std::shared_ptr<ui::ImageView> picture;
        std::shared_ptr<ui::Label> label;
    } kinds[] = {
        {"automatic", [&](bool hide) { automatic->refreshingTitleHidden = hide; }, automatic,
         automatic->gifView(), automatic->stateLabel()},
        {"back", [&](bool hide) { back->stateLabel()->setHidden(hide); }, back, back->gifView(),
         back->stateLabel()},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        k.hideTitle(false);
        relayout(*k.footer);
        const double text = UILabel_QVRefresh::QV_textWith(*k.label);
        // A positive text width makes the narrowed frame differ from the full 320.
        ASSERT_GT(text, 0);
        // The title is centred at 160, so for a 100-point text the picture is 160 - 50 - 20 = 90
        // wide and drawn flush right, ending 20 points before the text.
        EXPECT_EQ(k.picture->frame(), (ui::Rect{0, 0, 160 - text / 2 - 20, 44}));
        EXPECT_EQ(k.picture->contentMode, ui::ContentMode::Right);
        k.hideTitle(true);
        relayout(*k.footer);
        // With no title shown the picture takes the whole 320 by 44 and draws centred.
        EXPECT_EQ(k.picture->frame(), (ui::Rect{0, 0, 320, 44}));
        EXPECT_EQ(k.picture->contentMode, ui::ContentMode::Center);
    }
}

TEST_F(FooterKinds, AnAutomaticGifFooterHidesItsPictureWhenTheLoadEnds) {
    auto footer = placed<QVRefreshAutoGifFooter>();
    // Two frames are given so the picture animates; a single frame would show still.
    footer->setImages(refresh_parts::Frames{stillFrame(), stillFrame()}, QVRefreshStateRefreshing);
    footer->beginRefreshing();
    EXPECT_FALSE(footer->gifView()->isHidden());
    EXPECT_TRUE(footer->gifView()->isAnimating());
    footer->endRefreshing();
    EXPECT_TRUE(footer->gifView()->isHidden());
    EXPECT_FALSE(footer->gifView()->isAnimating());
}

// No loading frames were ever set, so the picture stays hidden through a second load as well.
TEST_F(FooterKinds, AnAutomaticGifFooterWithoutLoadingFramesKeepsItsPictureHidden) {
    auto footer = placed<QVRefreshAutoGifFooter>();
    footer->beginRefreshing();
    footer->endRefreshing();
    ASSERT_TRUE(footer->gifView()->isHidden());
    footer->beginRefreshing();
    EXPECT_TRUE(footer->gifView()->isHidden());
}

TEST_F(FooterKinds, ABackGifFooterShowsEachStatesFrames) {
    auto footer = placed<QVRefreshBackGifFooter>();
    // Idle and loading get two frames each and pulling one, so each state's frames can be told
    // apart.
    const refresh_parts::Frames idle{stillFrame(), stillFrame()};
    const auto pulling = stillFrame();
    const refresh_parts::Frames loading{stillFrame(), stillFrame()};
    footer->setImages(idle, QVRefreshStateIdle);
    footer->setImages(refresh_parts::Frames{pulling}, QVRefreshStatePulling);
    footer->setImages(loading, QVRefreshStateRefreshing);
    auto picture = footer->gifView();

    table->drag(ui::Point{0, -600});  // 100 past the end at half pace: past the footer, then let go
    // settle(0) runs the work queued by the release so the state is refreshing before it is
    // asserted.
    ui::driver::settle(0);
    ASSERT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_TRUE(picture->isAnimating());
    EXPECT_EQ(picture->animationImages, loading);
    // A pull percent while refreshing must not replace the loading animation with idle frames.
    footer->setPullingPercent(0.9);
    EXPECT_TRUE(picture->isAnimating()) << "the pull frames are for an idle footer only";

    footer->endRefreshingWithNoMoreData();
    // Half a second lets the ending finish so the footer reaches NoMoreData.
    ui::driver::settle(0.5);
    ASSERT_EQ(footer->state(), QVRefreshStateNoMoreData);
    EXPECT_TRUE(picture->isHidden());
    footer->resetNoMoreData();
    EXPECT_FALSE(picture->isHidden());
    // With two idle frames a percent of 0.5 lands on the second one: 0.5 × 2 = 1.
    footer->setPullingPercent(0.5);
    EXPECT_EQ(picture->image(), idle[1]);
    // Pulling has one frame, so the picture stops animating and shows it still.
    footer->setState(QVRefreshStatePulling);
    EXPECT_FALSE(picture->isAnimating());
    EXPECT_EQ(picture->image(), pulling);
}

// The picture is hidden by the no-more-data state first; without loading frames, refreshing must
// not show it again.
TEST_F(FooterKinds, ABackGifFooterWithoutLoadingFramesLeavesItsPictureAsItWas) {
    auto footer = placed<QVRefreshBackGifFooter>();
    footer->endRefreshingWithNoMoreData();
    ui::driver::settle(0);
    ASSERT_TRUE(footer->gifView()->isHidden());
    footer->beginRefreshing();
    // The settle lets the begun refresh reach the refreshing state before it is asserted.
    ui::driver::settle(0.3);
    ASSERT_EQ(footer->state(), QVRefreshStateRefreshing);
    EXPECT_TRUE(footer->gifView()->isHidden());
}

// A footer set to hide itself follows whether a table or a collection view has rows after a reload;
// one not set to stays shown.
TEST_F(FooterKinds, AFooterSetToHideItselfFollowsWhetherTheListHasRows) {
    // The collection view is added to the window so it is on screen like the fixture's table.
    auto collection = std::make_shared<ui::CollectionView>(ui::Rect{0, 0, 320, 480});
    auto items = std::make_shared<Items>();
    collection->registerClass<ui::CollectionViewCell>("item");
    collection->dataSource = items;
    window->addSubview(collection);
    const struct {
        const char* list;
        std::shared_ptr<ui::ScrollView> scroll;
        std::function<void(long)> reload;
    } lists[] = {
        {"table", table,
         [&](long count) {
             rows->rows = count;
             UITableView_QVRefresh::QV_reloadData(table);
         }},
        {"collection", collection,
         [&](long count) {
             items->items = count;
             UICollectionView_QVRefresh::QV_reloadData(collection);
         }},
    };
    for (const auto& l : lists) {
        for (bool hidesItself : {true, false}) {
            SCOPED_TRACE(std::string(l.list) + (hidesItself ? " hiding itself" : " not hiding itself"));
            // A fresh footer for each pass replaces the one before on the same list.
            auto footer = QVRefreshFooter::footerWithRefreshingBlock<QVRefreshAutoNormalFooter>([] {});
            footer->setAutomaticallyHidden(hidesItself);
            setQV_footer(l.scroll, footer);
            l.reload(0);
            // With no rows the footer is hidden only when set to hide itself.
            EXPECT_EQ(footer->isHidden(), hidesItself);
            l.reload(3);
            // With 3 rows the footer shows whether or not it hides itself.
            EXPECT_FALSE(footer->isHidden());
        }
    }
}

// Setting the state a widget already has does nothing at all: whatever the caller changed on its
// subviews since stays as it is, and no last-updated text is asked for.
TEST_F(FooterKinds, TheStateItAlreadyHasChangesNothing) {
    // Two frames for the gif header's animation started by hand below.
    const refresh_parts::Frames frames{stillFrame(), stillFrame()};
    // Counts calls to the state header's last-updated text block; setting the same state must make
    // none.
    int asked = 0;
    // Each case places its widget, changes one of its subviews by hand and answers the widget and
    // whether that change still holds.
    using Kept = std::function<bool()>;
    using Placed = std::pair<std::shared_ptr<QVRefreshComponent>, Kept>;
    // Generic, so it works on each widget that has a state label: it writes "mine" and returns a
    // check that the text is still there.
    auto titled = [](auto widget) {
        widget->stateLabel()->setText("mine");
        return Placed{widget, [widget] { return widget->stateLabel()->text() == "mine"; }};
    };
    const std::pair<const char*, std::function<Placed()>> kinds[] = {
        {"state header",
         [&] {
             auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshStateHeader>([] {});
             setQV_header(table, header);
             // The block counts its calls; the text it returns is never expected anywhere.
             header->lastUpdatedTimeText = [&](std::optional<ns::Date>) {
                 ++asked;
                 return std::string("asked");
             };
             header->lastUpdatedTimeLabel()->setText("my time");
             auto [widget, title] = titled(header);
             // The header's check holds only if both the title and the time line keep the text set
             // by hand.
             return Placed{widget, [header, title] {
                               return title() && header->lastUpdatedTimeLabel()->text() == "my time";
                           }};
         }},
        {"automatic state footer", [&] { return titled(placed<QVRefreshAutoStateFooter>()); }},
        {"back state footer", [&] { return titled(placed<QVRefreshBackStateFooter>()); }},
        {"automatic normal footer",
         [&] {
             auto footer = placed<QVRefreshAutoNormalFooter>();
             // The spinner is started by hand while the footer is idle.
             footer->loadingView()->startAnimating();
             return Placed{footer, [footer] { return footer->loadingView()->isAnimating(); }};
         }},
        {"automatic gif footer",
         [&] {
             auto footer = placed<QVRefreshAutoGifFooter>();
             footer->gifView()->setHidden(false);
             return Placed{footer, [footer] { return !footer->gifView()->isHidden(); }};
         }},
        {"back gif footer",
         [&] {
             auto footer = placed<QVRefreshBackGifFooter>();
             footer->gifView()->setHidden(true);
             return Placed{footer, [footer] { return footer->gifView()->isHidden(); }};
         }},
        {"gif header",
         [&] {
             auto header = QVRefreshHeader::headerWithRefreshingBlock<QVRefreshGifHeader>([] {});
             setQV_header(table, header);
             // The animation is started by hand with both frames, so a needless idle update would
             // stop it.
             header->gifView()->animationImages = frames;
             header->gifView()->startAnimating();
             return Placed{header, [header] { return header->gifView()->isAnimating(); }};
         }},
    };
    for (const auto& [kind, place] : kinds) {
        SCOPED_TRACE(kind);
        auto [widget, kept] = place();
        ASSERT_EQ(widget->state(), QVRefreshStateIdle);
        // Checks each case's own change before setting the state, so a later failure points at
        // setState.
        ASSERT_TRUE(kept()) << "the change by hand took";
        // Reset because placing the header may already have asked for the time text.
        asked = 0;
        widget->setState(QVRefreshStateIdle);
        // Settling runs any work the state change queued, so the checks below see its full effect.
        ui::driver::settle(0);
        EXPECT_TRUE(kept());
        EXPECT_EQ(asked, 0);
        // Removing both widgets gives the next case an empty table.
        setQV_header(table, nullptr);
        setQV_footer(table, nullptr);
    }
}
