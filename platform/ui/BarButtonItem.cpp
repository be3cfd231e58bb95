#include "platform/ui/BarButtonItem.h"

#include <algorithm>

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
    for (const auto& sub : std::vector(subviews()))
        if (std::find(wanted.begin(), wanted.end(), sub) == wanted.end()) sub->removeFromSuperview();
    if (!top) return;
    Rect b = bounds();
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
    }
}

std::string NavigationBar::displayedText() const {
    NavigationItem* top = topItem();
    return top && !top->titleView ? top->title : "";
}

void Toolbar::layoutSubviews() {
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
        out += (static_cast<int>(i) == selectedIndex ? "[" + items[i]->title + "]" : items[i]->title);
    }
    return out;
}

}  // namespace ui
