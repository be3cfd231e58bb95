// ui::Switch and ui::PageControl: small value controls that send value-changed on a tap. Main thread only.
#pragma once

#include <optional>

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor;
    std::optional<Color> thumbTintColor;
    // A tap flips the switch and sends value-changed.
    void toggle();
    Size sizeThatFits(Size) const override { return {51, 31}; }
    void drawRect(const Rect& rect) override;  // the track in the on tint (or grey rim) and the thumb
    std::string className() const override { return "UISwitch"; }
    std::string displayedText() const override { return on_ ? "on" : "off"; }

private:
    bool on_ = false;
};

class PageControl : public Control {
public:
    using Control::Control;
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    std::optional<Color> pageIndicatorTintColor;
    std::optional<Color> currentPageIndicatorTintColor;
    // A tap on the right half moves a page on, on the left half a page back, and sends
    // value-changed when the page changed.
    void tapSide(bool right);
    Size sizeForNumberOfPages(int pages) const { return {pages > 0 ? 16.0 * pages - 9 + 14 : 0, 37}; }
    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
    void drawRect(const Rect& rect) override;  // one dot a page, the current one in its tint
    std::string className() const override { return "UIPageControl"; }
    std::string displayedText() const override;

private:
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace ui
