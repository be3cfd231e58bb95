/*
 * A floating button, created once and kept for the life of the process, that sits half past an
 * edge of the top window, follows the finger when dragged and snaps to an edge when released. A
 * tap without a drag hides it and posts CXRHelperBtnOpenUserCenterNotification. touchesMoved sets
 * isMoving, endDo reads it to choose between a tap and a snap, and status_ decides whether
 * moveWhenTouchToChangesStatus pulls a button lying exactly on an edge back in by kEdgeMargin. A
 * separate repeating timer uploads online time on the main queue and, once an upload's block runs,
 * stops itself and shows a game-over view.
 */
#include "channel/screens/assistant/CXRHelperBtn.h"

#include <cmath>

#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/screens/assistant/QVGameOverView.h"
#include "channel/util/CXRWindowManager.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Once.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// The distance the edge snap compares, in single precision as the device computes it.
float distance(ui::Point a, ui::Point b) {
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

CXRHelperBtn::CXRHelperBtn() = default;

CXRHelperBtn::~CXRHelperBtn() {
    stopTimer();
}

std::shared_ptr<CXRHelperBtn> CXRHelperBtn::shared() {
    // dispatch::once creates and initialises the button a single time; later calls return the same
    // instance, so the window and sizes are those read on the first call.
    static dispatch::OnceToken token;
    static std::shared_ptr<CXRHelperBtn> button;
    dispatch::once(token, [] {
        button = std::make_shared<CXRHelperBtn>();
        button->init();
    });
    return button;
}

void CXRHelperBtn::show() {
    shared()->setHidden(false);
}

void CXRHelperBtn::hide() {
    shared()->setHidden(true);
}

void CXRHelperBtn::init() {
    // With no top window the screen supplies the sizes, and the button is added to no window.
    auto window = CXRWindowManager::topWindow();
    const ui::Rect bounds = window ? window->bounds() : ui::Screen::mainScreen().bounds();
    keyWindowWidth = bounds.width();
    keyWindowHeight = bounds.height();
    // An x origin of width minus kWidth/2 leaves half the button past the right edge, matching the
    // right-edge snap.
    setFrame({{keyWindowWidth - kWidth / 2, 30}, {kWidth, kHeight}});
    setAlpha(kDimmedAlpha);
    setImageNamed("qv_suIcon_right.png", {0, 0, 0, kImageInset});
    imageView()->contentMode = ui::ContentMode::ScaleAspectFit;
    if (window) window->addSubview(self<CXRHelperBtn>());
    // Status 0 keeps moveWhenTouchToChangesStatus from moving the button during recordScreenStatus
    // below.
    status_ = 0;
    addTarget(self<CXRHelperBtn>(), &CXRHelperBtn::endDo, ui::ControlEventTouchUpInside);
    recordScreenStatus();
}

void CXRHelperBtn::didMoveToWindow() {
    // Off the screen the player cannot be playing: no report for a button that went away.
    if (!window()) stopTimer();
}

void CXRHelperBtn::setImageNamed(const std::string& name, ui::EdgeInsets insets) {
    setImage(UIImage_QVColor::sdkImageNamed(name), ui::ControlStateNormal);
    imageEdgeInsets = insets;
}

void CXRHelperBtn::setStatus(int status) {
    status_ = status;
    moveWhenTouchToChangesStatus();
}

void CXRHelperBtn::recordScreenStatus() {
    // 1 for portrait, 0 for landscape or a square window; the Left and Top snaps read it.
    screenFlag = keyWindowHeight > keyWindowWidth ? 1 : 0;
    moveWhenTouchToChangesStatus();
}

void CXRHelperBtn::endDo() {
    // A lift ends the gesture, so the next drag again ignores its first move and rechecks the
    // threshold.
    touchCount = 0;
    recordScreenStatus();
    // No move got past the threshold, so the touch counts as a tap.
    if (!isMoving) {
        doShowHelperVC();
        return;
    }
    isMoving = false;
    btnAnimations = checkingDirection();
    startAnimation(btnAnimations);
}

void CXRHelperBtn::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (touches.empty()) return;
    const ui::Touch& touch = touches.front();
    auto parent = superview();
    const ui::Point p = touch.locationInView(parent.get());
    // The first move only arms the gesture; its location is not used.
    if (touchCount == 0) {
        touchCount = 1;
        return;
    }
    if (touchCount == 1) {
        // Until the finger strays kDragThreshold from the centre the touch can still become a tap;
        // once past it, touchCount 2 skips this check for the rest of the drag.
        if (distance(center(), p) < kDragThreshold) return;
        touchCount = 2;
    }
    // Moves of a touch that belongs to another view do not drag the button.
    if (touch.view.lock().get() != this) return;
    // The dimmed alpha marks a button resting on an edge; the first real move brightens it and
    // swaps in the centred image.
    if (alpha() == kDimmedAlpha) {
        setAlpha(kDraggingAlpha);
        setImageNamed("qv_suIcon_center.png", {});
    }
    isMoving = true;
    btnAnimations = None;
    starMoveToCenter(p);
}

// Chooses the snap edge from the distances to each side. Within kEdgeMargin of the right edge, a
// nearer bottom or top wins over Right, and the left edge works the same way; away from both
// sides, only a bottom or top within the margin snaps. Example: W 375, centre (370, 3) gives r 5
// and a far larger b, so with a margin of at least 5, cy 3 < r 5 gives Top.
int CXRHelperBtn::checkingDirection() const {
    const float W = static_cast<float>(keyWindowWidth);
    const float H = static_cast<float>(keyWindowHeight);
    const float cx = static_cast<float>(center().x);
    const float cy = static_cast<float>(center().y);
    const float r = W - cx;
    const float b = H - cy;
    const float margin = static_cast<float>(kEdgeMargin);
    if (r <= margin) {
        if (b < r) return Bottom;
        return cy < r ? Top : Right;
    }
    if (cx <= margin) {
        if (cy < cx) return Top;
        return cx > b ? Bottom : Left;
    }
    if (b < margin) return Bottom;
    return cy < margin ? Top : None;
}

void CXRHelperBtn::startAnimation(int direction) {
    if (direction == None) {
        // No edge is near: status 1 leaves the button where it was dropped and only pulls it in if
        // its centre lies exactly on an edge.
        setStatus(1);
        return;
    }
    // Status 0 before the snap, so a button landing on an edge is not pulled back; Left and Top
    // set status_ to 1 directly only when they stop at the margin.
    setStatus(0);
    auto me = self<CXRHelperBtn>();
    ui::View::animateWithDuration(kSnapDuration, [me, direction] {
        ui::Point c = me->center();
        switch (direction) {
            case Left: {
                auto key = ui::Application::sharedApplication().keyWindow();
                // A bottom safe-area inset, on system 11 or later, in landscape, stops the button
                // kEdgeMargin in from the left, fully shown and undimmed; otherwise it rests half
                // hidden at x 0.
                const bool insetBottom = key && key->safeAreaInsets().bottom > 0;
                const bool modern =
                    ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion) >= 11;
                if (modern && insetBottom && me->screenFlag == 0) {
                    me->setCenter({kEdgeMargin, c.y});
                    me->status_ = 1;
                } else {
                    me->setCenter({0, c.y});
                    me->setImageNamed("qv_suIcon_left.png", {0, kImageInset, 0, 0});
                    me->setAlpha(kDimmedAlpha);
                }
                break;
            }
            case Top:
                // In portrait the top snap stops at the margin with status 1; in landscape the
                // centre goes to y 0.
                if (me->screenFlag == 1) {
                    me->setCenter({c.x, kEdgeMargin});
                    me->btnAnimations = None;
                    me->status_ = 1;
                } else {
                    me->setCenter({c.x, 0});
                }
                break;
            case Right:
                me->setCenter({me->keyWindowWidth, c.y});
                me->setAlpha(kDimmedAlpha);
                me->setImageNamed("qv_suIcon_right.png", {0, 0, 0, kImageInset});
                break;
            case Bottom:
                // Bottom keeps the current image and alpha, unlike Left and Right.
                me->setCenter({c.x, me->keyWindowHeight});
                break;
            default:
                break;
        }
    });
}

void CXRHelperBtn::starMoveToCenter(ui::Point point) {
    // Duration is distance over kDragSpeed, so doubling the distance doubles the time.
    const double duration = distance(center(), point) / kDragSpeed;
    auto me = self<CXRHelperBtn>();
    ui::View::animateWithDuration(duration, [me, point] { me->setCenter(point); });
}

void CXRHelperBtn::moveWhenTouchToChangesStatus() {
    // Exact equality: only a centre placed on an edge by a snap, not one merely near it, is moved
    // in.
    if (status_ != 1) return;
    const double W = keyWindowWidth;
    const double H = keyWindowHeight;
    if (center().x == 0) starMoveToCenter({kEdgeMargin, center().y});
    if (center().x == W) starMoveToCenter({W - kEdgeMargin, center().y});
    if (center().y == H) starMoveToCenter({center().x, H - kEdgeMargin});
    if (center().y == 0) starMoveToCenter({center().x, kEdgeMargin});
}

void CXRHelperBtn::doShowHelperVC() {
    setHidden(true);
    // Hidden first; the notification carries the button as its object.
    ns::NotificationCenter::defaultCenter().postNotificationName(CXRHelperBtnOpenUserCenterNotification,
                                                                 self<CXRHelperBtn>());
}

std::function<void()> CXRHelperBtn::userCenterLogoutBlock() {
    std::weak_ptr<CXRHelperBtn> weak = self<CXRHelperBtn>();
    // Holds the button weakly, so a block kept after the button is gone does nothing.
    return [weak] {
        auto me = weak.lock();
        if (!me) return;
        // FailedBlock receives a fixed text and the code "-9" before the report timer stops.
        if (me->FailedBlock) me->FailedBlock("注销", "-9");
        me->stopTimer();
    };
}

void CXRHelperBtn::startTimer() {
    ns::Log("开启定时器");
    requestTimer();
}

void CXRHelperBtn::stopTimer() {
    if (!timer) return;
    timer->cancel();
    timer.reset();
}

void CXRHelperBtn::requestTimer() {
    // A second start would otherwise leave the earlier source reporting beside the new one.
    stopTimer();
    // Ticks fire on a global queue, but each one hops to the main queue, where the counter, the
    // timer check and the upload all run.
    auto source = dispatch::TimerSource::create(dispatch::Queue::global());
    auto ticks = std::make_shared<int>(0);  // read and changed on the main queue only
    std::weak_ptr<CXRHelperBtn> weak = self<CXRHelperBtn>();
    std::weak_ptr<dispatch::TimerSource> weakSource = source;
    // The first tick only advances the counter and makes no upload; every later tick, each
    // kReportInterval, uploads.
    source->setTimer(0, kReportInterval, 0);
    source->setEventHandler([weak, weakSource, ticks] {
        dispatch::Queue::main()->async([weak, weakSource, ticks] {
            auto me = weak.lock();
            auto running = weakSource.lock();
            // A tick queued before the source stopped reports nothing.
            if (!me || !running || running->isCancelled() || me->timer != running) return;
            if (*ticks >= 1) {
                NSObject_QVLoginAPI::doUploadUserOlineTimeBlock([weak, weakSource](const ns::Value&) {
                    auto me = weak.lock();
                    auto source = weakSource.lock();
                    // Only the timer that started this upload acts on its block, which stops the
                    // timer and covers the top window with a screen-sized game-over view, whatever
                    // the reply holds.
                    if (!me || !source || me->timer != source) return;
                    me->stopTimer();
                    if (auto window = CXRWindowManager::topWindow())
                        window->addSubview(QVGameOverView::initWithFrame(ui::Screen::mainScreen().bounds()));
                });
            }
            ++*ticks;
        });
    });
    // Stored before resume, so the tick check me->timer != running matches this source.
    timer = source;
    source->resume();
}
