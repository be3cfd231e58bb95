// What the image-sequence refresh widgets share: the frames and durations kept per state, and
// showing them in an image view (one frame still, several animated, or the frame for a pull).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "widgets/refresh/QVRefreshComponent.h"

namespace refresh_parts {

using Frames = std::vector<std::shared_ptr<ui::Image>>;

struct GifFrames {
    std::map<QVRefreshState, Frames> stateImages;
    std::map<QVRefreshState, double> stateDurations;

    // Keeps the frames and the duration for the state (none is ignored); answers the first frame's
    // height, for the widget to grow to.
    std::optional<double> set(const std::optional<Frames>& images, double duration, QVRefreshState state);
    const Frames* framesFor(QVRefreshState state) const;
    // Shows the state's frames (nothing without frames): false when there were none.
    bool show(ui::ImageView& view, QVRefreshState state) const;
    // Shows the still frame for a pull of that percent, when state-1 frames are kept.
    void showPull(ui::ImageView& view, double percent) const;
};

// Places the image view over the bounds, centred, or ending just left of a text of that width.
void placeGifView(ui::ImageView& view, const ui::Rect& bounds, bool textShown, double textWidth,
                  double labelLeftInset);

// A refresh kind that shows image sequences: its image view (made on first use), the frames per state,
// and 20 points between the picture and the text.
template <class Base>
class RefreshGifKind : public Base {
public:
    using Base::Base;

    std::shared_ptr<ui::ImageView> gifView() {
        if (!gifView_) {
            gifView_ = std::make_shared<ui::ImageView>();
            this->addSubview(gifView_);
        }
        return gifView_;
    }
    const GifFrames& frames() const { return frames_; }
    // Keeps the frames for the state (none is ignored); a taller first frame makes the widget taller.
    void setImages(const std::optional<Frames>& images, double duration, QVRefreshState state) {
        auto first = frames_.set(images, duration, state);
        if (first && *first > this->frame().height()) {
            ui::Rect f = this->frame();
            f.size.height = *first;
            this->setFrame(f);
        }
    }
    // A tenth of a second per frame.
    void setImages(const std::optional<Frames>& images, QVRefreshState state) {
        setImages(images, images ? 0.1 * static_cast<double>(images->size()) : 0, state);
    }

protected:
    void prepare() override {
        Base::prepare();
        this->labelLeftInset = 20;
    }

    GifFrames frames_;

private:
    std::shared_ptr<ui::ImageView> gifView_;
};

}  // namespace refresh_parts
