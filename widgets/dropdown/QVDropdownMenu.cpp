/*
 * Implements a dropdown menu: a title button with an arrow above a non-scrolling option table, all
 * inside a float view that normally sits in the menu itself. Opening moves the float view onto a
 * clear cover view over the key window, at the menu's window position, and animates the table open
 * to the data source's option heights. A tap on the cover, a second tap on the button or a chosen
 * option animates it shut and puts the float view back in the menu. The data source supplies
 * options and the delegate hears show, hide and selection. Setup must run, from initWithFrame or
 * awakeFromNib, before any setter, since the setters use the built subviews.
 */
#include "widgets/dropdown/QVDropdownMenu.h"

#include <numbers>

#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

// Reuse identifier, and the tags that find a reused option cell's title label and icon view again.
constexpr const char* OptionCellIdentifier = "MenuOptionListCell";
constexpr int OptionTitleTag = 999;
constexpr int OptionIconTag = 888;

}  // namespace

// Setup runs after make_shared because initViews calls shared_from_this, which needs the menu
// already owned by a shared_ptr.
std::shared_ptr<QVDropdownMenu> QVDropdownMenu::initWithFrame(const ui::Rect& frame) {
    auto menu = std::make_shared<QVDropdownMenu>(frame);
    menu->setUpWithFrame(frame);
    return menu;
}

// A menu loaded from a nib is set up here, at its nib frame.
void QVDropdownMenu::awakeFromNib() {
    setUpWithFrame(frame());
}

// Order matters: the fields get their defaults, then the subviews are built, then they are placed
// at the frame's size.
void QVDropdownMenu::setUpWithFrame(const ui::Rect& frame) {
    initPropertys();
    initViews();
    initFrame(frame);
}

// The defaults live in the fields only: the button shows them once their setters are used.
void QVDropdownMenu::initPropertys() {
    title_ = "Please Select";
    titleBgColor_ = ui::Color::colorWithRed(64 / 255.0, 151 / 255.0, 1, 1);
    titleFont_ = ui::Font::boldSystemFontOfSize(15);
    titleColor_ = ui::Color::whiteColor();
    // 0 stands for left, the alignment the button already gets in initViews.
    titleAlignment_ = 0;
    titleEdgeInsets_ = ui::EdgeInsets{0, 0, 0, 10};
    rotateIconRight = 0;
    rotateIcon_.reset();
    rotateIconSize_ = ui::Size{15, 15};
    optionBgColor = ui::Color::colorWithRed(64 / 255.0, 151 / 255.0, 1, 0.5);
    optionFont = ui::Font::systemFontOfSize(13);
    optionTextColor = ui::Color::blackColor();
    optionTextAlignment = 1;
    optionNumberOfLines = 0;
    optionLineColor = ui::Color::whiteColor();
    // A zero icon size leaves the whole row, less 30 points of insets, for the option title.
    optionIconSize = ui::Size{0, 0};
    animateTime = 0.25;
}

void QVDropdownMenu::initViews() {
    // The menu clips, so while it is closed the table below the button stays out of sight.
    setClipsToBounds(true);
    floatView_ = std::make_shared<ui::View>(bounds());
    floatView_->setClipsToBounds(true);
    addSubview(floatView_);

    mainBtn_ = std::make_shared<ui::Button>();
    auto self = std::static_pointer_cast<QVDropdownMenu>(shared_from_this());
    mainBtn_->addTarget(self, &QVDropdownMenu::clickMainBtn, ui::ControlEventTouchUpInside);
    mainBtn_->contentHorizontalAlignment = ui::ControlContentHorizontalAlignment::Left;
    mainBtn_->titleEdgeInsets = ui::EdgeInsets{0, 15, 0, 0};
    mainBtn_->setSelected(false);
    floatView_->addSubview(mainBtn_);

    arrowMark_ = std::make_shared<ui::ImageView>();
    mainBtn_->addSubview(arrowMark_);

    optionsList_ = std::make_shared<ui::TableView>();
    optionsList_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    optionsList_->dataSource = std::static_pointer_cast<ui::TableViewDataSource>(self);
    optionsList_->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    // The table never scrolls; on opening it is sized to the sum of its rows' heights.
    optionsList_->scrollEnabled = false;
    floatView_->addSubview(optionsList_);
}

void QVDropdownMenu::initFrame(const ui::Rect& frame) {
    // The float view fills the menu from origin (0, 0).
    floatView_->setFrame(ui::Rect{0, 0, frame.width(), frame.height()});
    placeButtonArrowAndList(frame.size);
}

void QVDropdownMenu::placeButtonArrowAndList(ui::Size size) {
    const double w = size.width, h = size.height;
    mainBtn_->setFrame(ui::Rect{0, 0, w, h});
    // The arrow is centred vertically, with its right edge arrowRight() in from the button's
    // right; with a 200×40 button, a 15×15 icon and arrowRight() at 10, it lands at (175, 12.5).
    arrowMark_->setFrame(ui::Rect{w - arrowRight() - rotateIconSize_.width, (h - rotateIconSize_.height) / 2,
                                  rotateIconSize_.width, rotateIconSize_.height});
    // The table starts just below the button and keeps its current height.
    optionsList_->setFrame(ui::Rect{0, h, w, optionsList_->frame().height()});
}

void QVDropdownMenu::boundsSizeChanged(ui::Size oldSize) {
    ui::View::boundsSizeChanged(oldSize);
    // While open, the float view lives on the cover at window coordinates, so a resize must not
    // place it again; floatView_ is null before setup.
    if (!isOpened_ && floatView_) initFrame(frame());
}

void QVDropdownMenu::layoutSubviews() {
    ui::View::layoutSubviews();
    if (isOpened_) return;
    // Keeps the float view's origin, unlike initFrame, which resets it to zero.
    floatView_->setFrame(ui::Rect{floatView_->frame().origin, frame().size});
    placeButtonArrowAndList(frame().size);
}

void QVDropdownMenu::setTitle(const std::string& title) {
    title_ = title;
    mainBtn_->setTitle(title, ui::ControlStateNormal);
}

void QVDropdownMenu::setTitleBgColor(const ui::Color& color) {
    titleBgColor_ = color;
    mainBtn_->setBackgroundColor(color);
    // The arrow gets the same background so it blends into the button.
    arrowMark_->setBackgroundColor(color);
}

void QVDropdownMenu::setTitleFont(const ui::Font& font) {
    titleFont_ = font;
    mainBtn_->titleLabel()->setFont(font);
}

void QVDropdownMenu::setTitleColor(const ui::Color& color) {
    titleColor_ = color;
    mainBtn_->setTitleColor(color, ui::ControlStateNormal);
}

void QVDropdownMenu::setTitleAlignment(std::int64_t alignment) {
    titleAlignment_ = alignment;
    using Alignment = ui::ControlContentHorizontalAlignment;
    // 0, 1 and 2 pick left, centre and right; any other value is stored but leaves the button's
    // alignment as it was.
    if (alignment == 0)
        mainBtn_->contentHorizontalAlignment = Alignment::Left;
    else if (alignment == 1)
        mainBtn_->contentHorizontalAlignment = Alignment::Center;
    else if (alignment == 2)
        mainBtn_->contentHorizontalAlignment = Alignment::Right;
}

void QVDropdownMenu::setTitleEdgeInsets(const ui::EdgeInsets& insets) {
    titleEdgeInsets_ = insets;
    mainBtn_->titleEdgeInsets = insets;
}

void QVDropdownMenu::setRotateIcon(std::shared_ptr<ui::Image> icon) {
    rotateIcon_ = icon;
    arrowMark_->setImage(std::move(icon));
}

void QVDropdownMenu::setRotateIconSize(ui::Size size) {
    rotateIconSize_ = size;
    // Placed from the button's current bounds, with the same formula as placeButtonArrowAndList.
    const ui::Rect b = mainBtn_->bounds();
    arrowMark_->setFrame(ui::Rect{b.width() - arrowRight() - size.width, (b.height() - size.height) / 2,
                                  size.width, size.height});
}

void QVDropdownMenu::reloadOptionsData() {
    optionsList_->reloadData();
}

// The button's selected flag follows the open state: showDropDown sets it and hideDropDown clears
// it.
void QVDropdownMenu::clickMainBtn(ui::Button& button) {
    if (button.isSelected())
        hideDropDown();
    else
        showDropDown();
}

std::shared_ptr<ui::Window> QVDropdownMenu::getCurrentKeyWindow() {
    return ui::Window::keyWindow();
}

// The menu's origin in key-window coordinates, where the float view goes when it opens; a menu
// without a superview uses its plain frame origin.
ui::Point QVDropdownMenu::getScreenPosition() const {
    auto parent = superview();
    if (!parent) return frame().origin;
    return parent->convertPointToView(frame().origin, getCurrentKeyWindow().get());
}

// Made on the first opening and dropped at the end of each close, so each opening builds a cover
// at the current window's size. With no key window the cover is zero-sized and not attached.
std::shared_ptr<ui::View> QVDropdownMenu::coverView() {
    if (!coverView_) {
        auto window = getCurrentKeyWindow();
        const ui::Size size = window ? window->bounds().size : ui::Size{};
        coverView_ = std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height});
        coverView_->setBackgroundColor(ui::Color::clearColor());
        if (window) window->addSubview(coverView_);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        // The tap holds the menu weakly, so the cover does not keep the menu alive.
        std::weak_ptr<QVDropdownMenu> weak = std::static_pointer_cast<QVDropdownMenu>(shared_from_this());
        tap->addTarget([weak](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->hideDropDown();
        });
        tap->delegate = std::static_pointer_cast<ui::GestureRecognizerDelegate>(weak.lock());
        coverView_->addGestureRecognizer(tap);
    }
    return coverView_;
}

void QVDropdownMenu::showDropDown() {
    // Set first, so layout passes while open leave the float view where it is.
    isOpened_ = true;
    // The float view moves to the window position; the menu's border is copied onto it because the
    // menu's own layer stays behind.
    floatView_->setFrame(ui::Rect{getScreenPosition(), floatView_->frame().size});
    floatView_->layer().borderColor = layer().borderColor;
    floatView_->layer().borderWidth = layer().borderWidth;
    floatView_->layer().cornerRadius = layer().cornerRadius;
    coverView()->addSubview(floatView_);
    auto self = std::static_pointer_cast<QVDropdownMenu>(shared_from_this());
    // willShow comes before the reload and the height pass, so options the delegate changes here
    // are measured.
    if (auto d = delegate.lock()) d->dropdownMenuWillShow(*this);
    optionsList_->reloadData();

    // With no data source the list opens at zero height; cellForRow later reads cellHeights_ for
    // its frames.
    auto source = dataSource.lock();
    const unsigned long count = source ? source->numberOfOptionsInDropdownMenu(*this) : 0;
    cellHeights_.clear();
    listHeight_ = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const double height = source->dropdownMenu_heightForOptionAtIndex(*this, i);
        cellHeights_.push_back(height);
        listHeight_ += height;
    }
    std::weak_ptr<QVDropdownMenu> weak = self;
    ui::View::animateWithDuration(
        animateTime,
        [&] {
            ui::Rect f = floatView_->frame();
            // Button height plus the list; a 40-point button with three 40-point options gives
            // 160.
            f.size.height = mainBtn_->frame().height() + listHeight_;
            floatView_->setFrame(f);
            // The arrow turns half a turn while the menu is open.
            arrowMark_->setTransform(ui::AffineTransform::rotation(std::numbers::pi));
            ui::Rect list = optionsList_->frame();
            list.size.height = listHeight_;
            optionsList_->setFrame(list);
        },
        [weak](bool) {
            auto menu = weak.lock();
            if (!menu) return;
            if (auto d = menu->delegate.lock()) d->dropdownMenuDidShow(*menu);
        });
    mainBtn_->setSelected(true);
}

void QVDropdownMenu::hideDropDown() {
    // The float view animates back to button height; when the animation ends, the list empties,
    // the float view returns into the menu and the cover goes.
    if (auto d = delegate.lock()) d->dropdownMenuWillHidden(*this);
    std::weak_ptr<QVDropdownMenu> weak = std::static_pointer_cast<QVDropdownMenu>(shared_from_this());
    ui::View::animateWithDuration(
        animateTime,
        [&] {
            ui::Rect f = floatView_->frame();
            f.size.height = mainBtn_->frame().height();
            floatView_->setFrame(f);
            arrowMark_->setTransform(ui::AffineTransform::identity());
        },
        [weak](bool) {
            auto menu = weak.lock();
            if (!menu) return;
            ui::Rect list = menu->optionsList_->frame();
            // The list collapses to zero height at the menu's width, ready for the next opening.
            menu->optionsList_->setFrame(ui::Rect{list.origin.x, list.origin.y, menu->frame().width(), 0});
            // bounds() gives origin (0, 0) at the float view's size, which undoes the window
            // position.
            menu->floatView_->setFrame(menu->floatView_->bounds());
            menu->addSubview(menu->floatView_);
            if (menu->coverView_) menu->coverView_->removeFromSuperview();
            menu->coverView_.reset();
            // isOpened_ clears only when the animation ends, so layout during the close leaves the
            // float view alone.
            menu->isOpened_ = false;
            if (auto d = menu->delegate.lock()) d->dropdownMenuDidHidden(*menu);
        });
    // The button deselects at once rather than when the animation ends.
    mainBtn_->setSelected(false);
}

long QVDropdownMenu::tableView_numberOfRowsInSection(ui::TableView&, long) {
    auto source = dataSource.lock();
    return source ? static_cast<long>(source->numberOfOptionsInDropdownMenu(*this)) : 0;
}

std::optional<ui::Float> QVDropdownMenu::tableView_heightForRowAtIndexPath(ui::TableView&,
                                                                           const ui::IndexPath& path) {
    auto source = dataSource.lock();
    // With no data source every row is zero high; otherwise the height is asked for again rather
    // than read from cellHeights_.
    if (!source) return 0.0;
    return source->dropdownMenu_heightForOptionAtIndex(*this, static_cast<unsigned long>(path.row));
}

std::shared_ptr<ui::TableViewCell> QVDropdownMenu::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    // Styling from the option fields is applied only when a cell is first made, so later changes
    // to those fields reach only new cells.
    auto cell = table.dequeueReusableCellWithIdentifier(OptionCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, OptionCellIdentifier);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        cell->setBackgroundColor(optionBgColor);
        auto title = std::make_shared<ui::Label>();
        title->tag = OptionTitleTag;
        title->setFont(optionFont);
        title->setTextColor(optionTextColor);
        title->setNumberOfLines(static_cast<int>(optionNumberOfLines));
        title->textAlignment = static_cast<ui::TextAlignment>(optionTextAlignment);
        cell->contentView()->addSubview(title);
        auto icon = std::make_shared<ui::ImageView>();
        icon->tag = OptionIconTag;
        cell->contentView()->addSubview(icon);
        // A 0.5-point line across the top of the cell, at the cell's width when it is made.
        auto line = std::make_shared<ui::View>(ui::Rect{0, 0, cell->frame().width(), 0.5});
        line->setBackgroundColor(optionLineColor);
        cell->contentView()->addSubview(line);
    }
    const auto row = static_cast<std::size_t>(path.row);
    const double w = frame().width();
    // The row height comes from the heights gathered on opening; a row beyond them gets 0.
    const double h = row < cellHeights_.size() ? cellHeights_[row] : 0;
    auto title = std::static_pointer_cast<ui::Label>(cell->viewWithTag(OptionTitleTag));
    auto icon = std::static_pointer_cast<ui::ImageView>(cell->viewWithTag(OptionIconTag));
    if (auto source = dataSource.lock()) {
        title->setText(source->dropdownMenu_titleForOptionAtIndex(*this, row));
        // A null icon leaves the reused cell's previous image in place.
        if (auto image = source->dropdownMenu_iconForOptionAtIndex(*this, row)) icon->setImage(image);
    }
    // The title runs from x 15 to 15 points left of the icon: a 200-wide menu with a 20-wide icon
    // gives 200 − 15 − 20 − 15 = 150.
    title->setFrame(ui::Rect{15, 0, w - 15 - optionIconSize.width - 15, h});
    // The icon sits 7.5 points from the right edge, centred in the row's height.
    icon->setFrame(ui::Rect{w - 7.5 - optionIconSize.width, (h - optionIconSize.height) / 2,
                            optionIconSize.width, optionIconSize.height});
    return cell;
}

void QVDropdownMenu::tableView_didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
    // The title is read back from the cell's label, and is empty when no cell comes back for the
    // row.
    std::string text;
    if (auto cell = table.cellForRowAtIndexPath(path))
        if (auto title = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(OptionTitleTag)))
            text = title->text();
    // The chosen title becomes the button's title and goes to the delegate before the menu closes.
    setTitle(text);
    if (auto d = delegate.lock())
        d->dropdownMenu_didSelectOptionAtIndex_optionTitle(*this, static_cast<unsigned long>(path.row), text);
    hideDropDown();
}

bool QVDropdownMenu::gestureRecognizer_shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) {
    auto view = touch.view.lock();
    // Touches on an option cell's content view are refused, so the table handles them as
    // selections; touches anywhere else on the cover close the menu.
    return !(view && view->className() == "UITableViewCellContentView");
}
