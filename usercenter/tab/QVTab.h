// QVTab: a segmented tab strip: equal-width title buttons with separator lines, one highlighted,
// reporting taps to its delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class QVTab;

class QVTabDelegate {
public:
    virtual ~QVTabDelegate() = default;
    virtual void tab(QVTab& tab, long didSelectedItemNumber) = 0;
};

class QVTab : public ui::View {
public:
    // Item buttons carry this tag plus their index; separators carry tags below it.
    static constexpr int kItemTagBase = 1000;

    // The only way to make a strip: it clips to its bounds and draws its border in the line colour.
    static std::shared_ptr<QVTab> initWithFrame(const ui::Rect& frame, double lineWidth,
                                                const ui::Color& lineColor);

    // Keeps the colours and adds one item per title (an empty list adds nothing), the selected one
    // highlighted, with separators between them. A second call adds a second set on top.
    void setItemsWithTitle(const std::vector<std::string>& titles, const ui::Color& normalItemColor,
                           const ui::Color& selectItemColor, const ui::Color& normalTitleColor,
                           const ui::Color& selectTitleColor, double titleTextSize, long selectItemNumber);
    // An item's touch-up-inside: highlights it and tells the delegate, even when it was selected.
    void clickedButton(ui::Button& sender);
    // Highlights the item of that index without telling the delegate.
    void setTabStateIndex(long index);

    std::weak_ptr<QVTabDelegate> delegate;

    std::string className() const override { return "QVTab"; }

    QVTab(const ui::Rect& frame, double lineWidth, const ui::Color& lineColor);

private:
    void recolour(long selected);

    double lineWidth_;
    ui::Color lineColor_;
    ui::Color normalItemColor_, selectItemColor_, normalTitleColor_, selectTitleColor_;
};
