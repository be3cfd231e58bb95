// hud_detail::HUDBase: what the two progress HUDs share: the views (background, bezel, labels,
// button, spacers, indicator), the constraint layout with its padding rule, the show/hide state
// machine with its grace, minimum-show and hide-delay timers, and the progress-object display link.
// Each HUD supplies its own companion views, colours and animation through the hooks below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runloop/DisplayLink.h"
#include "platform/runloop/Progress.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "widgets/hud/QVProgressHUDTypes.h"

namespace hud_detail {

class HUDBase : public ui::View {
public:
    ~HUDBase() override;

    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    void hideAnimated(bool animated, double afterDelay);

    std::function<void()> completionBlock;
    double graceTime = 0;    // seconds before a show becomes visible; a hide within it cancels it
    double minShowTime = 0;  // shortest visible time once shown
    bool removeFromSuperViewOnHide = false;
    QVProgressHUDAnimation animationType = QVProgressHUDAnimationFade;

    QVProgressHUDMode mode() const { return mode_; }
    void setMode(QVProgressHUDMode mode);
    std::optional<ui::Color> contentColor() const { return contentColor_; }
    void setContentColor(std::optional<ui::Color> color);
    ui::Point offset() const { return offset_; }
    void setOffset(ui::Point offset);
    double margin() const { return margin_; }
    void setMargin(double margin);
    ui::Size minSize() const { return minSize_; }
    void setMinSize(ui::Size size);
    bool isSquare() const { return square_; }
    void setSquare(bool square);
    bool areDefaultMotionEffectsEnabled() const { return motionEffectsEnabled_; }
    void setDefaultMotionEffectsEnabled(bool enabled);
    float progress() const { return progress_; }
    void setProgress(float progress);
    std::shared_ptr<ns::Progress> progressObject() const { return progressObject_; }
    void setProgressObject(std::shared_ptr<ns::Progress> progress);
    std::shared_ptr<ui::View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<ui::View> view);

    std::shared_ptr<ui::Label> label() const { return label_; }
    std::shared_ptr<ui::Label> detailsLabel() const { return detailsLabel_; }

    // State, for those who watch the HUD.
    bool hasFinished() const { return finished_; }
    std::shared_ptr<ui::View> indicator() const { return indicator_; }
    std::optional<double> showStarted() const { return showStarted_; }  // clock time of the visible show
    const std::vector<std::shared_ptr<ui::LayoutConstraint>>& paddingConstraints() const { return padding_; }
    const std::vector<std::shared_ptr<ui::LayoutConstraint>>& bezelConstraints() const {
        return bezelConstraints_;
    }
    std::shared_ptr<ui::View> topSpacer() const { return topSpacer_; }
    std::shared_ptr<ui::View> bottomSpacer() const { return bottomSpacer_; }
    std::shared_ptr<ns::Timer> graceTimer() const { return graceTimer_.lock(); }
    std::shared_ptr<ns::Timer> minShowTimer() const { return minShowTimer_.lock(); }
    std::shared_ptr<ns::Timer> hideDelayTimer() const { return hideDelayTimer_.lock(); }
    std::shared_ptr<ns::DisplayLink> progressObjectDisplayLink() const { return displayLink_; }

    void didMoveToSuperview() override;
    void layoutSubviews() override;
    void updateConstraints() override;

protected:
    explicit HUDBase(const ui::Rect& frame);
    // Builds the views, chooses the indicator and subscribes to orientation changes; the maker
    // calls it once the HUD is owned.
    void commonInit();

    std::shared_ptr<ui::View> bezelViewBase() const { return bezel_; }
    std::shared_ptr<ui::View> backgroundViewBase() const { return background_; }
    std::shared_ptr<ui::Button> buttonBase() const { return button_; }
    bool useAnimation() const { return useAnimation_; }
    void updateIndicators();

    // The companion views and defaults of each HUD.
    virtual std::shared_ptr<ui::View> makeBackgroundView(const ui::Rect& frame) = 0;
    virtual void makeBackgroundSolidAndClear(ui::View& background) = 0;
    virtual std::shared_ptr<ui::Button> makeButton() = 0;
    virtual void setButtonTitleColor(ui::Button& button, const ui::Color& color) = 0;
    virtual std::shared_ptr<ui::View> makeIndeterminateIndicator() = 0;
    virtual bool isRoundIndicator(const ui::View& view) const = 0;
    virtual std::shared_ptr<ui::View> makeRoundIndicator() = 0;
    virtual void setAnnular(ui::View& round) = 0;
    virtual std::shared_ptr<ui::View> makeBarIndicator() = 0;
    virtual void recolor(const ui::Color& color) = 0;
    // Right after the bezel joins the HUD; and at each visible show.
    virtual void bezelAdded() {}
    virtual void willShowVisibly() = 0;
    virtual void updateBezelMotionEffects() = 0;
    // The bezel's alpha when shown.
    virtual double shownBezelAlpha() const { return 1.0; }
    // Runs the show/hide animation block with its completion.
    virtual void runAnimation(const std::function<void()>& animations,
                              std::function<void(bool)> completion) = 0;
    // Whether the start of hiding cancels the pending hide-delay timer (the older HUD lets it run
    // and cancels it in done instead), and whether a delayed hide replaces an earlier one.
    virtual bool cancelsHideDelayOnHide() const { return true; }
    virtual bool cancelsEarlierDelayedHide() const { return true; }
    virtual void cancelHideDelayInDone() {}
    virtual void tellDelegate() = 0;
    void invalidateHideDelayTimer();
    // A new group of the two tilt effects ("center.x" and "center.y", 10 points each way).
    static std::shared_ptr<ui::MotionEffectGroup> makeTiltEffects();

private:
    void setupViews();
    void handleGraceTimer();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void animateIn(bool animatingIn, QVProgressHUDAnimation type, std::function<void(bool)> completion);
    void setProgressDisplayLinkEnabled(bool enabled);
    void setDisplayLink(std::shared_ptr<ns::DisplayLink> link);
    void updateForCurrentOrientation();
    void updatePaddingConstraints();
    void placeViews();
    std::shared_ptr<ns::Timer> scheduleOneShot(double seconds,
                                               std::function<void(HUDBase&, ns::Timer&)> action,
                                               ns::Value userInfo = {});

    QVProgressHUDMode mode_ = QVProgressHUDModeIndeterminate;
    std::optional<ui::Color> contentColor_;
    ui::Point offset_{0, 0};
    double margin_ = 20.0;
    ui::Size minSize_{0, 0};
    bool square_ = false;
    bool motionEffectsEnabled_ = false;
    float progress_ = 0;
    std::shared_ptr<ns::Progress> progressObject_;
    std::shared_ptr<ui::View> customView_;

    std::shared_ptr<ui::View> background_, bezel_;
    std::shared_ptr<ui::Label> label_, detailsLabel_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::View> topSpacer_, bottomSpacer_;

    bool useAnimation_ = false;
    bool finished_ = false;
    std::shared_ptr<ui::View> indicator_;
    std::optional<double> showStarted_;
    std::vector<std::shared_ptr<ui::LayoutConstraint>> padding_, bezelConstraints_;
    std::vector<std::shared_ptr<ui::View>> column_;  // the bezel's content, top to bottom
    std::weak_ptr<ns::Timer> graceTimer_, minShowTimer_, hideDelayTimer_;
    // Kept here: a display link stops when its last holder lets go.
    std::shared_ptr<ns::DisplayLink> displayLink_;
    bool observingOrientation_ = false;

protected:
    // Set by the HUD's maker before commonInit, where the HUDs' defaults differ.
    void setInitialDefaults(std::optional<ui::Color> contentColor, bool motionEffects) {
        contentColor_ = contentColor;
        motionEffectsEnabled_ = motionEffects;
    }
};

}  // namespace hud_detail
