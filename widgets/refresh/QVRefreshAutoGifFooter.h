// QVRefreshAutoGifFooter: the automatic state footer that shows an image sequence while loading.
#pragma once

#include "widgets/refresh/QVRefreshAutoStateFooter.h"
#include "widgets/refresh/RefreshGifFrames.h"

class QVRefreshAutoGifFooter : public refresh_parts::RefreshGifKind<QVRefreshAutoStateFooter> {
public:
    using RefreshGifKind::RefreshGifKind;

    void setState(QVRefreshState state) override;
    std::string className() const override { return "QVRefreshAutoGifFooter"; }

protected:
    void placeSubviews() override;
};
