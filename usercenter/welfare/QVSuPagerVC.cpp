/*
 * Lays out a user-centre tab as a segment bar over a horizontally paging scroll view, with one
 * page per entry of pages(). viewDidLoad adds the bar, makes every page controller a child, then
 * adds the scroll view, whose creation loads the page at offset 0. A segment tap selects its
 * button and scrolls to its page with animation. The end of that animation, or of a swipe, loads
 * the page's view the first time it is shown, and a swipe also moves the selection. Segment tags
 * are 10 + page index, in the same order as the children.
 */
#include "usercenter/welfare/QVSuPagerVC.h"

#include <cmath>

#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "usercenter/frame/QVSuTabBarVC.h"

bool QVSuPagerVC::hasHomeBar() {
    // Below iOS 11 the check stops; otherwise a bottom safe-area inset on the key window counts as
    // a home bar.
    if (ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) < 11) return false;
    auto window = ui::Application::sharedApplication().keyWindow();
    return window && window->safeAreaInsets().bottom > 0;
}

void QVSuPagerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    _initUI();
}

void QVSuPagerVC::_initUI() {
    navigationItem().title = navigationTitle();
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(backBtn()));
    view()->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#F9F9F9"));
    view()->addSubview(topView());
    // The children must exist before scrollView() runs, because it loads the page at offset 0 from
    // childViewControllers.
    addVcs();
    view()->addSubview(scrollView());
}

void QVSuPagerVC::addVcs() {
    for (const Page& page : pages()) addChildViewController(page.make());
}

std::shared_ptr<ui::View> QVSuPagerVC::topView() {
    if (topView_) return topView_;
    const double viewWidth = view()->bounds().size.width;
    const double width = barWidth(viewWidth);
    topView_ = std::make_shared<ui::View>(
        ui::Rect{{(viewWidth - width) / 2, hasHomeBar() ? 109.0 : 85.0}, {width, 36}});
    topView_->setBackgroundColor(ui::Color::whiteColor());
    topView_->layer().borderWidth = 1;
    topView_->layer().borderColor = UIColor_XTExtention::colorWithHexString("6137E7").CGColor();
    topView_->layer().cornerRadius = 18;
    topView_->setClipsToBounds(true);
    const auto titles = pages();
    // The segments are equal: a 300-wide bar with 3 pages gives 100-point buttons at x 0, 100 and
    // 200.
    const double buttonWidth = width / static_cast<double>(titles.size());
    auto white = UIImage_QVColor::imageWithColor(ui::Color::whiteColor());
    auto accent = UIImage_QVColor::imageWithColor(UIColor_XTExtention::colorWithHexString("6137E7"));
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({{buttonWidth * static_cast<double>(i), 0}, {buttonWidth, 36}});
        // The tag is read back as tag − 10 in doBtnClick, and as index + 10 in
        // scrollViewDidEndDecelerating.
        button->tag = 10 + static_cast<int>(i);
        button->setTitle(titles[i].title, ui::ControlStateNormal);
        button->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#333333"), ui::ControlStateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
        button->setBackgroundImage(white, ui::ControlStateNormal);
        button->setBackgroundImage(accent, ui::ControlStateSelected);
        button->addTarget(self<QVSuPagerVC>(), &QVSuPagerVC::doBtnClick, ui::ControlEventTouchUpInside);
        // The first segment starts selected, matching the scroll view's starting offset of 0.
        if (i == 0) {
            button->setSelected(true);
            nowBtn = button;
        }
        topView_->addSubview(button);
    }
    return topView_;
}

std::shared_ptr<ui::ScrollView> QVSuPagerVC::scrollView() {
    if (scrollView_) return scrollView_;
    const ui::Size size = view()->bounds().size;
    const ui::Rect bar = topView()->frame();
    // The pages start 21 points below the bar and stop above the tab bar, which is 83 or 49 points
    // tall. Without a home bar on a 667-point view: y = 85 + 36 + 21 = 142, and the height is 667
    // − 142 − 49 = 476.
    const double y = bar.origin.y + bar.size.height + 21;
    const double tabBarHeight = hasHomeBar() ? 83 : 49;
    scrollView_ =
        std::make_shared<ui::ScrollView>(ui::Rect{{0, y}, {size.width, size.height - y - tabBarHeight}});
    // A content height of 0 leaves only horizontal scrolling.
    scrollView_->setContentSize({static_cast<double>(pageCount()) * size.width, 0});
    scrollView_->pagingEnabled = true;
    scrollView_->bounces = false;
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->setBackgroundColor(ui::Color::clearColor());
    scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self<QVSuPagerVC>()));
    // This is called directly to load the first page, since no scroll has ended yet.
    scrollViewDidEndScrollingAnimation(*scrollView_);
    return scrollView_;
}

std::shared_ptr<ui::Button> QVSuPagerVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
        backBtn_->setFrame({{0, 0}, {25, 25}});
        backBtn_->setImage(UIImage_QVColor::sdkImageNamed("QV_nav_back.png"), ui::ControlStateNormal);
        backBtn_->addTarget(self<QVSuPagerVC>(), &QVSuPagerVC::goBack, ui::ControlEventTouchUpInside);
    }
    return backBtn_;
}

void QVSuPagerVC::doBtnClick(ui::Button& button) {
    auto current = nowBtn.lock();
    // Tapping the segment that is already selected does nothing.
    if (current.get() == &button) return;
    button.setSelected(true);
    if (current) current->setSelected(false);
    nowBtn = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    auto scroll = scrollView();
    const double width = scroll->bounds().size.width;
    // tag − 10 is the page index, so tag 12 scrolls to 2 × width; the end of the animation then
    // loads that page.
    scroll->setContentOffset({static_cast<double>(button.tag - 10) * width, scroll->contentOffset().y}, true);
}

void QVSuPagerVC::scrollViewDidEndScrollingAnimation(ui::ScrollView& scroll) {
    const double width = scroll.bounds().size.width;
    // With a zero width the page index cannot be computed, so nothing loads until the scroll view
    // has a size.
    if (width <= 0) return;
    // The index is the floor of offset / width: an offset of 750 in a 375-wide scroll view gives
    // page 2.
    const auto index = static_cast<std::size_t>(std::floor(scroll.contentOffset().x / width));
    const auto& children = childViewControllers();
    if (index >= children.size()) return;
    const auto& page = children[index];
    // This is checked before view(), because view() would load the page; a loaded page has already
    // been placed.
    if (page->isViewLoaded()) return;
    auto pageView = page->view();
    // The page view is placed at the current offset, which paging keeps at a multiple of the
    // width.
    pageView->setFrame({{scroll.contentOffset().x, 0}, {width, scroll.bounds().size.height}});
    scroll.addSubview(pageView);
}

void QVSuPagerVC::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    scrollViewDidEndScrollingAnimation(scroll);
    const double width = scroll.bounds().size.width;
    if (width <= 0) return;
    const int index = static_cast<int>(std::floor(scroll.contentOffset().x / width));
    // The tag lookup maps the page back to its segment; doBtnClick returns early if that segment
    // is already selected.
    if (auto button = std::dynamic_pointer_cast<ui::Button>(topView()->viewWithTag(index + 10)))
        doBtnClick(*button);
}

void QVSuPagerVC::goBack() {
    QVSuTabBarVC::closeCentre(*this);
}
