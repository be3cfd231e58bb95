/*
 * Makes the arrow and spinner views, each added to its host at once, and centres both at a point
 * during layout.
 */
#include "widgets/refresh/RefreshArrowAndSpinner.h"

#include "widgets/refresh/NSBundle_QVRefresh.h"

namespace refresh_parts {

std::shared_ptr<ui::ImageView> makeArrowView(ui::View& host) {
    auto arrow = std::make_shared<ui::ImageView>(NSBundle_QVRefresh::QV_arrowImage());
    host.addSubview(arrow);
    return arrow;
}

std::shared_ptr<ui::ActivityIndicatorView> makeLoadingView(ui::View& host, std::int64_t style) {
    auto loading =
        std::make_shared<ui::ActivityIndicatorView>(static_cast<ui::ActivityIndicatorViewStyle>(style));
    loading->setHidesWhenStopped(true);
    host.addSubview(loading);
    return loading;
}

void place(ui::ImageView* arrow, ui::ActivityIndicatorView* loading, ui::Point center) {
    // Sizes the arrow to its image before centring, since setCenter keeps the frame's size; views
    // laid out by constraints are left alone.
    if (arrow && arrow->constraints().empty()) {
        ui::Rect f = arrow->frame();
        if (auto image = arrow->image()) f.size = image->size();
        arrow->setFrame(f);
        arrow->setCenter(center);
    }
    if (loading && loading->constraints().empty()) loading->setCenter(center);
}

}  // namespace refresh_parts
