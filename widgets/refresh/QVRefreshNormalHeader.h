// QVRefreshNormalHeader: the state header with an arrow that turns while pulled and a spinner while
// refreshing, placed left of the text.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "widgets/refresh/QVRefreshStateHeader.h"
#include "widgets/refresh/RefreshArrowAndSpinner.h"

class QVRefreshNormalHeader : public refresh_parts::RefreshSpinnerKind<QVRefreshStateHeader> {
public:
    using RefreshSpinnerKind::RefreshSpinnerKind;

    std::shared_ptr<ui::ImageView> arrowView();

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshNormalHeader"; }

protected:
    void placeSubviews() override;

private:
    std::shared_ptr<ui::ImageView> arrowView_;
};
