/*
 * Keeps five tables, for titles, attributed titles, title colours, images and background images,
 * each keyed by a control-state bitmask and read through lookup's fallback. Every setter stores
 * its value and calls refresh, except setBackgroundImage, which only asks for a redraw. refresh
 * pushes the current state's values into the title label and image view, which are made on first
 * use, and marks layout and display, so state changes reach the screen through stateChanged.
 * layoutSubviews places the image, then the title to its right, inside contentEdgeInsets, and
 * drawRect paints only the background image.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace ui {

// The default font is 15 point regular, medium for the System type; the button is not opaque, so
// whatever lies behind it shows around its background image.
Button::Button(const Rect& frame, ButtonType type)
    : Control(frame), type_(type), font_(Font::systemFontOfSize(15)) {
    setOpaque(false);
    if (type == ButtonType::System) font_ = Font::systemFontOfSize(15, FontWeightMedium);
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    return std::make_shared<Button>(Rect{}, type);
}

// Tries the exact state, then Selected when the state holds the selected bit together with others,
// then Normal, else null. Example: Selected|Highlighted with only Normal and Selected entries
// gives the Selected entry; Highlighted alone gives Normal. The pointer points into the map and is
// only valid until that map changes.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& table, unsigned state) {
    if (auto it = table.find(state); it != table.end()) return &it->second;
    // A combined state falls back to its selected part first, then to normal.
    if ((state & ControlStateSelected) && state != ControlStateSelected)
        if (auto it = table.find(ControlStateSelected); it != table.end()) return &it->second;
    if (auto it = table.find(ControlStateNormal); it != table.end()) return &it->second;
    return nullptr;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refresh();
}

// Erasing the entry, rather than storing an empty string, lets the state fall back to Selected or
// Normal again.
void Button::setTitle(std::nullopt_t, unsigned state) {
    titles_.erase(state);
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    if (const auto* t = lookup(titles_, state)) return *t;
    return std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title)
        attributedTitles_[state] = *title;
    else
        attributedTitles_.erase(state);
    refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    if (const auto* t = lookup(attributedTitles_, state)) return *t;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refresh();
}

// Without an entry, a System button uses half-white at half alpha when the state has the disabled
// bit and the tint colour otherwise; every other type uses white.
Color Button::titleColorForState(unsigned state) const {
    if (const auto* c = lookup(titleColors_, state)) return *c;
    if (type_ == ButtonType::System)
        return (state & ControlStateDisabled) ? Color::colorWithWhite(0.5, 0.5) : tintColor();
    return Color::whiteColor();
}

// A null image is still stored as an entry: lookup finds it, so that state shows no image instead
// of falling back to Normal. setBackgroundImage works the same way.
void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    images_[state] = std::move(image);
    refresh();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    const auto* i = lookup(images_, state);
    return i ? *i : nullptr;
}

// Only a redraw is needed, because the background is painted in drawRect and not by a subview.
void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    backgrounds_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    const auto* i = lookup(backgrounds_, state);
    return i ? *i : nullptr;
}

// An attributed title wins over a plain one; with neither, the result is the empty string.
std::string Button::currentTitle() const {
    if (auto a = attributedTitleForState(state())) return a->string();
    return titleForState(state()).value_or("");
}

// The label gets font_ before refresh, because refresh copies the label's font back into font_; a
// font set later on the label therefore also reaches titleSize.
std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(font_);
        addSubview(titleLabel_);
        refresh();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        addSubview(imageView_);
        refresh();
    }
    return imageView_;
}

// Runs on every setter and state change; only subviews that already exist are updated, and layout
// is always redone because the title or image size may have changed.
void Button::refresh() {
    if (titleLabel_) {
        font_ = titleLabel_->font();
        if (auto a = attributedTitleForState(state()))
            titleLabel_->setAttributedText(*a);
        else
            titleLabel_->setText(titleForState(state()).value_or(""));
        titleLabel_->setTextColor(currentTitleColor());
    }
    if (imageView_) imageView_->setImage(currentImage());
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::stateChanged() {
    refresh();
}

// An attributed title is measured by boundingRect with a zero size and no options; a plain title
// is measured with the label's font, or with font_ when there is no label yet. Both sizes round
// up, e.g. 57.2 x 17.9 becomes 58 x 18.
Size Button::titleSize() const {
    std::string title = currentTitle();
    if (title.empty()) return {};
    Font f = titleLabel_ ? titleLabel_->font() : font_;
    Size s = attributedTitleForState(state()) ? boundingRect(*attributedTitleForState(state()), {}, 0).size
                                              : sizeWithAttributes(title, {{FontAttributeName, f}});
    return {std::ceil(s.width), std::ceil(s.height)};
}

// The size passed in is ignored. Example: title 58x18, image 20x20, System type, zero insets: the
// content is 78x20, its height is raised to 30, giving 78x30; a 100x40 background image makes the
// result 100x40.
Size Button::sizeThatFits(Size) const {
    Size t = titleSize();
    auto image = currentImage();
    Size i = image ? image->size() : Size{};
    auto bg = currentBackgroundImage();
    Size b = bg ? bg->size() : Size{};
    Size content{t.width + i.width, std::max(t.height, i.height)};
    if (type_ == ButtonType::System && content.height < 30) content.height = 30;  // the platform's minimum
    return {std::max(b.width, content.width + contentEdgeInsets.left + contentEdgeInsets.right),
            std::max(b.height, content.height + contentEdgeInsets.top + contentEdgeInsets.bottom)};
}

// Example: content 200 wide starting at 0 with title plus image 78 wide: centred x is 61, Left or
// Leading gives 0, Right or Trailing gives 122.
void Button::layoutSubviews() {
    // The title label and image view exist once there is something to show.
    if (!currentTitle().empty()) titleLabel();
    if (currentImage()) imageView();
    Rect content = insetRect(bounds(), contentEdgeInsets);
    Size t = titleSize();
    auto image = currentImage();
    Size i = image ? image->size() : Size{};
    Float total = t.width + i.width;
    Float x = content.midX() - total / 2;
    if (contentHorizontalAlignment == ControlContentHorizontalAlignment::Left ||
        contentHorizontalAlignment == ControlContentHorizontalAlignment::Leading)
        x = content.minX();
    if (contentHorizontalAlignment == ControlContentHorizontalAlignment::Right ||
        contentHorizontalAlignment == ControlContentHorizontalAlignment::Trailing)
        x = content.maxX() - total;
    auto yFor = [&](Float h) {
        switch (contentVerticalAlignment) {
            case ControlContentVerticalAlignment::Top:
                return content.minY();
            case ControlContentVerticalAlignment::Bottom:
                return content.maxY() - h;
            default:
                return content.midY() - h / 2;
        }
    };
    // Edge insets move the image and the title, as the platform's: by the inset on the aligned side,
    // or by half the difference when centred. A title keeps its size unless the content, less its
    // insets and the image, is narrower.
    const bool left = contentHorizontalAlignment == ControlContentHorizontalAlignment::Left ||
                      contentHorizontalAlignment == ControlContentHorizontalAlignment::Leading;
    const bool right = contentHorizontalAlignment == ControlContentHorizontalAlignment::Right ||
                       contentHorizontalAlignment == ControlContentHorizontalAlignment::Trailing;
    // Moves a frame by its own insets on the aligned side. Example: centred with left 10 and right
    // 4 moves it right by 3; Left alignment with left 10 moves it right by 10.
    auto moved = [&](Rect r, const EdgeInsets& in) {
        r.origin.x += left ? in.left : right ? -in.right : (in.left - in.right) / 2;
        switch (contentVerticalAlignment) {
            case ControlContentVerticalAlignment::Top:
                r.origin.y += in.top;
                break;
            case ControlContentVerticalAlignment::Bottom:
                r.origin.y -= in.bottom;
                break;
            default:
                r.origin.y += (in.top - in.bottom) / 2;
        }
        return r;
    };
    if (imageView_) imageView_->setFrame(moved(Rect{x, yFor(i.height), i.width, i.height}, imageEdgeInsets));
    if (titleLabel_) {
        // Example: content 100 wide, image 20, no title insets, title 90: room is 80, so the title
        // is cut to 80; with Right alignment x moves right by 10, keeping the title's right edge
        // where the full title would end.
        const Float room = content.width() - i.width - titleEdgeInsets.left - titleEdgeInsets.right;
        const Float width = std::max<Float>(0, std::min(t.width, room));
        if (right) x += t.width - width;
        titleLabel_->setFrame(moved(Rect{x + i.width, yFor(t.height), width, t.height}, titleEdgeInsets));
    }
}

// Only the background image is drawn here; the title and image are drawn by their subviews.
void Button::drawRect(const Rect&) {
    if (auto bg = currentBackgroundImage()) bg->drawInRect(bounds());
}

}  // namespace ui
