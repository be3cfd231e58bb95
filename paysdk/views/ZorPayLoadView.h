// ZorPayLoadView: the small dark loading badge, centred on the key window over a clear mask, shown
// and taken down by two class operations that run on the main queue.
#pragma once

#include <memory>

#include "paysdk/views/ZorPayAutoRotateView.h"

class ZorPayLoadView : public ZorPayAutoRotateView {
public:
    ZorPayLoadView();
    explicit ZorPayLoadView(const ui::Rect& frame);

    // Attaches the badge and its mask to the key window; a badge already shown stays the only one.
    static void showLoading();
    static void dismissLoading();
    // The badge and mask shown now, if any.
    static std::shared_ptr<ZorPayLoadView> shownBadge();
    static std::shared_ptr<ui::View> shownMask();

    void layoutSubviews() override;
    std::string className() const override { return "ZorPayLoadView"; }

private:
    void setup();
    bool contentMade_ = false;
};
