/*
 * Lays out and draws the navigation bar, toolbar and tab bar. The navigation bar shows only its
 * top item: left items' custom views run inward from the left edge and right items' from the
 * right, with a title view or title label between them, over a background and a shadow made on its
 * first layout and kept. The toolbar lines its items' custom views up from the left. The tab bar
 * builds one button per item, an icon over a title, rebuilding only when what it shows changes,
 * and paints its background in drawRect.
 */
#include "platform/ui/BarButtonItem.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ui {

void NavigationBar::layoutSubviews() {
    // The bar shows only the top item's views: others placed earlier leave.
    NavigationItem* top = topItem();
    std::vector<std::shared_ptr<View>> wanted;
    if (top) {
        for (const auto* list : {&top->leftBarButtonItems, &top->rightBarButtonItems})
            for (const auto& item : *list)
                if (item && item->customView) wanted.push_back(item->customView);
        if (top->titleView) wanted.push_back(top->titleView);
    }
    // The label, background and shadow are made together on the first layout and reused on later
    // ones.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFontOfSize(17, FontWeightSemibold));
        titleLabel_->textAlignment = TextAlignment::Center;
        background_ = std::make_shared<ImageView>();
        shadow_ = std::make_shared<ImageView>();
    }
    wanted.insert(wanted.end(), {titleLabel_, background_, shadow_});
    // Subviews are copied first because removing a view changes the list being walked; any view
    // not of the top item, such as one from an item popped earlier, leaves.
    for (const auto& sub : std::vector(subviews()))
        if (std::find(wanted.begin(), wanted.end(), sub) == wanted.end()) sub->removeFromSuperview();
    Rect b = bounds();
    // The background reaches up above the bar by its distance from the top of its superview: a bar
    // at y 20 and 44 tall gets a background from y -20, 64 tall.
    const Float underStatusBar = std::max<Float>(0, frame().minY());
    background_->setFrame(Rect{0, -underStatusBar, b.width(), b.height() + underStatusBar});
    background_->setImage(backgroundImage);
    background_->setBackgroundColor(
        backgroundImage ? std::nullopt : std::optional(barTintColor.value_or(Color::colorWithWhite(0.97))));
    // Without a shadow image the line is a half-point, 30% black hairline just below the bar.
    const Float shadowHeight = shadowImage ? shadowImage->size().height : 0.5;
    shadow_->setImage(shadowImage);
    shadow_->setBackgroundColor(shadowImage ? std::nullopt : std::optional(Color::colorWithWhite(0, 0.3)));
    shadow_->setFrame(Rect{0, b.height(), b.width(), shadowHeight});
    // Indexes 0 and 1 keep the background and the shadow behind the items and the title.
    if (background_->superview().get() != this) insertSubview(background_, 0);
    if (shadow_->superview().get() != this) insertSubview(shadow_, 1);
    // The label is hidden first and shown again only when the top item has a text title and no
    // title view.
    titleLabel_->setHidden(true);
    if (!top) return;
    // Items keep their own bounds size and are centred vertically; the space left between left and
    // right is what the title may use.
    Float left = 8, right = b.width() - 8;
    for (const auto& item : top->leftBarButtonItems)
        if (item && item->customView) {
            Size s = item->customView->bounds().size;
            item->customView->setFrame(Rect{left, (b.height() - s.height) / 2, s.width, s.height});
            if (item->customView->superview().get() != this) addSubview(item->customView);
            left += s.width + 8;
        }
    for (const auto& item : top->rightBarButtonItems)
        if (item && item->customView) {
            Size s = item->customView->bounds().size;
            item->customView->setFrame(Rect{right - s.width, (b.height() - s.height) / 2, s.width, s.height});
            if (item->customView->superview().get() != this) addSubview(item->customView);
            right -= s.width + 8;
        }
    if (top->titleView) {
        Size s = top->titleView->bounds().size;
        top->titleView->setCenter({b.midX(), b.midY()});
        top->titleView->setBounds(Rect{0, 0, s.width, s.height});
        if (top->titleView->superview().get() != this) addSubview(top->titleView);
    } else if (!top->title.empty()) {
        // The title, centred on the bar where the items leave room, else beside them; cut at its end.
        titleLabel_->setText(top->title);
        titleLabel_->setTextColor(titleTextColor.value_or(Color::blackColor()));
        const Float room = std::max<Float>(0, right - left);
        // On a 320-wide bar with one 44-wide left item, left is 60 and right 312, so a 100-wide
        // title starts at 110, the centre; with left at 200 it is pushed to 200, and a title wider
        // than the room is cut to it.
        const Float width = std::min(std::ceil(titleLabel_->sizeThatFits({0, 0}).width), room);
        Float x = std::clamp(b.midX() - width / 2, left, right - width);
        titleLabel_->setFrame(Rect{x, 0, width, b.height()});
        titleLabel_->setHidden(false);
        if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
    }
}

std::string NavigationBar::displayedText() const {
    NavigationItem* top = topItem();
    // A bar without an item, or whose item shows a title view, answers an empty string.
    return top && !top->titleView ? top->title : "";
}

void Toolbar::layoutSubviews() {
    // Items without a custom view take no space; the others go left to right from 8 points in with
    // 8-point gaps, centred vertically.
    Float x = 8;
    Rect b = bounds();
    for (const auto& item : items)
        if (item && item->customView) {
            Size s = item->customView->bounds().size;
            item->customView->setFrame(Rect{x, (b.height() - s.height) / 2, s.width, s.height});
            if (item->customView->superview().get() != this) addSubview(item->customView);
            x += s.width + 8;
        }
}

std::string TabBar::displayedText() const {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += " | ";
        // Titles are joined with " | " and the selected one is bracketed: titles A and B with
        // index 1 give "A | [B]".
        out += (static_cast<int>(i) == selectedIndex ? "[" + items[i]->title + "]" : items[i]->title);
    }
    return out;
}

namespace {

// One tab: its image over its title, as the platform names the view.
class TabBarButton : public View {
public:
    using View::View;
    std::string className() const override { return "UITabBarButton"; }
};

// The title's 12-point band ends 4 points above the bottom of the 49-point button, so it starts at
// y 33.
constexpr Float kTabBarHeight = 49;
constexpr Float kTabImageTop = 6;
constexpr Float kTabTitleHeight = 12;
constexpr Float kTabTitleBottom = 4;

}  // namespace

Color TabBar::selectedColor() const {
    if (standardAppearance && standardAppearance->selectedTitleColor)
        return *standardAppearance->selectedTitleColor;
    return tintColor();
}

Color TabBar::unselectedColor() const {
    return unselectedItemTintColor.value_or(Color::colorWithWhite(0.56));
}

std::shared_ptr<Image> TabBar::currentShadowImage() const {
    // With an appearance set, its shadow image is used even when it has none, and the bar's own
    // shadowImage is ignored.
    if (standardAppearance) return standardAppearance->shadowImage;
    return shadowImage;
}

void TabBar::layoutSubviews() {
    // Adding views asks for another layout: build only when what the bar shows has changed.
    const Rect b = bounds();
    // The snapshot holds the shadow image, each item and its two images by identity, the titles by
    // value, the selected index and the size.
    Shown now{{currentShadowImage().get()}, {}, selectedIndex, b.size};
    for (const TabBarItem* item : items) {
        now.pointers.insert(now.pointers.end(), {item, item->image.get(), item->selectedImage.get()});
        now.titles.push_back(item->title);
    }
    // The first layout always builds, since each build leaves at least the shadow in shown_; later
    // layouts, including the one the added views request, return while the snapshot is unchanged.
    if (!shown_.empty() && now == shownState_) return;
    shownState_ = std::move(now);
    for (const auto& view : shown_) view->removeFromSuperview();
    shown_.clear();
    // The shadow line lies along the bar's top edge, above it, as tall as its image (a hairline when
    // none is set).
    auto shadow = std::make_shared<ImageView>(currentShadowImage());
    const Float shadowHeight = shadow->image() ? shadow->image()->size().height : 0.5;
    shadow->setFrame(Rect{0, -shadowHeight, b.width(), shadowHeight});
    if (!shadow->image()) shadow->setBackgroundColor(Color::colorWithWhite(0, 0.3));
    addSubview(shadow);
    shown_.push_back(shadow);
    if (items.empty()) return;
    // Each item gets an equal share: on a 375-wide bar with 3 items, button i spans x from 125 i
    // to 125 (i + 1).
    const Float width = b.width() / static_cast<Float>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TabBarItem& item = *items[i];
        const bool selected = static_cast<int>(i) == selectedIndex;
        const Color colour = selected ? selectedColor() : unselectedColor();
        auto button =
            std::make_shared<TabBarButton>(Rect{width * static_cast<Float>(i), 0, width, kTabBarHeight});
        auto image = selected && item.selectedImage ? item.selectedImage : item.image;
        // Images not marked always original become templates, so the icon's tint colour paints
        // them in the selected or unselected colour.
        if (image && image->renderingMode() != ImageRenderingMode::AlwaysOriginal)
            image = image->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate);
        auto icon = std::make_shared<ImageView>(image);
        const Size s = icon->bounds().size;
        icon->setFrame(Rect{(width - s.width) / 2, kTabImageTop, s.width, s.height});
        icon->setTintColor(colour);
        button->addSubview(icon);
        auto title = std::make_shared<Label>(
            Rect{0, kTabBarHeight - kTabTitleBottom - kTabTitleHeight, width, kTabTitleHeight});
        title->setText(item.title);
        title->setFont(Font::systemFontOfSize(10, FontWeightMedium));
        title->setTextColor(colour);
        title->textAlignment = TextAlignment::Center;
        button->addSubview(title);
        addSubview(button);
        shown_.push_back(button);
    }
}

void TabBar::drawRect(const Rect&) {
    cg::Context* ctx = GraphicsGetCurrentContext();
    if (!ctx) return;
    const Rect b = bounds();
    // The appearance's background colour comes first (0.97 white when unset), then the background
    // image, then barTintColor or the same white.
    if (standardAppearance) {
        ctx->setFillColor(
            standardAppearance->backgroundColor.value_or(Color::colorWithWhite(0.97)).CGColor());
        ctx->fillRect(b);
    } else if (backgroundImage) {
        backgroundImage->drawInRect(b);
    } else {
        ctx->setFillColor(barTintColor.value_or(Color::colorWithWhite(0.97)).CGColor());
        ctx->fillRect(b);
    }
}

}  // namespace ui
