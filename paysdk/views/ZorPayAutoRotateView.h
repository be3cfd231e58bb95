// ZorPayAutoRotateView: a view that keeps itself centred on the key window (or, on systems before
// 8.0, rotated with the status bar) as the status-bar orientation changes; and its image-view
// sibling ZorPayAutoRotateImageView, which always rotates with the status bar.
#pragma once

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class ZorPayAutoRotateView : public ui::View {
public:
    explicit ZorPayAutoRotateView(const ui::Rect& frame = {});
    ~ZorPayAutoRotateView() override;

    void layoutSubviews() override;
    bool isAutoRotateEnabled() const { return enableAutoRotate_; }
    void enableAutoRotate(bool enable) { enableAutoRotate_ = enable; }
    void doOrientationChanged(const ns::Notification& notification);
    void doAutoRotateView();
    // For subclasses: runs after each handled orientation change.
    virtual void doAutoRotateChanged() {}
    // The superview frame's origin with its sides ordered for the orientation.
    ui::Rect getMainViewRect(ui::InterfaceOrientation orientation) const;

private:
    bool enableAutoRotate_ = true;
};

class ZorPayAutoRotateImageView : public ui::ImageView {
public:
    explicit ZorPayAutoRotateImageView(const ui::Rect& frame = {});
    ~ZorPayAutoRotateImageView() override;

    void layoutSubviews() override;
    void doOrientationChanged(const ns::Notification& notification);
    void doAutoRotateView();
    virtual void doAutoRotateChanged() {}
};

// The rotation that matches the status-bar orientation.
ui::AffineTransform ZorPayRotationForOrientation(ui::InterfaceOrientation orientation);
// The device's system version as a number ("8.4.1" reads as 8.4).
double ZorPaySystemVersion();
