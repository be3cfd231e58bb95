/*
 * Provides the rotation matching the status-bar orientation, the system version as a number, and
 * two views that reapply their orientation on every layout and on each status-bar orientation
 * notification. The plain view can be switched off, and on systems 8.0 and later it only recentres
 * on the key window. The image view always applies the rotation. Each view registers its observer
 * in its constructor with a raw this and removes it in its destructor, so the callback never
 * reaches a destroyed view.
 */
#include "paysdk/views/ZorPayAutoRotateView.h"

#include <algorithm>
#include <numbers>

#include "paysdk/support/MMPTools.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/Application.h"

ui::AffineTransform ZorPayRotationForOrientation(ui::InterfaceOrientation orientation) {
    switch (orientation) {
        // Upside-down turns 180°, landscape right turns 90° and landscape left turns 270°;
        // portrait and any unknown orientation get no rotation.
        case ui::InterfaceOrientation::PortraitUpsideDown:
            return ui::AffineTransform::rotation(std::numbers::pi);
        case ui::InterfaceOrientation::LandscapeRight:
            return ui::AffineTransform::rotation(std::numbers::pi / 2);
        case ui::InterfaceOrientation::LandscapeLeft:
            return ui::AffineTransform::rotation(std::numbers::pi * 3 / 2);
        default:
            return ui::AffineTransform::identity();
    }
}

double ZorPaySystemVersion() {
    return ns::Value(dev::DeviceProfile::current().systemVersion).doubleValue();
}

// ZorPayAutoRotateView

ZorPayAutoRotateView::ZorPayAutoRotateView(const ui::Rect& frame) : ui::View(frame) {
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { doOrientationChanged(n); },
        ui::ApplicationDidChangeStatusBarOrientationNotification);
}

ZorPayAutoRotateView::~ZorPayAutoRotateView() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZorPayAutoRotateView::layoutSubviews() {
    ui::View::layoutSubviews();
    doAutoRotateView();
}

void ZorPayAutoRotateView::doOrientationChanged(const ns::Notification&) {
    // When auto-rotate is disabled, the subclass hook is skipped as well as the rotation.
    if (!enableAutoRotate_) return;
    doAutoRotateView();
    doAutoRotateChanged();
}

void ZorPayAutoRotateView::doAutoRotateView() {
    if (!enableAutoRotate_) return;
    // From 8.0 only the centre is moved, to the key window's centre; without a key window nothing
    // changes.
    if (ZorPaySystemVersion() >= 8.0) {
        if (auto window = MMPTools::keyWindow()) setCenter(window->center());
        return;
    }
    setTransform(ZorPayRotationForOrientation(ui::Application::sharedApplication().statusBarOrientation()));
}

ui::Rect ZorPayAutoRotateView::getMainViewRect(ui::InterfaceOrientation orientation) const {
    // Without a superview the frame is empty, so the result is a zero rect.
    ui::Rect frame = superview() ? superview()->frame() : ui::Rect();
    const ui::Float shorter = std::min(frame.size.width, frame.size.height);
    const ui::Float longer = std::max(frame.size.width, frame.size.height);
    const bool landscape = orientation == ui::InterfaceOrientation::LandscapeRight ||
                           orientation == ui::InterfaceOrientation::LandscapeLeft;
    // Example: a 320×568 superview gives 568×320 for either landscape orientation and 320×568
    // otherwise, keeping the superview's origin.
    ui::Rect rect{frame.origin, landscape ? ui::Size{longer, shorter} : ui::Size{shorter, longer}};
    // Before 7.0 the width grows by 64, so the landscape example becomes 632×320.
    if (ZorPaySystemVersion() < 7.0) rect.size.width += 64;
    return rect;
}

// ZorPayAutoRotateImageView

ZorPayAutoRotateImageView::ZorPayAutoRotateImageView(const ui::Rect& frame) : ui::ImageView(frame) {
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { doOrientationChanged(n); },
        ui::ApplicationDidChangeStatusBarOrientationNotification);
}

ZorPayAutoRotateImageView::~ZorPayAutoRotateImageView() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZorPayAutoRotateImageView::layoutSubviews() {
    ui::ImageView::layoutSubviews();
    doAutoRotateView();
}

void ZorPayAutoRotateImageView::doOrientationChanged(const ns::Notification&) {
    doAutoRotateView();
    doAutoRotateChanged();
}

// Unlike the plain view, this view has no switch and no version check.
void ZorPayAutoRotateImageView::doAutoRotateView() {
    setTransform(ZorPayRotationForOrientation(ui::Application::sharedApplication().statusBarOrientation()));
}
