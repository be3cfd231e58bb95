// QVRefreshAutoNormalFooter: the automatic state footer with a spinner left of its title while loading.
#pragma once

#include <memory>

#include "widgets/refresh/QVRefreshAutoStateFooter.h"
#include "widgets/refresh/RefreshArrowAndSpinner.h"

class QVRefreshAutoNormalFooter : public refresh_parts::RefreshSpinnerKind<QVRefreshAutoStateFooter> {
public:
    using RefreshSpinnerKind::RefreshSpinnerKind;

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshAutoNormalFooter"; }

protected:
    void placeSubviews() override;
};
