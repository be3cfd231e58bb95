// QVRefreshBackNormalFooter: the back state footer with an arrow that turns while pulled and a spinner
// while loading, placed left of the title.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "widgets/refresh/QVRefreshBackStateFooter.h"
#include "widgets/refresh/RefreshArrowAndSpinner.h"

class QVRefreshBackNormalFooter : public refresh_parts::RefreshSpinnerKind<QVRefreshBackStateFooter> {
public:
    using RefreshSpinnerKind::RefreshSpinnerKind;

    std::shared_ptr<ui::ImageView> arrowView();

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshBackNormalFooter"; }

protected:
    void placeSubviews() override;

private:
    std::shared_ptr<ui::ImageView> arrowView_;
};
