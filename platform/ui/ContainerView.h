// ui::ContainerView: a plain view whose layout a container controller supplies. Main thread only.
#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace ui {

class ContainerView : public View {
public:
    ContainerView(const Rect& frame, std::function<void(ContainerView&)> layout)
        : View(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_) layout_(*this);
    }

private:
    std::function<void(ContainerView&)> layout_;
};

}  // namespace ui
