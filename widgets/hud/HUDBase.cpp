/*
 * Base of a progress HUD: a clear view that fills its superview and holds a full-size background
 * view and a rounded bezel. The bezel stacks a column of a top spacer, an optional indicator, a
 * title label, a details label, a button and a bottom spacer. commonInit builds the views and
 * follows orientation changes, and updateIndicators swaps the indicator when the mode changes.
 * updateConstraints builds the constraints and the column, and placeViews sets the same sizes and
 * positions by hand. showAnimated and hideAnimated pass through grace, minimum-show and
 * delayed-hide timers to showUsingAnimation and hideUsingAnimation, which fade or zoom the bezel
 * and end in done.
 */
#include "widgets/hud/HUDBase.h"

#include <algorithm>
#include <limits>

#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "widgets/hud/HUDProgressDrawing.h"

namespace hud_detail {

namespace {

// Set on both axes of the labels, button and indicator so their content size holds against
// constraints of lower priority.
constexpr ui::LayoutPriority kCompressionResistance = 998;
constexpr double kPadding = 4.0;  // between two visible views of the bezel's column
constexpr double kTilt = 10;      // points the bezel follows the device's tilt, each way

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

// Builds a.aAttr relation b.bAttr + constant with multiplier 1. b may be nullptr with
// NotAnAttribute for a fixed size, as the minimum-size and spacer constraints use.
std::shared_ptr<LayoutConstraint> relate(const std::shared_ptr<ui::View>& a, LayoutAttribute aAttr,
                                         LayoutRelation relation, const std::shared_ptr<ui::View>& b,
                                         LayoutAttribute bAttr, double constant,
                                         ui::LayoutPriority priority) {
    auto c = LayoutConstraint::constraintWithItem(a, aAttr, relation, b, bAttr, 1, constant);
    c->priority = priority;
    return c;
}

void resistCompression(ui::View& view) {
    view.setContentCompressionResistancePriority(kCompressionResistance,
                                                 ui::LayoutConstraintAxis::Horizontal);
    view.setContentCompressionResistancePriority(kCompressionResistance, ui::LayoutConstraintAxis::Vertical);
}

// Counts for the padding rule: shown, and with content of its own.
bool visible(const ui::View& view) {
    return !view.isHidden() && view.intrinsicContentSize() != ui::Size{0, 0};
}

// The size a view of the bezel's column takes: its intrinsic size (its frame size where it has
// none), wrapped or cut to the widest the bezel allows.
ui::Size columnSize(const ui::View& view, double widest) {
    // A negative component means the view has no intrinsic metric there, so that axis falls back
    // to the bounds.
    ui::Size s = view.intrinsicContentSize();
    if (s.width < 0) s.width = view.bounds().width();
    if (s.height < 0) s.height = view.bounds().height();
    // A multi-line label wider than the limit is measured again at the limit with unbounded
    // height, so it wraps taller. Example: widest 200 and a label wanting 350 gives
    // sizeThatFits({200, max}). Single-line labels and other views are only cut to the limit
    // below.
    if (auto* label = dynamic_cast<const ui::Label*>(&view);
        label && label->numberOfLines() != 1 && s.width > widest)
        s = label->sizeThatFits({widest, std::numeric_limits<float>::max()});
    s.width = std::min(s.width, widest);
    return s;
}

}  // namespace

HUDBase::HUDBase(const ui::Rect& frame) : ui::View(frame) {}

// The display link is stopped so the run loop no longer calls into this HUD. The observer is
// removed only if commonInit registered it.
HUDBase::~HUDBase() {
    if (displayLink_) displayLink_->invalidate();
    if (observingOrientation_) ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void HUDBase::commonInit() {
    animationType = QVProgressHUDAnimationFade;
    mode_ = QVProgressHUDModeIndeterminate;
    margin_ = 20.0;
    setOpaque(false);
    setBackgroundColor(ui::Color::clearColor());
    // The HUD starts invisible; showUsingAnimation sets its alpha to 1.
    setAlpha(0.0);
    autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    layer().allowsGroupOpacity = false;

    setupViews();
    // This must follow setupViews, because updateIndicators adds the indicator to bezel_.
    updateIndicators();

    std::weak_ptr<HUDBase> weak = self<HUDBase>();
    ns::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const ns::Notification&) {
            if (auto hud = weak.lock()) hud->updateForCurrentOrientation();
        },
        ui::ApplicationDidChangeStatusBarOrientationNotification);
    observingOrientation_ = true;
}

void HUDBase::setupViews() {
    // Without a content colour the text starts black; recolor runs only when a colour is set.
    const ui::Color color = contentColor_.value_or(ui::Color::blackColor());

    // The background follows the HUD through autoresizing. The bezel starts at a zero frame and
    // gets its size from the constraints and placeViews.
    background_ = makeBackgroundView(bounds());
    makeBackgroundSolidAndClear(*background_);
    background_->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    background_->setAlpha(0.0);
    addSubview(background_);

    bezel_ = makeBackgroundView({});
    bezel_->translatesAutoresizingMaskIntoConstraints = false;
    bezel_->layer().cornerRadius = 5.0;
    bezel_->setAlpha(0.0);
    addSubview(bezel_);
    bezelAdded();

    auto makeLabel = [&](double fontSize, int lines) {
        auto label = std::make_shared<ui::Label>();
        label->adjustsFontSizeToFitWidth = false;
        label->textAlignment = ui::TextAlignment::Center;
        label->setTextColor(color);
        label->setFont(ui::Font::boldSystemFontOfSize(fontSize));
        label->setNumberOfLines(lines);
        label->setOpaque(false);
        label->setBackgroundColor(ui::Color::clearColor());
        return label;
    };
    // The title keeps one line and the details label takes any number (0), so only the details
    // label wraps in columnSize.
    label_ = makeLabel(16, 1);
    detailsLabel_ = makeLabel(12, 0);

    button_ = makeButton();
    button_->titleLabel()->textAlignment = ui::TextAlignment::Center;
    button_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(12));
    setButtonTitleColor(*button_, color);

    for (const std::shared_ptr<ui::View>& view :
         {std::static_pointer_cast<ui::View>(label_), std::static_pointer_cast<ui::View>(detailsLabel_),
          std::static_pointer_cast<ui::View>(button_)}) {
        view->translatesAutoresizingMaskIntoConstraints = false;
        resistCompression(*view);
        bezel_->addSubview(view);
    }

    // The spacers stay hidden so the padding rule never counts them as visible; they only take up
    // spare height.
    for (auto* spacer : {&topSpacer_, &bottomSpacer_}) {
        *spacer = std::make_shared<ui::View>();
        (*spacer)->translatesAutoresizingMaskIntoConstraints = false;
        (*spacer)->setHidden(true);
        bezel_->addSubview(*spacer);
    }
}

void HUDBase::updateIndicators() {
    // The work is done on a local copy and stored back in indicator_ at the end. replaceWith takes
    // the old view out of the bezel and adds the new one.
    std::shared_ptr<ui::View> indicator = indicator_;
    const bool isActivity = dynamic_cast<ui::ActivityIndicatorView*>(indicator.get()) != nullptr;
    const bool isRound = indicator && isRoundIndicator(*indicator);
    auto replaceWith = [&](std::shared_ptr<ui::View> next) {
        if (indicator) indicator->removeFromSuperview();
        indicator = std::move(next);
        if (indicator) bezel_->addSubview(indicator);
    };

    switch (mode_) {
        case QVProgressHUDModeIndeterminate:
            // An existing activity indicator is kept; anything else is replaced.
            if (!isActivity) replaceWith(makeIndeterminateIndicator());
            break;
        case QVProgressHUDModeDeterminateHorizontalBar:
            // The bar is built new on every call, even when one is already shown.
            replaceWith(makeBarIndicator());
            break;
        case QVProgressHUDModeDeterminate:
        case QVProgressHUDModeAnnularDeterminate:
            // A round indicator is kept across Determinate and AnnularDeterminate. Only the
            // annular mode calls setAnnular on it.
            if (!isRound) replaceWith(makeRoundIndicator());
            if (mode_ == QVProgressHUDModeAnnularDeterminate) setAnnular(*indicator);
            break;
        case QVProgressHUDModeCustomView:
            // A null custom view leaves the bezel with no indicator.
            if (customView_ != indicator) replaceWith(customView_);
            break;
        case QVProgressHUDModeText:
            replaceWith(nullptr);
            break;
    }

    if (indicator) indicator->translatesAutoresizingMaskIntoConstraints = false;
    indicator_ = indicator;
    // The new indicator gets the current progress at once rather than starting from its own value.
    if (auto* settable = dynamic_cast<ProgressSettable*>(indicator.get())) settable->setProgress(progress_);
    if (indicator) resistCompression(*indicator);
    if (contentColor_) recolor(*contentColor_);
    // The column changed, so the constraints and the column list are rebuilt on the next pass.
    setNeedsUpdateConstraints();
}

// Properties.

void HUDBase::setMode(QVProgressHUDMode mode) {
    // Each setter returns early on an equal value, so setting the same value does not rebuild
    // views or constraints.
    if (mode == mode_) return;
    mode_ = mode;
    updateIndicators();
}

void HUDBase::setCustomView(std::shared_ptr<ui::View> view) {
    if (view == customView_) return;
    customView_ = std::move(view);
    // Outside custom mode the view is only stored, and setMode shows it later.
    if (mode_ == QVProgressHUDModeCustomView) updateIndicators();
}

void HUDBase::setContentColor(std::optional<ui::Color> color) {
    if (color == contentColor_) return;
    contentColor_ = color;
    // Clearing the colour leaves the views with the last colour they were given.
    if (contentColor_) recolor(*contentColor_);
}

void HUDBase::setOffset(ui::Point offset) {
    if (offset == offset_) return;
    offset_ = offset;
    setNeedsUpdateConstraints();
}

void HUDBase::setMargin(double margin) {
    if (margin == margin_) return;
    margin_ = margin;
    setNeedsUpdateConstraints();
}

void HUDBase::setMinSize(ui::Size size) {
    if (size == minSize_) return;
    minSize_ = size;
    setNeedsUpdateConstraints();
}

void HUDBase::setSquare(bool square) {
    if (square == square_) return;
    square_ = square;
    setNeedsUpdateConstraints();
}

void HUDBase::setDefaultMotionEffectsEnabled(bool enabled) {
    if (enabled == motionEffectsEnabled_) return;
    motionEffectsEnabled_ = enabled;
    updateBezelMotionEffects();
}

void HUDBase::setProgress(float progress) {
    if (progress == progress_) return;
    progress_ = progress;
    if (auto* settable = dynamic_cast<ProgressSettable*>(indicator_.get())) settable->setProgress(progress_);
}

void HUDBase::setProgressObject(std::shared_ptr<ns::Progress> progress) {
    if (progress == progressObject_) return;
    progressObject_ = std::move(progress);
    // With a null progress object this call takes the other branch and removes any running display
    // link.
    setProgressDisplayLinkEnabled(true);
}

// Showing and hiding.

std::shared_ptr<ns::Timer> HUDBase::scheduleOneShot(double seconds,
                                                    std::function<void(HUDBase&, ns::Timer&)> action,
                                                    ns::Value userInfo) {
    // Like a timer with the HUD as its target, it keeps the HUD until it fires or is invalidated.
    auto timer = ns::Timer::timerWithTimeInterval(
        seconds, false,
        [hud = self<HUDBase>(), action = std::move(action)](ns::Timer& t) { action(*hud, t); },
        std::move(userInfo));
    // Common modes let the timer also fire while the run loop is tracking touches.
    ns::RunLoop::current().addTimer(timer, ns::RunLoopCommonModes);
    return timer;
}

void HUDBase::showAnimated(bool animated) {
    // A new show cancels a hide that was waiting out the minimum show time.
    if (auto t = minShowTimer_.lock()) t->invalidate();
    useAnimation_ = animated;
    finished_ = false;
    // With a grace time, the HUD appears only if no hide comes first. Example: graceTime 0.5 and a
    // hide at 0.3 sets finished_ and cancels the timer, so the HUD never shows.
    if (graceTime > 0.0) {
        graceTimer_ = scheduleOneShot(graceTime, [](HUDBase& hud, ns::Timer&) { hud.handleGraceTimer(); });
    } else {
        showUsingAnimation(useAnimation_);
    }
}

void HUDBase::handleGraceTimer() {
    if (!finished_) showUsingAnimation(useAnimation_);
}

void HUDBase::invalidateHideDelayTimer() {
    if (auto t = hideDelayTimer_.lock()) t->invalidate();
}

void HUDBase::showUsingAnimation(bool animated) {
    // Running animations are dropped so a show during a hide starts from the current state.
    // showStarted_ is recorded for the minimum-show check.
    bezel_->layer().removeAllAnimations();
    background_->layer().removeAllAnimations();
    invalidateHideDelayTimer();
    showStarted_ = ns::Clock::now();
    setAlpha(1.0);
    setProgressDisplayLinkEnabled(true);
    willShowVisibly();
    if (animated) {
        animateIn(true, animationType, nullptr);
    } else {
        bezel_->setAlpha(shownBezelAlpha());
        background_->setAlpha(1.0);
    }
}

void HUDBase::hideAnimated(bool animated) {
    if (auto t = graceTimer_.lock()) t->invalidate();
    useAnimation_ = animated;
    finished_ = true;
    // Example: minShowTime 1.0 and a hide after 0.3 schedules the hide 0.7 later. If the HUD never
    // showed, showStarted_ is empty and the hide happens at once.
    if (minShowTime > 0.0 && showStarted_) {
        double shown = ns::Clock::now() - *showStarted_;
        if (shown < minShowTime) {
            minShowTimer_ = scheduleOneShot(minShowTime - shown, [](HUDBase& hud, ns::Timer&) {
                // useAnimation_ is read when the timer fires, so the animated flag of the latest
                // call wins.
                hud.hideUsingAnimation(hud.useAnimation_);
            });
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void HUDBase::hideAnimated(bool animated, double afterDelay) {
    if (cancelsEarlierDelayedHide()) invalidateHideDelayTimer();
    // The animated flag travels in userInfo and is read back with boolValue when the timer fires.
    hideDelayTimer_ = scheduleOneShot(
        afterDelay, [](HUDBase& hud, ns::Timer& timer) { hud.hideAnimated(timer.userInfo().boolValue()); },
        ns::Value(animated));
}

void HUDBase::hideUsingAnimation(bool animated) {
    if (cancelsHideDelayOnHide()) invalidateHideDelayTimer();
    // Only a HUD that was shown fades out; otherwise the code goes straight to done.
    if (animated && showStarted_) {
        showStarted_.reset();
        animateIn(false, animationType, [hud = self<HUDBase>()](bool) { hud->done(); });
    } else {
        showStarted_.reset();
        bezel_->setAlpha(0.0);
        background_->setAlpha(1.0);
        done();
    }
}

void HUDBase::done() {
    auto keep = self<HUDBase>();  // leaving the superview may drop the last other holder
    cancelHideDelayInDone();
    setProgressDisplayLinkEnabled(false);
    // If finished_ is false, a show came in after the hide, so the HUD stays in place.
    if (finished_) {
        setAlpha(0.0);
        if (removeFromSuperViewOnHide) removeFromSuperview();
    }
    if (auto block = completionBlock) block();
    tellDelegate();
}

void HUDBase::animateIn(bool animatingIn, QVProgressHUDAnimation type, std::function<void(bool)> completion) {
    // Zoom means zoom in when showing and zoom out when hiding.
    if (type == QVProgressHUDAnimationZoom)
        type = animatingIn ? QVProgressHUDAnimationZoomIn : QVProgressHUDAnimationZoomOut;
    const auto small = ui::AffineTransform::scale(0.5, 0.5);
    const auto large = ui::AffineTransform::scale(1.5, 1.5);
    auto bezel = bezel_;
    // The start transform is set only when the bezel is fully transparent, so showing an already
    // visible bezel does not jump. ZoomIn grows from 0.5 and ZoomOut shrinks from 1.5 to the
    // identity.
    if (animatingIn && bezel->alpha() == 0.0 && type == QVProgressHUDAnimationZoomIn)
        bezel->setTransform(small);
    else if (animatingIn && bezel->alpha() == 0.0 && type == QVProgressHUDAnimationZoomOut)
        bezel->setTransform(large);

    const double bezelAlpha = animatingIn ? shownBezelAlpha() : 0.0;
    auto background = background_;
    runAnimation(
        [=] {
            // When hiding, ZoomIn grows on to 1.5 and ZoomOut shrinks to 0.5 while fading. Fade
            // leaves the transform as it is.
            if (animatingIn)
                bezel->setTransform(ui::AffineTransform{});
            else if (type == QVProgressHUDAnimationZoomIn)
                bezel->setTransform(large);
            else if (type == QVProgressHUDAnimationZoomOut)
                bezel->setTransform(small);
            bezel->setAlpha(bezelAlpha);
            background->setAlpha(animatingIn ? 1.0 : 0.0);
        },
        std::move(completion));
}

// The effects move the centre by up to kTilt points on each axis.
std::shared_ptr<ui::MotionEffectGroup> HUDBase::makeTiltEffects() {
    auto tilt = [](const char* keyPath, ui::InterpolatingMotionEffectType type) {
        auto effect = std::make_shared<ui::InterpolatingMotionEffect>(keyPath, type);
        effect->maximumRelativeValue = ns::Value(kTilt);
        effect->minimumRelativeValue = ns::Value(-kTilt);
        return effect;
    };
    auto group = std::make_shared<ui::MotionEffectGroup>();
    group->motionEffects = {tilt("center.x", ui::InterpolatingMotionEffectType::TiltAlongHorizontalAxis),
                            tilt("center.y", ui::InterpolatingMotionEffectType::TiltAlongVerticalAxis)};
    return group;
}

// Progress object.

void HUDBase::setProgressDisplayLinkEnabled(bool enabled) {
    if (enabled && progressObject_) {
        // A running link is kept as it is. On each tick the link copies fractionCompleted into
        // setProgress, which ignores equal values.
        if (displayLink_) return;
        std::weak_ptr<HUDBase> weak = self<HUDBase>();
        setDisplayLink(ns::DisplayLink::displayLinkWithCallback([weak](ns::DisplayLink&) {
            auto hud = weak.lock();
            if (hud && hud->progressObject_)
                hud->setProgress(static_cast<float>(hud->progressObject_->fractionCompleted()));
        }));
    } else {
        setDisplayLink(nullptr);
    }
}

void HUDBase::setDisplayLink(std::shared_ptr<ns::DisplayLink> link) {
    if (link == displayLink_) return;
    // The old link is invalidated before it is replaced, so only one link ticks at a time.
    if (displayLink_) displayLink_->invalidate();
    displayLink_ = std::move(link);
    if (displayLink_) displayLink_->addToRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
}

// Layout.

void HUDBase::didMoveToSuperview() {
    updateForCurrentOrientation();
}

void HUDBase::updateForCurrentOrientation() {
    // The HUD always takes its superview's bounds, both when moved to it and when the status bar
    // orientation changes.
    if (auto parent = superview()) setFrame(parent->bounds());
}

void HUDBase::updateConstraints() {
    auto me = self<ui::View>();
    const std::map<std::string, ui::Float> metrics{{"margin", margin_}};

    std::vector<std::shared_ptr<ui::View>> column{topSpacer_, label_, detailsLabel_, button_, bottomSpacer_};
    // The indicator goes right after the top spacer, above the labels.
    if (indicator_) column.insert(column.begin() + 1, indicator_);

    // All earlier constraints are removed first, so repeated passes do not pile up duplicates. On
    // the bezel, only the constraints this method added are removed.
    removeConstraints(constraints());
    topSpacer_->removeConstraints(topSpacer_->constraints());
    bottomSpacer_->removeConstraints(bottomSpacer_->constraints());
    if (!bezelConstraints_.empty()) {
        bezel_->removeConstraints(bezelConstraints_);
        bezelConstraints_.clear();
    }

    // The bezel sits at the centre plus the offset, but inside the margins.
    addConstraint(relate(bezel_, LayoutAttribute::CenterX, LayoutRelation::Equal, me,
                         LayoutAttribute::CenterX, offset_.x, 998));
    addConstraint(relate(bezel_, LayoutAttribute::CenterY, LayoutRelation::Equal, me,
                         LayoutAttribute::CenterY, offset_.y, 998));
    for (const char* format : {"|-(>=margin)-[bezel]-(>=margin)-|", "V:|-(>=margin)-[bezel]-(>=margin)-|"}) {
        auto sides = LayoutConstraint::constraintsWithVisualFormat(format, metrics, {{"bezel", bezel_}});
        for (auto& c : sides) c->priority = 999;
        addConstraints(sides);
    }

    std::vector<std::shared_ptr<LayoutConstraint>> bezelConstraints;
    if (minSize_ != ui::Size{0, 0}) {
        bezelConstraints.push_back(relate(bezel_, LayoutAttribute::Width, LayoutRelation::GreaterThanOrEqual,
                                          nullptr, LayoutAttribute::NotAnAttribute, minSize_.width, 997));
        bezelConstraints.push_back(relate(bezel_, LayoutAttribute::Height, LayoutRelation::GreaterThanOrEqual,
                                          nullptr, LayoutAttribute::NotAnAttribute, minSize_.height, 997));
    }
    if (square_)
        bezelConstraints.push_back(relate(bezel_, LayoutAttribute::Height, LayoutRelation::Equal, bezel_,
                                          LayoutAttribute::Width, 0, 997));

    // Each spacer is at least margin tall and both are equal, so spare height is split evenly and
    // the content stays centred.
    for (const auto& spacer : {topSpacer_, bottomSpacer_})
        spacer->addConstraint(relate(spacer, LayoutAttribute::Height, LayoutRelation::GreaterThanOrEqual,
                                     nullptr, LayoutAttribute::NotAnAttribute, margin_,
                                     ui::LayoutPriorityRequired));
    bezelConstraints.push_back(relate(topSpacer_, LayoutAttribute::Height, LayoutRelation::Equal,
                                      bottomSpacer_, LayoutAttribute::Height, 0, ui::LayoutPriorityRequired));

    // padding keeps each neighbour gap in column order, with the lower view first, for
    // updatePaddingConstraints.
    std::vector<std::shared_ptr<LayoutConstraint>> padding;
    for (std::size_t idx = 0; idx < column.size(); ++idx) {
        const auto& view = column[idx];
        bezelConstraints.push_back(relate(view, LayoutAttribute::CenterX, LayoutRelation::Equal, bezel_,
                                          LayoutAttribute::CenterX, 0, ui::LayoutPriorityRequired));
        auto sides = LayoutConstraint::constraintsWithVisualFormat("|-(>=margin)-[view]-(>=margin)-|",
                                                                   metrics, {{"view", view}});
        bezelConstraints.insert(bezelConstraints.end(), sides.begin(), sides.end());
        if (idx == 0)
            bezelConstraints.push_back(relate(view, LayoutAttribute::Top, LayoutRelation::Equal, bezel_,
                                              LayoutAttribute::Top, 0, ui::LayoutPriorityRequired));
        else if (idx == column.size() - 1)
            bezelConstraints.push_back(relate(view, LayoutAttribute::Bottom, LayoutRelation::Equal, bezel_,
                                              LayoutAttribute::Bottom, 0, ui::LayoutPriorityRequired));
        if (idx > 0) {
            auto gap = relate(view, LayoutAttribute::Top, LayoutRelation::Equal, column[idx - 1],
                              LayoutAttribute::Bottom, 0, ui::LayoutPriorityRequired);
            bezelConstraints.push_back(gap);
            padding.push_back(gap);
        }
    }

    bezel_->addConstraints(bezelConstraints);
    bezelConstraints_ = std::move(bezelConstraints);
    padding_ = std::move(padding);
    column_ = std::move(column);
    // Gap constants are set before the base pass so they take part in this layout.
    updatePaddingConstraints();
    ui::View::updateConstraints();
}

// A gap gets kPadding only when the view below it is visible and some view above it is visible.
// Example with a visible indicator, an empty title and visible details: indicator to title gives
// 0, and title to details gives 4 because the indicator counts above.
void HUDBase::updatePaddingConstraints() {
    bool hasVisibleAncestors = false;
    for (const auto& gap : padding_) {
        auto lower = gap->firstItem();
        auto upper = gap->secondItem();
        if (!lower || !upper) continue;
        const bool lowerVisible = visible(*lower);
        const bool upperVisible = visible(*upper);
        gap->constant = lowerVisible && (upperVisible || hasVisibleAncestors) ? kPadding : 0.0;
        hasVisibleAncestors |= upperVisible;
    }
}

void HUDBase::layoutSubviews() {
    // Pending constraint updates set the gaps themselves. Otherwise the gaps are refreshed here in
    // case visibility changed.
    if (!needsUpdateConstraints()) updatePaddingConstraints();
    placeViews();
}

// Places the bezel and its column where the constraints put them: the bezel as small as its content
// with the margin round it allows (at least the minimum size, square when asked), centred with the
// offset but kept inside the margins; the spacers share what is left above and below the content.
void HUDBase::placeViews() {
    // The column and gaps must come from updateConstraints, with one gap for each pair of
    // neighbours.
    if (column_.empty() || padding_.size() + 1 != column_.size()) return;
    const double width = bounds().width(), height = bounds().height();
    const double m = margin_;
    // Four margins are taken off: two inside the bezel and two around it. Example: width 320 and
    // margin 20 give 240.
    const double widest = std::max(0.0, width - 4 * m);

    std::vector<ui::Size> sizes;
    double contentWidth = 0, contentHeight = 0;
    for (std::size_t i = 0; i < column_.size(); ++i) {
        const bool spacer = column_[i] == topSpacer_ || column_[i] == bottomSpacer_;
        ui::Size s = spacer ? ui::Size{0, 0} : columnSize(*column_[i], widest);
        sizes.push_back(s);
        contentWidth = std::max(contentWidth, s.width);
        contentHeight += s.height;
        if (i > 0) contentHeight += padding_[i - 1]->constant;
    }

    // Example: content 150×80 with margin 20 gives a 190×120 bezel, or 190×190 when square. The
    // size is then capped to the HUD less two margins.
    double bezelWidth = std::max(contentWidth + 2 * m, minSize_.width);
    double bezelHeight = std::max(contentHeight + 2 * m, minSize_.height);
    if (square_) bezelWidth = bezelHeight = std::max(bezelWidth, bezelHeight);
    bezelWidth = std::min(bezelWidth, std::max(0.0, width - 2 * m));
    bezelHeight = std::min(bezelHeight, std::max(0.0, height - 2 * m));

    auto keepInside = [m](double centre, double size, double total) {
        const double low = m + size / 2, high = total - m - size / 2;
        // Example: width 320, bezel 190 and margin 20 allow centres 115 to 205, so offset.x 200
        // (centre 360) is pulled to 205. A bezel with no room left is simply centred.
        return low > high ? total / 2 : std::clamp(centre, low, high);
    };
    bezel_->setBounds({0, 0, bezelWidth, bezelHeight});
    bezel_->setCenter({keepInside(width / 2 + offset_.x, bezelWidth, width),
                       keepInside(height / 2 + offset_.y, bezelHeight, height)});

    // Spacers count as zero in contentHeight. Each takes half the leftover height, but no less
    // than the margin. Example: bezel 190 and content 80 give 55 each.
    const double spacer = std::max(m, (bezelHeight - contentHeight) / 2);
    double y = 0;
    for (std::size_t i = 0; i < column_.size(); ++i) {
        if (i > 0) y += padding_[i - 1]->constant;
        const bool isSpacer = column_[i] == topSpacer_ || column_[i] == bottomSpacer_;
        // Each view keeps its own width and is centred across the bezel; y moves down by each
        // height and gap.
        const ui::Size s{sizes[i].width, isSpacer ? spacer : sizes[i].height};
        column_[i]->setBounds({0, 0, s.width, s.height});
        column_[i]->setCenter({bezelWidth / 2, y + s.height / 2});
        y += s.height;
    }
}

}  // namespace hud_detail
