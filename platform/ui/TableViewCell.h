// ui::TableViewCell: a row of a table view: a content view, the standard labels and image view of
// its style, accessory, selection and background views. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ReusableView.h"

namespace ui {

class Label;
class ImageView;

enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSelectionStyle { None = 0, Blue, Gray, Default };

class TableViewCell : public ReusableView {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = "");

    TableViewCellStyle style() const { return style_; }
    // Made on first use; subviews of a cell go into the content view.
    std::shared_ptr<View> contentView();
    std::shared_ptr<Label> textLabel();
    // None for the default style, as the platform.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView;
    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView;
    std::shared_ptr<View> selectedBackgroundView;
    EdgeInsets separatorInset{0, 15, 0, 0};

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    void prepareForReuse() override {}
    void layoutSubviews() override;
    // The size the cell's content needs at the target's width, the cell laid out at it: its own height
    // (a new cell's is its nib's) grown or shrunk until each wrapping label whose height follows the
    // cell's holds its text (measured with its font at its width), and no shorter than the content
    // views whose place and height do not follow the cell's. What a table's self-sizing rows ask.
    virtual Size systemLayoutSizeFittingSize(Size targetSize);
    std::string className() const override { return "UITableViewCell"; }

private:
    TableViewCellStyle style_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> text_, detail_;
    std::shared_ptr<ImageView> image_;
    bool selected_ = false, highlighted_ = false;
};

}  // namespace ui
