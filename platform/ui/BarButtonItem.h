// ui::BarButtonItem and the bars that show items: navigation bar, toolbar and tab bar. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView;
class Label;
struct NavigationItem;
struct TabBarItem;

enum class BarButtonSystemItem {
    Done = 0,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo
};
enum class BarButtonItemStyle { Plain = 0, Bordered, Done };

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem() = default;
    BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
        : title(std::move(title)), style(style), action(std::move(action)) {}
    BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action)
        : image(std::move(image)), style(style), action(std::move(action)) {}
    BarButtonItem(BarButtonSystemItem item, Action action) : systemItem(item), action(std::move(action)) {}
    explicit BarButtonItem(std::shared_ptr<View> customView) : customView(std::move(customView)) {}

    std::string title;
    std::shared_ptr<Image> image;
    BarButtonItemStyle style = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem;
    std::shared_ptr<View> customView;
    bool enabled = true;
    int tag = 0;
    Float width = 0;
    std::optional<Color> tintColor;
    std::string accessibilityLabel;
    bool isAccessibilityElement = false;
    Action action;

    // What a tap on the item does: its action (a custom view handles its own touches).
    void tap() {
        if (enabled && action) action(*this);
    }
};

// Shows the top navigation item's title (or title view) and bar items.
class NavigationBar : public View {
public:
    using View::View;
    std::vector<NavigationItem*> items;  // bottom to top; owned by the controllers
    NavigationItem* topItem() const { return items.empty() ? nullptr : items.back(); }
    std::shared_ptr<Image> backgroundImage;
    std::shared_ptr<Image> shadowImage;
    std::optional<Color> barTintColor;
    std::optional<Color> titleTextColor;  // black when none
    bool translucent = true;
    // Puts the top item's title view (or its title) and custom views into the bar, over its
    // background: the background image, else the bar tint, else the platform's light grey, reaching
    // up under the status bar; the shadow image (a hairline when none) runs along its bottom edge,
    // below it.
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, 44}; }
    std::string className() const override { return "UINavigationBar"; }
    std::string displayedText() const override;

private:
    std::shared_ptr<Label> titleLabel_;  // shows the top item's title when it has no title view
    std::shared_ptr<ImageView> background_;
    std::shared_ptr<ImageView> shadow_;
};

class Toolbar : public View {
public:
    using View::View;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    std::optional<Color> barTintColor;
    bool translucent = true;
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, 44}; }
    std::string className() const override { return "UIToolbar"; }
};

// A tab bar's look from system version 15 on: background colour, shadow image and the colour of the
// selected item's title (of the stacked layout).
struct TabBarAppearance {
    std::optional<Color> backgroundColor;
    std::shared_ptr<Image> shadowImage;
    std::optional<Color> selectedTitleColor;
};

// Draws its background, the shadow line above it and one button per item: the item's image (the
// selected one when selected; images that are not drawn in their own colours take the title's colour)
// over its title. Set items and selectedIndex through the controller, which lays the bar out again.
class TabBar : public View {
public:
    using View::View;
    std::vector<TabBarItem*> items;  // owned by the controllers
    int selectedIndex = -1;
    std::optional<Color> barTintColor;
    std::optional<Color> unselectedItemTintColor;
    std::shared_ptr<Image> backgroundImage;
    std::shared_ptr<Image> shadowImage;
    std::optional<TabBarAppearance> standardAppearance;
    std::optional<TabBarAppearance> scrollEdgeAppearance;
    Size sizeThatFits(Size size) const override { return {size.width, 49}; }
    std::string className() const override { return "UITabBar"; }
    std::string displayedText() const override;
    void layoutSubviews() override;
    void drawRect(const Rect&) override;

private:
    Color selectedColor() const;
    Color unselectedColor() const;
    std::shared_ptr<Image> currentShadowImage() const;

    // What the views in shown_ were built for.
    struct Shown {
        std::vector<const void*> pointers;  // shadow image, then each item and its two images
        std::vector<std::string> titles;
        int selectedIndex = -1;
        Size size;
        bool operator==(const Shown&) const = default;
    };
    std::vector<std::shared_ptr<View>> shown_;  // the shadow line and the item buttons
    Shown shownState_;
};

}  // namespace ui
