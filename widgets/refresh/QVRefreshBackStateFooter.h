// QVRefreshBackStateFooter: a back footer with a title per state.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "widgets/refresh/QVRefreshBackFooter.h"

class QVRefreshBackStateFooter : public QVRefreshBackFooter {
public:
    using QVRefreshBackFooter::QVRefreshBackFooter;

    std::shared_ptr<ui::Label> stateLabel();
    double labelLeftInset = 0;
    // Stores the title (none is ignored) and shows the current state's title at once.
    void setTitle(const std::optional<std::string>& title, QVRefreshState state);
    std::optional<std::string> titleForState(QVRefreshState state) const;

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshBackStateFooter"; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    std::shared_ptr<ui::Label> stateLabel_;
    std::map<QVRefreshState, std::string> stateTitles_;
};
