// QVRefreshGifHeader: the state header that shows an image sequence per state, and while pulled the
// frame for how far it is pulled.
#pragma once

#include "widgets/refresh/QVRefreshStateHeader.h"
#include "widgets/refresh/RefreshGifFrames.h"

class QVRefreshGifHeader : public refresh_parts::RefreshGifKind<QVRefreshStateHeader> {
public:
    using RefreshGifKind::RefreshGifKind;

    void setPullingPercent(double percent) override;
    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshGifHeader"; }

protected:
    void placeSubviews() override;
};
