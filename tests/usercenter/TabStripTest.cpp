// The segmented tab strip: item and separator geometry, highlighting, and what the delegate hears.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Button.h"
#include "usercenter/tab/QVTab.h"

namespace {

// These five colours are passed to every strip. isSelected uses both the item background and the
// title colour to tell a selected item.
const ui::Color kLine = ui::Color::grayColor();
const ui::Color kNormalItem = ui::Color::whiteColor();
const ui::Color kSelectItem = ui::Color::blueColor();
const ui::Color kNormalTitle = ui::Color::blackColor();
const ui::Color kSelectTitle = ui::Color::whiteColor();

// Records each index the strip reports, in order, duplicates included.
class Taps : public QVTabDelegate {
public:
    void tab(QVTab&, long index) override { taps.push_back(index); }
    std::vector<long> taps;
};

struct Strip {
    std::shared_ptr<QVTab> tab;
    std::vector<std::shared_ptr<ui::Button>> items;
    std::vector<std::shared_ptr<ui::View>> separators;
};

Strip make(const std::vector<std::string>& titles, double width, long selected) {
    Strip s;
    // The 1 comes back as the border width and the separator width checked below.
    s.tab = QVTab::initWithFrame({{0, 0}, {width, 40}}, 1, kLine);
    s.tab->setItemsWithTitle(titles, kNormalItem, kSelectItem, kNormalTitle, kSelectTitle, 14, selected);
    // Buttons are items and every other subview is a separator, so views added by the owner later
    // are not in these lists.
    for (const auto& sub : s.tab->subviews()) {
        if (auto item = std::dynamic_pointer_cast<ui::Button>(sub))
            s.items.push_back(item);
        else
            s.separators.push_back(sub);
    }
    return s;
}

bool isSelected(const ui::Button& item) {
    return item.backgroundColor() == kSelectItem &&
           item.titleColorForState(ui::ControlStateNormal) == kSelectTitle;
}

}  // namespace

TEST(QVTabStrip, ItemsShareTheWidthWithSeparatorsBetween) {
    struct Case {
        std::vector<std::string> titles;
        double width;
        std::vector<double> itemX;
        std::vector<double> separatorX;
    };
    // Two items over 300 points are 150 wide. The separator is 1 point wide and centred on the
    // join, at 150 − 0.5 = 149.5.
    const Case cases[] = {
        {{"全部"}, 300, {0}, {}},
        {{"全部", "未使用"}, 300, {0, 150}, {149.5}},
        {{"全部", "未使用", "已过期"}, 300, {0, 100, 200}, {99.5, 199.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.size());
        Strip s = make(c.titles, c.width, 0);
        ASSERT_EQ(s.items.size(), c.itemX.size());
        for (std::size_t i = 0; i < s.items.size(); ++i) {
            EXPECT_DOUBLE_EQ(s.items[i]->frame().origin.x, c.itemX[i]);
            EXPECT_DOUBLE_EQ(s.items[i]->frame().size.width, c.width / c.titles.size());
            // Item tags count up from 1000 in title order.
            EXPECT_EQ(s.items[i]->tag, 1000 + static_cast<int>(i));
            EXPECT_EQ(s.items[i]->currentTitle(), c.titles[i]);
        }
        ASSERT_EQ(s.separators.size(), c.separatorX.size());
        for (std::size_t k = 0; k < s.separators.size(); ++k) {
            EXPECT_DOUBLE_EQ(s.separators[k]->frame().origin.x, c.separatorX[k]);
            EXPECT_DOUBLE_EQ(s.separators[k]->frame().size.width, 1);
            EXPECT_EQ(s.separators[k]->backgroundColor(), kLine);
        }
        EXPECT_TRUE(s.tab->clipsToBounds());
        EXPECT_DOUBLE_EQ(s.tab->layer().borderWidth, 1);
    }
}

// An empty title list makes no items and no separators, and selecting index 0 afterwards does not
// fail.
TEST(QVTabStrip, AnEmptyTitleListAddsNothing) {
    Strip s = make({}, 300, 0);
    EXPECT_TRUE(s.tab->subviews().empty());
    s.tab->setTabStateIndex(0);  // nothing to recolour, nothing to divide
    EXPECT_TRUE(s.tab->subviews().empty());
}

TEST(QVTabStrip, TapsHighlightAndReportEvenTheSelectedItem) {
    Strip s = make({"a", "b", "c"}, 300, 1);
    auto taps = std::make_shared<Taps>();
    s.tab->delegate = taps;
    EXPECT_TRUE(isSelected(*s.items[1]));
    EXPECT_FALSE(isSelected(*s.items[0]));

    // Tapping the already selected item still reaches the delegate, so two taps report 2 twice.
    s.items[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    s.items[2]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps->taps, (std::vector<long>{2, 2}));
    EXPECT_TRUE(isSelected(*s.items[2]));
    EXPECT_FALSE(isSelected(*s.items[1]));

    // A programmatic selection changes the highlight but is not reported.
    s.tab->setTabStateIndex(0);
    EXPECT_TRUE(isSelected(*s.items[0]));
    EXPECT_FALSE(isSelected(*s.items[2]));
    EXPECT_EQ(taps->taps.size(), 2u) << "a programmatic change tells no one";
}

// A button the owner adds after setup keeps its own red background when the selection changes. The
// item list was taken before the badge was added, so items[0] is still the first item.
TEST(QVTabStrip, AButtonTheOwnerAddsKeepsItsColours) {
    Strip s = make({"a", "b"}, 300, 0);
    auto badge = ui::Button::buttonWithType(ui::ButtonType::Custom);
    badge->setBackgroundColor(ui::Color::redColor());
    s.tab->addSubview(badge);
    s.tab->setTabStateIndex(1);
    s.items[0]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(badge->backgroundColor(), ui::Color::redColor());
    EXPECT_TRUE(isSelected(*s.items[0]));
}
