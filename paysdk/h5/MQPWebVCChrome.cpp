// The cashier page's chrome: navigation-bar title and items, the bottom toolbar, and where the web
// view and toolbar sit at open and after an orientation change.
#include "paysdk/h5/MQPWebService.h"
#include "paysdk/h5/MQPWebVC.h"
#include "paysdk/support/MMPTools.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace {

// Sizes are in points. The bar and toolbar heights match the containers built below.
constexpr double kItemWidth = 60;
constexpr double kBarHeight = 44;
constexpr double kToolbarHeight = 44;

// Portrait, upside-down and unknown all count as not landscape.
bool isLandscape(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::LandscapeRight || o == ui::InterfaceOrientation::LandscapeLeft;
}

double statusBarHeight() {
    return ui::Application::sharedApplication().statusBarFrame().height();
}

// The hex text is parsed by MMPTools, and a value that cannot be parsed gives black.
ui::Color hexColor(const char* hex) {
    return MMPTools::colorWithHexStr(std::string(hex)).value_or(ui::Color::blackColor());
}

}  // namespace

// Each part is set only when it is given. A nil title or left keeps the current one, and the right
// item also needs non-empty text.
void MQPWebVC::setupNaviBar4VC(ui::ViewController& vc, const std::optional<std::string>& left,
                               const std::optional<std::string>& title,
                               const std::optional<std::string>& right) {
    if (title) {
        // The label starts 200 points wide, and sizeToFit then fits it to the text. setTitle
        // refits it later in the same way.
        auto label = labelWithFrame(ui::Rect{0, 0, 200, kBarHeight}, true, 19, *title);
        label->setTextColor(hexColor("#111111"));
        label->textAlignment = ui::TextAlignment::Center;
        label->accessibilityTraits |= ui::AccessibilityTraitHeader;
        label->sizeToFit();
        vc.navigationItem().titleView = label;
    }
    if (left)
        vc.navigationItem().setLeftBarButtonItem(
            leftItem(true, *left, self(), &MQPWebVC::doClickNaviLeftAction));
    if (right && !right->empty()) {
        auto item = leftItem(false, *right, self(), &MQPWebVC::doClickNaviRightAction);
        // The refresh item shows only an icon, so it gets a spoken label of its own here.
        if (*right == "refresh") item->accessibilityLabel = "刷新";
        vc.navigationItem().setRightBarButtonItem(item);
    }
}

// This builds both left and right items, and isLeft chooses the layout. The item is a button that
// wraps a non-interactive container holding the icon and label.
std::shared_ptr<ui::BarButtonItem> MQPWebVC::leftItem(bool isLeft, const std::string& text,
                                                      const std::shared_ptr<MQPWebVC>& target,
                                                      Action action) {
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, kItemWidth, kBarHeight});
    std::string finalText = text;
    double labelStart = 15;
    if (isLeft) {
        const auto& screen = ui::Screen::mainScreen();
        const double width = screen.bounds().width();
        // On 3× screens wider than 375 and narrower than 768 points, the container shifts 20
        // points left instead of 16. A 414-wide 3× screen gets -20, and a 375-wide one gets -16.
        const bool wideTripleScale = screen.scale() >= 3.0 && width > 375 && width < 768;
        container->setFrame(ui::Rect{wideTripleScale ? -20.0 : -16.0, 0, kItemWidth, kBarHeight});
        // Empty text or "back" becomes the fixed back text with the back icon. The text then
        // starts 4 points after the icon, or at 15 when the icon is missing.
        if (finalText.empty() || finalText == "back") {
            finalText = "返回";
            if (auto image = imageViewWithImageName("zorare_msp_back.png")) {
                const ui::Size size = image->frame().size;
                image->setFrame(ui::Rect{15, (kBarHeight - size.height) / 2, size.width, size.height});
                container->addSubview(image);
                labelStart = image->frame().maxX() + 4;
            }
        }
    } else {
        container->setFrame(ui::Rect{15, 0, kItemWidth, kBarHeight});
        // "refresh" becomes an icon only, with its right edge at x 45. The cleared text means that
        // no label is added.
        if (finalText == "refresh") {
            finalText.clear();
            if (auto image = imageViewWithImageName("zorare_msp_refresh.png")) {
                const ui::Size size = image->frame().size;
                image->setFrame(
                    ui::Rect{45 - size.width, (kBarHeight - size.height) / 2, size.width, size.height});
                container->addSubview(image);
            }
        }
    }
    if (!finalText.empty()) {
        auto label = labelWithFrame(ui::Rect{labelStart, 5, kItemWidth, 45}, false, 16, finalText);
        label->sizeToFit();
        ui::Rect frame = label->frame();
        // The label is centred vertically in the 44-point bar, so a 20-point label gets y 12.
        frame.origin.y = (kBarHeight - frame.height()) / 2;
        if (!isLeft) {
            label->textAlignment = ui::TextAlignment::Right;
            // The right label is aligned so that its right edge sits at x 45, the same as the
            // refresh icon.
            frame.origin.x = 45 - frame.width();
        }
        label->setFrame(frame);
        container->addSubview(label);
    }
    // The container ignores touches so that taps fall through to the button that holds it.
    container->userInteractionEnabled = false;
    container->exclusiveTouch = false;

    // The button takes the container's frame, including the negative x shift on the left.
    auto button = std::make_shared<ui::Button>(container->frame());
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    button->setBackgroundImage(nullptr, ui::ControlStateNormal);
    button->setBackgroundImage(nullptr, ui::ControlStateHighlighted);
    button->addSubview(container);
    // Without a target, the button gets no action.
    if (target) button->addTarget(target, action, ui::ControlEventTouchUpInside);

    auto item = std::make_shared<ui::BarButtonItem>(button);
    // The spoken label is the visible text. For the refresh icon it is empty until setupNaviBar4VC
    // sets it.
    item->accessibilityLabel = finalText;
    item->isAccessibilityElement = true;
    return item;
}

std::shared_ptr<ui::Label> MQPWebVC::labelWithFrame(const ui::Rect& frame, bool isbold, double size,
                                                    const std::string& text) {
    // Every label gets the same fixed hex colour and a clear background. Callers may override the
    // colour, as setupNaviBar4VC does for the title.
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(isbold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
    label->setText(text);
    label->setTextColor(hexColor("#108ee9"));
    label->setBackgroundColor(ui::Color::clearColor());
    return label;
}

std::shared_ptr<ui::ImageView> MQPWebVC::imageViewWithImageName(const std::string& name) const {
    // The image is looked up through the toolbar helper in the service's bundle, and the view is
    // sized to the image at origin 0,0.
    auto image = ZorPayH5WapViewToolbar::imageNamed(name, bundleName());
    if (!image) return nullptr;
    auto view = std::make_shared<ui::ImageView>(image);
    view->setFrame(ui::Rect{{0, 0}, image->size()});
    return view;
}

double MQPWebVC::safeAreaHeight() {
    auto window = ui::Application::sharedApplication().keyWindow();
    if (!window) return 0;
    // A negative inset is clamped to 0.
    return std::max(0.0, static_cast<double>(window->safeAreaInsets().bottom));
}

ui::Rect MQPWebVC::webViewFrameAtOpen() {
    const auto orientation = ui::Application::sharedApplication().statusBarOrientation();
    const ui::Rect bounds = view()->bounds();
    // Unknown and LandscapeLeft get the full bounds. Every other orientation starts below the
    // status bar and stops above the bottom inset: bounds 375×812, status bar 44 and inset 34 give
    // y 44 and height 734.
    if (orientation == ui::InterfaceOrientation::Unknown ||
        orientation == ui::InterfaceOrientation::LandscapeLeft)
        return bounds;
    const double s = statusBarHeight();
    return ui::Rect{0, s, bounds.width(), bounds.height() - s - safeAreaHeight()};
}

void MQPWebVC::showToolbar() {
    // The toolbar is created once and from then on only shown or hidden.
    if (!toolbar_) {
        const ui::Rect screen = ui::Screen::mainScreen().bounds();
        double width = screen.width(), base = screen.height();
        // Screen bounds may still read portrait while in landscape, so the longer side is used as
        // the width. In landscape, 375×812 gives width 812 and y 331.
        if (isLandscape(ui::Application::sharedApplication().statusBarOrientation()) && width < base)
            std::swap(width, base);
        toolbar_ = ZorPayH5WapViewToolbar::create(ui::Rect{0, base - kToolbarHeight, width, kToolbarHeight},
                                                  bundleName());
        view()->addSubview(toolbar_);
        // Weak captures keep the toolbar from holding the page alive. After the page is gone, the
        // toolbar's blocks do nothing.
        std::weak_ptr<MQPWebVC> weak = self();
        toolbar_->setShutDown(
            [weak] {
                if (auto page = weak.lock()) page->onExitWithResult(ns::Value());
            },
            [weak] {
                if (auto page = weak.lock()) page->refresh();
            });
    }
    toolbar_->setHidden(false);
}

void MQPWebVC::hideToolbar() {
    if (toolbar_) toolbar_->setHidden(true);
}

void MQPWebVC::statusBarFrameOrOrientationChanged(const ns::Notification&) {
    // The relayout waits for kRelayoutDelay, and the strong capture keeps the page alive until it
    // runs.
    dispatch::Queue::main()->after(kRelayoutDelay, [page = self()] {
        page->rotateAccordingToStatusBarOrientationAndSupportedOrientations();
    });
}

void MQPWebVC::rotateAccordingToStatusBarOrientationAndSupportedOrientations() {
    const auto window = MMPTools::keyWindow();
    // With no key window, the bounds are zero and the views are given a zero size.
    const ui::Rect bounds = window ? window->bounds() : ui::Rect{};
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double s = statusBarHeight();
    // In portrait the web view starts below the status bar and ends above the inset: bounds height
    // 812, status bar 44 and inset 34 give y 44 and height 734. In landscape it starts at 0, so a
    // height of 375 with inset 21 gives 354.
    double y = s, height = bounds.height() - s - safeAreaHeight();
    if (isLandscape(ui::Application::sharedApplication().statusBarOrientation())) {
        y = 0;
        height = bounds.height() - safeAreaHeight();
    }
    view()->setFrame(bounds);
    if (webView_) webView_->setFrame(ui::Rect{0, y, bounds.width(), height});
    // The toolbar is pinned to the bottom of the screen bounds, not the window bounds.
    if (toolbar_)
        toolbar_->setFrame(ui::Rect{0, screen.height() - kToolbarHeight, screen.width(), kToolbarHeight});
}
