// QVRefreshAutoNormalFooter: the automatic state footer with a spinner left of its title while loading.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "widgets/refresh/QVRefreshAutoStateFooter.h"

class QVRefreshAutoNormalFooter : public QVRefreshAutoStateFooter {
public:
    using QVRefreshAutoStateFooter::QVRefreshAutoStateFooter;

    std::shared_ptr<ui::ActivityIndicatorView> loadingView();
    std::int64_t activityIndicatorViewStyle() const { return activityIndicatorViewStyle_; }
    // The next use of the spinner makes a new one of this style (the old one stays a subview).
    void setActivityIndicatorViewStyle(std::int64_t style);

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshAutoNormalFooter"; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    std::weak_ptr<ui::ActivityIndicatorView> loadingView_;
    std::int64_t activityIndicatorViewStyle_ = 0;
};
