// What the arrow-and-spinner refresh widgets share: making their arrow and spinner, the arrow's
// half turn, and placing both beside the centred text.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"

namespace refresh_parts {

// Turned by 0.000001 - pi, not pi, so that the turn runs the same way back.
inline constexpr double ArrowTurn = 0.000001 - 3.14159265358979323846;

// A new arrow image view with the refresh bundle's arrow, added to the host.
std::shared_ptr<ui::ImageView> makeArrowView(ui::View& host);
// A new spinner of the style, hidden when stopped, added to the host.
std::shared_ptr<ui::ActivityIndicatorView> makeLoadingView(ui::View& host, std::int64_t style);
// Both at the point: the arrow at its image's size (views with constraints of their own are left).
void place(ui::ImageView* arrow, ui::ActivityIndicatorView* loading, ui::Point center);

// A refresh kind with a spinner: made on first use with the current style (2, the platform's grey,
// once prepared); a new style drops the current spinner, whose view stays among the subviews.
template <class Base>
class RefreshSpinnerKind : public Base {
public:
    using Base::Base;

    std::shared_ptr<ui::ActivityIndicatorView> loadingView() {
        auto loading = loadingView_.lock();
        if (!loading) {
            loading = makeLoadingView(*this, activityIndicatorViewStyle_);
            loadingView_ = loading;
        }
        return loading;
    }
    std::int64_t activityIndicatorViewStyle() const { return activityIndicatorViewStyle_; }
    void setActivityIndicatorViewStyle(std::int64_t style) {
        activityIndicatorViewStyle_ = style;
        loadingView_.reset();
        this->setNeedsLayout();
    }

protected:
    void prepare() override {
        Base::prepare();
        setActivityIndicatorViewStyle(static_cast<std::int64_t>(ui::ActivityIndicatorViewStyle::Gray));
    }

private:
    std::weak_ptr<ui::ActivityIndicatorView> loadingView_;
    std::int64_t activityIndicatorViewStyle_ = 0;
};

}  // namespace refresh_parts
