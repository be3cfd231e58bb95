// QVRefreshNormalHeader: the state header with an arrow that turns while pulled and a spinner while
// refreshing, placed left of the text.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "widgets/refresh/QVRefreshStateHeader.h"

class QVRefreshNormalHeader : public QVRefreshStateHeader {
public:
    using QVRefreshStateHeader::QVRefreshStateHeader;

    std::shared_ptr<ui::ImageView> arrowView();
    std::shared_ptr<ui::ActivityIndicatorView> loadingView();
    std::int64_t activityIndicatorViewStyle() const { return activityIndicatorViewStyle_; }
    // The next use of the spinner makes a new one of this style (the old one stays a subview).
    void setActivityIndicatorViewStyle(std::int64_t style);

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshNormalHeader"; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    std::shared_ptr<ui::ImageView> arrowView_;
    std::weak_ptr<ui::ActivityIndicatorView> loadingView_;
    std::int64_t activityIndicatorViewStyle_ = 0;
};
