/*
 * Builds a transparent bar with a background image, a close button at the left and a refresh
 * button held 20 points from the right edge. Objects are made only through create, which first
 * gives the bar to a shared_ptr and then runs build. build registers self as the buttons' target,
 * and each tap calls the matching Block set through setShutDown. layoutSubviews stretches the
 * background and moves the refresh button whenever the bounds change.
 */
#include "paysdk/h5/ZorPayH5WapViewToolbar.h"

#include "platform/ui/Color.h"

namespace {

// Both buttons are 22-point squares placed 11 points from the top.
constexpr double kButtonSide = 22;
constexpr double kButtonTop = 11;

ui::Rect refreshFrame(double width) {
    // x = width - 42, so the button's right edge sits 20 points from the bar's right edge,
    // matching the close button's x of 20. A 320-wide bar puts it at x 278.
    return {{width - 42, kButtonTop}, {kButtonSide, kButtonSide}};
}

}  // namespace

ZorPayH5WapViewToolbar::ZorPayH5WapViewToolbar(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<ZorPayH5WapViewToolbar> ZorPayH5WapViewToolbar::create(const ui::Rect& frame,
                                                                       const std::string& bundleName) {
    // The constructor is private, so make_shared cannot reach it and plain new is used.
    std::shared_ptr<ZorPayH5WapViewToolbar> toolbar(new ZorPayH5WapViewToolbar(frame));
    toolbar->build(bundleName);
    return toolbar;
}

void ZorPayH5WapViewToolbar::build(const std::string& bundleName) {
    // Zero alpha makes the view itself invisible, so only the "bar" image shows.
    setBackgroundColor(ui::Color::colorWithWhite(0, 0));
    bgImageView_ = std::make_shared<ui::ImageView>(bounds());
    bgImageView_->setImage(imageNamed("bar", bundleName));
    addSubview(bgImageView_);

    shutDownButton_ = std::make_shared<ui::Button>(ui::Rect{{20, kButtonTop}, {kButtonSide, kButtonSide}});
    shutDownButton_->setImage(imageNamed("shutdown", bundleName), ui::ControlStateNormal);
    shutDownButton_->setImage(imageNamed("shutdown_click", bundleName), ui::ControlStateHighlighted);
    addSubview(shutDownButton_);

    // The frame is computed from the bounds at build time; layoutSubviews repeats the same
    // computation later.
    refreshButton_ = std::make_shared<ui::Button>(refreshFrame(bounds().size.width));
    refreshButton_->setImage(imageNamed("refresh", bundleName), ui::ControlStateNormal);
    refreshButton_->setImage(imageNamed("refresh_click", bundleName), ui::ControlStateHighlighted);
    addSubview(refreshButton_);
    // Targets are added only after all three subviews exist; build runs after the shared_ptr owns
    // the bar, which self<...>() is given here.
    shutDownButton_->addTarget(self<ZorPayH5WapViewToolbar>(), &ZorPayH5WapViewToolbar::shutDown,
                               ui::ControlEventTouchUpInside);
    refreshButton_->addTarget(self<ZorPayH5WapViewToolbar>(), &ZorPayH5WapViewToolbar::refresh,
                              ui::ControlEventTouchUpInside);
}

std::shared_ptr<ui::Image> ZorPayH5WapViewToolbar::imageNamed(const std::string& name,
                                                              const std::string& bundleName) {
    return ui::Image::imageNamed(bundleName + "/" + name);
}

void ZorPayH5WapViewToolbar::setShutDown(Block shutDown, Block refresh) {
    shutDownBlock = std::move(shutDown);
    refreshBlock = std::move(refresh);
}

void ZorPayH5WapViewToolbar::shutDown(ui::Button&) {
    // A tap before setShutDown, or with an empty block, does nothing.
    if (shutDownBlock) shutDownBlock();
}

void ZorPayH5WapViewToolbar::refresh(ui::Button&) {
    if (refreshBlock) refreshBlock();
}

void ZorPayH5WapViewToolbar::layoutSubviews() {
    ui::View::layoutSubviews();
    // The close button keeps its fixed left position, so only these two frames follow the width.
    bgImageView_->setFrame(bounds());
    refreshButton_->setFrame(refreshFrame(bounds().size.width));
}
