/*
 * Builds a segmented strip: the constructor sets the border, setItemsWithTitle lays out one button
 * per title with separators between them, and recolour repaints the buttons by their tags. Buttons
 * are found again only by tag minus kItemTagBase, and both taps and setTabStateIndex use that
 * value as the index.
 */
#include "usercenter/tab/QVTab.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

std::shared_ptr<QVTab> QVTab::initWithFrame(const ui::Rect& frame, double lineWidth,
                                            const ui::Color& lineColor) {
    return std::make_shared<QVTab>(frame, lineWidth, lineColor);
}

QVTab::QVTab(const ui::Rect& frame, double lineWidth, const ui::Color& lineColor)
    : ui::View(frame), lineWidth_(lineWidth), lineColor_(lineColor) {
    // Clipping keeps the items inside the bordered frame.
    setClipsToBounds(true);
    layer().borderWidth = lineWidth;
    layer().borderColor = lineColor.CGColor();
}

void QVTab::setItemsWithTitle(const std::vector<std::string>& titles, const ui::Color& normalItemColor,
                              const ui::Color& selectItemColor, const ui::Color& normalTitleColor,
                              const ui::Color& selectTitleColor, double titleTextSize,
                              long selectItemNumber) {
    normalItemColor_ = normalItemColor;
    selectItemColor_ = selectItemColor;
    normalTitleColor_ = normalTitleColor;
    selectTitleColor_ = selectTitleColor;
    // Without titles there is no item width to share out.
    if (titles.empty()) return;
    const long count = static_cast<long>(titles.size());
    // Each item gets an equal share of the current width: 300 points and 3 titles give items 100
    // wide at x 0, 100 and 200.
    const double width = bounds().size.width / static_cast<double>(count);
    const double height = bounds().size.height;
    auto self = this->self<QVTab>();
    for (long i = 0; i < count; ++i) {
        auto item = ui::Button::buttonWithType(ui::ButtonType::Custom);
        item->setFrame({{width * static_cast<double>(i), 0}, {width, height}});
        item->setTitle(titles[static_cast<std::size_t>(i)], ui::ControlStateNormal);
        item->titleLabel()->setFont(ui::Font::systemFontOfSize(titleTextSize));
        item->tag = kItemTagBase + static_cast<int>(i);
        // A selectItemNumber outside 0 to count-1 leaves every item unselected.
        const bool selected = i == selectItemNumber;
        item->setTitleColor(selected ? selectTitleColor : normalTitleColor, ui::ControlStateNormal);
        item->setBackgroundColor(selected ? selectItemColor : normalItemColor);
        item->addTarget(self, &QVTab::clickedButton, ui::ControlEventTouchUpInside);
        addSubview(item);
    }
    // Starting from 1 gives count - 1 lines centred on each inner boundary: with lineWidth 1, the
    // example above places them at x 99.5 and 199.5.
    for (long k = 1; k < count; ++k) {
        auto line = std::make_shared<ui::View>(
            ui::Rect{{width * static_cast<double>(k) - lineWidth_ / 2, 0}, {lineWidth_, height}});
        line->setBackgroundColor(lineColor_);
        addSubview(line);
    }
}

void QVTab::recolour(long selected) {
    for (const auto& sub : subviews()) {
        auto item = std::dynamic_pointer_cast<ui::Button>(sub);
        // Non-button subviews and buttons tagged below the base are skipped, so separators are
        // never recoloured.
        if (!item || item->tag < kItemTagBase) continue;
        const bool isSelected = item->tag - kItemTagBase == selected;
        item->setTitleColor(isSelected ? selectTitleColor_ : normalTitleColor_, ui::ControlStateNormal);
        item->setBackgroundColor(isSelected ? selectItemColor_ : normalItemColor_);
    }
}

void QVTab::clickedButton(ui::Button& sender) {
    // The index comes from the tag, so item tags must stay kItemTagBase + i.
    const long index = sender.tag - kItemTagBase;
    recolour(index);
    // A delegate that has gone away is simply not told.
    if (auto target = delegate.lock()) target->tab(*this, index);
}

void QVTab::setTabStateIndex(long index) {
    recolour(index);
}
