// QVLegacyProgressHUD: the older busy indicator the channel SDK carries beside QVProgressHUD: the
// same views, layout and timers, plus text, font and colour shortcuts, a bezel opacity, an
// indicator colour, task runs on a queue, and code paths chosen by the CoreFoundation version.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"
#include "widgets/hud/HUDKind.h"
#include "widgets/hud/QVBarProgressView.h"
#include "widgets/hud/QVLegacyBackgroundView.h"
#include "widgets/hud/QVProgressHUDRoundedButton.h"
#include "widgets/hud/QVRoundProgressView.h"

class QVLegacyProgressHUD;

class QVLegacyProgressHUDDelegate {
public:
    virtual ~QVLegacyProgressHUDDelegate() = default;
    // Optional: told when the HUD has been hidden.
    virtual void hudWasHidden(QVLegacyProgressHUD&) {}
};

class QVLegacyProgressHUD
    : public hud_detail::HUDKind<QVLegacyProgressHUD, QVLegacyBackgroundView, QVLegacyRoundProgressView,
                                 QVLegacyBarProgressView, QVLegacyProgressHUDRoundedButton> {
public:
    using Task = std::function<void()>;

    // Every HUD of this class among the view's subviews, finished or not, in subview order; each is
    // hidden and removed. Answers how many there were.
    static std::size_t hideAllHUDsForView(const std::shared_ptr<ui::View>& view, bool animated);
    static std::vector<std::shared_ptr<QVLegacyProgressHUD>> allHUDsForView(
        const std::shared_ptr<ui::View>& view);

    static std::shared_ptr<QVLegacyProgressHUD> initWithWindow(const std::shared_ptr<ui::Window>& window);
    static std::shared_ptr<QVLegacyProgressHUD> initWithFrame(const ui::Rect& frame);

    // The older names of showAnimated and hideAnimated.
    void show(bool animated) { showAnimated(animated); }
    void hide(bool animated) { hideAnimated(animated); }
    void hide(bool animated, double afterDelay) { hideAnimated(animated, afterDelay); }

    // Shows the HUD while the task runs on the queue (the default-priority global queue when none);
    // the HUD hides on the main queue once the task has finished, then runs the completion.
    void showAnimated_whileExecutingBlock_onQueue_completionBlock(bool animated, Task task,
                                                                  std::shared_ptr<dispatch::Queue> queue,
                                                                  std::function<void()> completion);
    void showAnimated_whileExecutingBlock(bool animated, Task task);
    void showAnimated_whileExecutingBlock_completionBlock(bool animated, Task task,
                                                          std::function<void()> completion);
    void showAnimated_whileExecutingBlock_onQueue(bool animated, Task task,
                                                  std::shared_ptr<dispatch::Queue> queue);
    // The task sends the method to the target with the object, on the default-priority global queue.
    template <class T>
    void showWhileExecuting(void (T::*method)(const ns::Value&), std::shared_ptr<T> target, ns::Value object,
                            bool animated) {
        showAnimated_whileExecutingBlock_onQueue(
            animated,
            [method, target = std::move(target), object = std::move(object)] { ((*target).*method)(object); },
            dispatch::Queue::global());
    }
    // Ends a task run: hides with the recorded animation flag.
    void cleanUp();
    bool taskInProgress() const { return taskInProgress_; }

    std::weak_ptr<QVLegacyProgressHUDDelegate> delegate;
    std::optional<ui::Color> activityIndicatorColor() const { return activityIndicatorColor_; }
    void setActivityIndicatorColor(std::optional<ui::Color> color);
    double opacity = 1.0;  // the bezel's alpha when shown

    // Shortcuts to the labels, the bezel and the background, storing nothing of their own.
    std::string labelText() const { return label()->text(); }
    void setLabelText(const std::string& text);
    ui::Font labelFont() const { return label()->font(); }
    void setLabelFont(const ui::Font& font);
    ui::Color labelColor() const { return label()->textColor(); }
    void setLabelColor(const ui::Color& color) { label()->setTextColor(color); }
    std::string detailsLabelText() const { return detailsLabel()->text(); }
    void setDetailsLabelText(const std::string& text);
    ui::Font detailsLabelFont() const { return detailsLabel()->font(); }
    void setDetailsLabelFont(const ui::Font& font);
    ui::Color detailsLabelColor() const { return detailsLabel()->textColor(); }
    void setDetailsLabelColor(const ui::Color& color) { detailsLabel()->setTextColor(color); }
    std::optional<ui::Color> color() const { return bezelView()->color(); }
    void setColor(std::optional<ui::Color> color) { bezelView()->setColor(color); }
    double xOffset() const { return offset().x; }
    void setXOffset(double x) { setOffset({x, offset().y}); }
    double yOffset() const { return offset().y; }
    void setYOffset(double y) { setOffset({offset().x, y}); }
    double cornerRadius() const { return bezelView()->layer().cornerRadius; }
    void setCornerRadius(double radius) { bezelView()->layer().cornerRadius = radius; }
    // YES while the background is solid black at alpha 0.2.
    bool dimBackground() const;
    void setDimBackground(bool dim);
    ui::Size size() const { return bezelView()->frame().size; }

    std::string className() const override { return "QVLegacyProgressHUD"; }

protected:
    explicit QVLegacyProgressHUD(const ui::Rect& frame) : HUDKind(frame) {}
    void initialize();

    std::shared_ptr<ui::View> makeIndeterminateIndicator() override;
    void recolor(const ui::Color& color) override;
    void bezelAdded() override { updateBezelMotionEffects(); }
    void willShowVisibly() override {}
    void updateBezelMotionEffects() override;
    double shownBezelAlpha() const override { return opacity; }
    void runAnimation(const std::function<void()>& animations, std::function<void(bool)> completion) override;
    bool cancelsHideDelayOnHide() const override { return false; }
    bool cancelsEarlierDelayedHide() const override { return false; }
    void cancelHideDelayInDone() override { invalidateHideDelayTimer(); }
    void tellDelegate() override;

private:
    std::optional<ui::Color> activityIndicatorColor_;
    std::atomic<bool> taskInProgress_{false};
};
