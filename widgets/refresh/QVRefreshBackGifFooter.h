// QVRefreshBackGifFooter: the back state footer that shows an image sequence per state, and while
// pulled the frame for how far it is pulled.
#pragma once

#include "widgets/refresh/QVRefreshBackStateFooter.h"
#include "widgets/refresh/RefreshGifFrames.h"

class QVRefreshBackGifFooter : public refresh_parts::RefreshGifKind<QVRefreshBackStateFooter> {
public:
    using RefreshGifKind::RefreshGifKind;

    void setPullingPercent(double percent) override;
    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshBackGifFooter"; }

protected:
    void placeSubviews() override;
};
