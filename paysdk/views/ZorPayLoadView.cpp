/*
 * Shows one loading badge over a clear mask on the key window and takes both down again. The pair
 * lives in a process-wide Shown record that only main-queue blocks touch. As a result, showLoading
 * and dismissLoading can be called from any thread and take effect in the order they were queued.
 * The badge's indicator and label are built at its first layout, and every layout then recentres
 * it through the auto-rotate base.
 */
#include "paysdk/views/ZorPayLoadView.h"

#include "paysdk/support/MMPTools.h"
#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace {

// What the application object holds while the badge is shown (main thread only).
struct Shown {
    std::shared_ptr<ZorPayLoadView> badge;
    std::shared_ptr<ui::View> mask;
};

Shown& shown() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<Shown> state;
    return *state;
}

}  // namespace

ZorPayLoadView::ZorPayLoadView() : ZorPayLoadView(ui::Rect{{0, 0}, {93, 34}}) {}

ZorPayLoadView::ZorPayLoadView(const ui::Rect& frame) : ZorPayAutoRotateView(frame) {
    setup();
}

void ZorPayLoadView::setup() {
    // The size is fixed at 93×34 whatever frame is passed; only the origin is kept.
    setFrame({frame().origin, {93, 34}});
    setBackgroundColor(ui::Color::blackColor());
    setAlpha(0.8);
    setClipsToBounds(true);
    layer().cornerRadius = 4;
}

void ZorPayLoadView::layoutSubviews() {
    // Layout runs many times; the flag makes sure the subviews are added only once.
    if (!contentMade_) {
        contentMade_ = true;
        auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
        // 17 is half the 34-point height, so the indicator sits vertically centred.
        indicator->setCenter({20, 17});
        indicator->startAnimating();
        addSubview(indicator);

        auto label = std::make_shared<ui::Label>(ui::Rect{{35, 5}, {55, 25}});
        label->setBackgroundColor(ui::Color::clearColor());
        label->setTextColor(ui::Color::whiteColor());
        label->textAlignment = ui::TextAlignment::Left;
        label->setFont(ui::Font::systemFontOfSize(16));
        const auto type = ns::UserDefaults::standardUserDefaults().stringForKey("zor_paymenttype");
        // The English text is chosen when the zor_paymenttype preference holds a non-empty string;
        // otherwise the Chinese text is used.
        label->setText(type && !type->empty() ? "loading" : "加载中");
        addSubview(label);
    }
    // Runs after the content is built, so the base view's recentring applies on every layout.
    ZorPayAutoRotateView::layoutSubviews();
}

void ZorPayLoadView::showLoading() {
    dispatch::Queue::main()->async([] {
        Shown& state = shown();
        // A badge that is still attached means an earlier showLoading already took effect, so a
        // second call changes nothing.
        if (state.badge && state.badge->superview()) return;
        // Without a key window nothing is attached, and nothing is kept: a later call shows it.
        auto window = MMPTools::keyWindow();
        if (!window) return;
        if (!state.mask) {
            state.mask = std::make_shared<ui::View>(window->bounds());
            state.mask->setBackgroundColor(ui::Color::clearColor());
            // The mask is attached before the badge, so the badge lies above it.
            window->addSubview(state.mask);
        }
        if (!state.badge) {
            state.badge = std::make_shared<ZorPayLoadView>();
            window->addSubview(state.badge);
            state.badge->setCenter(window->center());
        }
    });
}

void ZorPayLoadView::dismissLoading() {
    dispatch::Queue::main()->async([] {
        Shown& state = shown();
        if (state.badge && state.badge->superview()) state.badge->removeFromSuperview();
        if (state.mask && state.mask->superview()) state.mask->removeFromSuperview();
        // Both are released so the next showLoading builds new ones; when nothing is shown, each
        // step simply passes over.
        state.badge.reset();
        state.mask.reset();
    });
}

std::shared_ptr<ZorPayLoadView> ZorPayLoadView::shownBadge() {
    return shown().badge;
}

std::shared_ptr<ui::View> ZorPayLoadView::shownMask() {
    return shown().mask;
}
