// QVDropdownMenu: a title button with an arrow that opens a list of options over the key window;
// picking one puts it on the button and tells the delegate, a tap elsewhere closes the list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class QVDropdownMenu;

class QVDropdownMenuDataSource {
public:
    virtual ~QVDropdownMenuDataSource() = default;
    virtual unsigned long numberOfOptionsInDropdownMenu(QVDropdownMenu& menu) = 0;
    virtual double dropdownMenu_heightForOptionAtIndex(QVDropdownMenu& menu, unsigned long index) = 0;
    virtual std::string dropdownMenu_titleForOptionAtIndex(QVDropdownMenu& menu, unsigned long index) = 0;
    // Optional: none leaves the option without an icon.
    virtual std::shared_ptr<ui::Image> dropdownMenu_iconForOptionAtIndex(QVDropdownMenu&, unsigned long) {
        return nullptr;
    }
};

// Every message is optional.
class QVDropdownMenuDelegate {
public:
    virtual ~QVDropdownMenuDelegate() = default;
    virtual void dropdownMenuWillShow(QVDropdownMenu&) {}
    virtual void dropdownMenuDidShow(QVDropdownMenu&) {}
    virtual void dropdownMenuWillHidden(QVDropdownMenu&) {}
    virtual void dropdownMenuDidHidden(QVDropdownMenu&) {}
    virtual void dropdownMenu_didSelectOptionAtIndex_optionTitle(QVDropdownMenu&, unsigned long,
                                                                 const std::string&) {}
};

class QVDropdownMenu : public ui::View,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::GestureRecognizerDelegate {
public:
    static std::shared_ptr<QVDropdownMenu> initWithFrame(const ui::Rect& frame);
    // An interface file makes the menu with its frame, then wakes it with awakeFromNib, which builds
    // it as initWithFrame does, at the frame it has by then.
    explicit QVDropdownMenu(const ui::Rect& frame) : ui::View(frame) {}
    void awakeFromNib();

    std::weak_ptr<QVDropdownMenuDataSource> dataSource;
    std::weak_ptr<QVDropdownMenuDelegate> delegate;

    // Setters that also update the views.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const ui::Color& titleBgColor() const { return titleBgColor_; }
    void setTitleBgColor(const ui::Color& color);
    const ui::Font& titleFont() const { return titleFont_; }
    void setTitleFont(const ui::Font& font);
    const ui::Color& titleColor() const { return titleColor_; }
    void setTitleColor(const ui::Color& color);
    // 0 left, 1 centre, 2 right; other values are only kept.
    std::int64_t titleAlignment() const { return titleAlignment_; }
    void setTitleAlignment(std::int64_t alignment);
    const ui::EdgeInsets& titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(const ui::EdgeInsets& insets);
    std::shared_ptr<ui::Image> rotateIcon() const { return rotateIcon_; }
    void setRotateIcon(std::shared_ptr<ui::Image> icon);
    ui::Size rotateIconSize() const { return rotateIconSize_; }
    void setRotateIconSize(ui::Size size);

    // Plain settings; the option styles apply to option rows made afterwards.
    double rotateIconRight = 0;  // gap right of the arrow; 0 means 7.5
    ui::Color optionBgColor = ui::Color::colorWithRed(64 / 255.0, 151 / 255.0, 1, 0.5);
    ui::Font optionFont = ui::Font::systemFontOfSize(13);
    ui::Color optionTextColor = ui::Color::blackColor();
    std::int64_t optionTextAlignment = 1;
    std::int64_t optionNumberOfLines = 0;
    ui::Color optionLineColor = ui::Color::whiteColor();
    ui::Size optionIconSize{0, 0};
    double animateTime = 0.25;

    bool isOpened() const { return isOpened_; }
    double listHeight() const { return listHeight_; }
    const std::vector<double>& cellHeights() const { return cellHeights_; }
    std::shared_ptr<ui::Button> mainBtn() const { return mainBtn_; }
    std::shared_ptr<ui::ImageView> arrowMark() const { return arrowMark_; }
    std::shared_ptr<ui::TableView> optionsList() const { return optionsList_; }
    std::shared_ptr<ui::View> floatView() const { return floatView_; }
    // The clear view over the key window while the list is open (none when closed).
    std::shared_ptr<ui::View> currentCoverView() const { return coverView_; }

    void reloadOptionsData();
    void clickMainBtn(ui::Button& button);
    void showDropDown();
    void hideDropDown();
    // The menu's origin in the key window.
    ui::Point getScreenPosition() const;
    static std::shared_ptr<ui::Window> getCurrentKeyWindow();

    void layoutSubviews() override;
    std::string className() const override { return "QVDropdownMenu"; }

    // The option list.
    long tableView_numberOfRowsInSection(ui::TableView&, long) override;
    std::optional<ui::Float> tableView_heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    // A tap on an option goes to the list, not to the cover.
    bool gestureRecognizer_shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override;

protected:
    // A new size lays the closed menu out again (an open list stays where it is).
    void boundsSizeChanged(ui::Size oldSize) override;

private:
    // initPropertys, initViews and initFrame, the steps of both ways in.
    void setUpWithFrame(const ui::Rect& frame);
    void initPropertys();
    void initViews();
    void initFrame(const ui::Rect& frame);
    void placeButtonArrowAndList(ui::Size size);
    double arrowRight() const { return rotateIconRight == 0 ? 7.5 : rotateIconRight; }
    std::shared_ptr<ui::View> coverView();

    double listHeight_ = 0;
    std::vector<double> cellHeights_;
    bool isOpened_ = false;
    std::string title_;
    ui::Color titleBgColor_;
    ui::Font titleFont_;
    ui::Color titleColor_;
    std::int64_t titleAlignment_ = 0;
    std::shared_ptr<ui::Image> rotateIcon_;
    ui::Size rotateIconSize_;
    ui::EdgeInsets titleEdgeInsets_;
    std::shared_ptr<ui::Button> mainBtn_;
    std::shared_ptr<ui::ImageView> arrowMark_;
    std::shared_ptr<ui::TableView> optionsList_;
    std::shared_ptr<ui::View> floatView_;
    std::shared_ptr<ui::View> coverView_;
};
