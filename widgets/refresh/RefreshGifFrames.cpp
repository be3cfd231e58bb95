/*
 * Keeps image frames and durations per state and puts them into an image view: show for a settled
 * state, showPull for a partial pull using the idle frames, and placeGifView to lay the view out
 * beside the text.
 */
#include "widgets/refresh/RefreshGifFrames.h"

#include <cmath>

namespace refresh_parts {

std::optional<double> GifFrames::set(const std::optional<Frames>& images, double duration,
                                     QVRefreshState state) {
    // No frames leaves both maps untouched; an empty list is still stored, but framesFor treats it
    // as none.
    if (!images) return std::nullopt;
    stateImages[state] = *images;
    stateDurations[state] = duration;
    if (images->empty() || !images->front()) return std::nullopt;
    return images->front()->size().height;
}

const Frames* GifFrames::framesFor(QVRefreshState state) const {
    auto found = stateImages.find(state);
    return found == stateImages.end() || found->second.empty() ? nullptr : &found->second;
}

bool GifFrames::show(ui::ImageView& view, QVRefreshState state) const {
    const Frames* frames = framesFor(state);
    if (!frames) return false;
    view.stopAnimating();
    if (frames->size() == 1) {
        view.setImage(frames->front());
    } else {
        view.animationImages = *frames;
        auto duration = stateDurations.find(state);
        view.animationDuration = duration == stateDurations.end() ? 0 : duration->second;
        view.startAnimating();
    }
    return true;
}

void GifFrames::showPull(ui::ImageView& view, double percent) const {
    const Frames* frames = framesFor(QVRefreshStateIdle);
    if (!frames) return;
    view.stopAnimating();
    // The index is floor(count × percent), clamped: 10 frames at 0.37 show frame 3, at 1.0 the
    // product 10 becomes 9, and a negative percent gives 0.
    const double product = std::floor(static_cast<double>(frames->size()) * percent);
    std::size_t index = product < 0 ? 0 : static_cast<std::size_t>(product);
    if (index >= frames->size()) index = frames->size() - 1;
    view.setImage((*frames)[index]);
}

void placeGifView(ui::ImageView& view, const ui::Rect& bounds, bool textShown, double textWidth,
                  double labelLeftInset) {
    if (!view.constraints().empty()) return;
    ui::Rect frame = bounds;
    if (!textShown) {
        view.contentMode = ui::ContentMode::Center;
    } else {
        view.contentMode = ui::ContentMode::Right;
        // The view ends where the centred text begins, less the inset: bounds 320, text 100 and
        // inset 20 give 160 − 50 − 20 = 90, and right content mode pushes the picture to that
        // edge.
        frame.size.width = bounds.width() * 0.5 - textWidth * 0.5 - labelLeftInset;
    }
    view.setFrame(frame);
}

}  // namespace refresh_parts
