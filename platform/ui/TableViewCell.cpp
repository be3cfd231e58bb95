/*
 * Creates a table cell's content view, labels and image view on first request, lays them out, and
 * measures the height the content needs. Each accessor makes its view once and adds it to the
 * content view, which is itself made on demand. systemLayoutSizeFittingSize relays the cell out
 * several times. It first probes which multi-line labels grow with the cell's height, then changes
 * the height until those labels hold their text. Finally it raises the height to cover content
 * subviews that do not follow the cell's height.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {
namespace {

// The view that holds a cell's content, named as the platform names it (touch filters test it).
class TableViewCellContentView : public View {
public:
    using View::View;
    std::string className() const override { return "UITableViewCellContentView"; }
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : ReusableView(Rect{0, 0, 320, 44}), style_(style) {
    // reuseIdentifier is not a member declared by this class, so it is assigned in the body rather
    // than in the initializer list.
    this->reuseIdentifier = std::move(reuseIdentifier);
}

std::shared_ptr<View> TableViewCell::contentView() {
    if (!content_) {
        content_ = std::make_shared<TableViewCellContentView>(bounds());
        content_->autoresizingMask = ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight;
        // With a background view set, index 1 leaves slot 0 to it, so the content draws above the
        // background.
        insertSubview(content_, backgroundView ? 1 : 0);
    }
    return content_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!text_) {
        text_ = std::make_shared<Label>();
        contentView()->addSubview(text_);
    }
    return text_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // No label is made for this style, so every call here returns null.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detail_) {
        detail_ = std::make_shared<Label>();
        // Subtitle's detail line is the smaller 12 points; Value1 and Value2 use 17.
        detail_->setFont(Font::systemFontOfSize(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        contentView()->addSubview(detail_);
    }
    return detail_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!image_) {
        image_ = std::make_shared<ImageView>();
        contentView()->addSubview(image_);
    }
    return image_;
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    // The animated flag is ignored; only the selected background's visibility follows the state.
    if (selectedBackgroundView) selectedBackgroundView->setHidden(!selected);
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    placeBackgroundViews(backgroundView, selectedBackgroundView, selected_);
    // The accessory takes the right edge; the content view the rest.
    Float accessoryWidth = 0;
    if (accessoryView) {
        Size s = accessoryView->bounds().size;
        accessoryView->setFrame(
            Rect{b.width() - 15 - s.width, (b.height() - s.height) / 2, s.width, s.height});
        if (accessoryView->superview().get() != this) addSubview(accessoryView);
        // A custom accessory view reserves its width plus a 15-point margin; a standard accessory
        // type reserves a fixed 33. A 24-wide view in a 320 cell puts it at x 281 and gives the
        // content view 281.
        accessoryWidth = s.width + 15;
    } else if (accessoryType != TableViewCellAccessoryType::None) {
        accessoryWidth = 33;
    }
    if (content_) content_->setFrame(Rect{0, 0, b.width() - accessoryWidth, b.height()});
    Rect c = content_ ? content_->bounds() : b;
    Float x = 15;
    if (image_ && image_->image()) {
        Size s = image_->image()->size();
        image_->setFrame(Rect{x, (c.height() - s.height) / 2, s.width, s.height});
        x += s.width + 15;
    }
    // The label width is the content width less the left inset and a 15-point right margin. With a
    // 30-wide image in a 320 content view, x is 60 and width 245; it never goes below 0.
    Float width = std::max<Float>(0, c.width() - x - 15);
    auto fit = [&](const std::shared_ptr<Label>& l) {
        return l ? std::ceil(l->sizeThatFits({width, 0}).height) : 0;
    };
    if (style_ == TableViewCellStyle::Subtitle && detail_) {
        Float th = fit(text_), dh = fit(detail_);
        // Text and detail are stacked and centred together in the content view's height.
        Float y = (c.height() - th - dh) / 2;
        if (text_) text_->setFrame(Rect{x, y, width, th});
        detail_->setFrame(Rect{x, y + th, width, dh});
    } else {
        if (text_) text_->setFrame(Rect{x, 0, width, c.height()});
        if (detail_) {
            Size s = detail_->sizeThatFits({width, 0});
            // The detail label is right-aligned at its fitted width and may overlap the full-width
            // text label.
            detail_->setFrame(Rect{c.width() - 15 - s.width, 0, s.width, c.height()});
        }
    }
}

namespace {

void collectLabels(View& view, std::vector<std::shared_ptr<Label>>& out) {
    for (const auto& sub : view.subviews()) {
        // Hidden subtrees are skipped entirely; only visible labels with numberOfLines other than
        // 1 can wrap.
        if (sub->isHidden()) continue;
        if (auto label = std::dynamic_pointer_cast<Label>(sub); label && label->numberOfLines() != 1)
            out.push_back(label);
        collectLabels(*sub, out);
    }
}

}  // namespace

Size TableViewCell::systemLayoutSizeFittingSize(Size targetSize) {
    auto layoutAt = [&](Float height) {
        setFrame(Rect{frame().origin, Size{targetSize.width, std::max<Float>(0, height)}});
        layoutIfNeeded();
    };
    Float height = bounds().height();
    layoutAt(height);
    auto content = contentView();
    std::vector<std::shared_ptr<Label>> labels;
    collectLabels(*content, labels);
    // Which wrapping labels follow the cell's height, and how fast: the layout is the cell's own
    // (autoresizing, layoutSubviews), so it is asked rather than guessed.
    constexpr Float kProbe = 100;
    std::vector<Float> before;
    for (const auto& label : labels) before.push_back(label->bounds().height());
    layoutAt(height + kProbe);
    std::vector<std::pair<std::shared_ptr<Label>, Float>> followers;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The slope is label growth per point of cell growth: a label that grows 50 over the
        // 100-point probe has slope 0.5.
        const Float slope = (labels[i]->bounds().height() - before[i]) / kProbe;
        if (slope > 0.01) followers.emplace_back(labels[i], slope);
    }
    // The height is restored before fitting so the passes start from the cell's own height.
    layoutAt(height);
    // Each pass fits the most demanding label; a layout that shares growth unevenly needs another.
    for (int pass = 0; pass < 4 && !followers.empty(); ++pass) {
        std::optional<Float> change;
        for (const auto& [label, slope] : followers) {
            const Size bounds = label->bounds().size;
            const Float need = std::ceil(label->sizeThatFits({bounds.width, 0}).height);
            // The height change that makes this label fit: need 60, current 40, slope 0.5 gives a
            // step of 40.
            const Float step = (need - bounds.height) / slope;
            change = change ? std::max(*change, step) : step;
        }
        // Fitting stops once the largest step is under half a point, or after four passes.
        if (std::abs(*change) < 0.5) break;
        height = std::max<Float>(0, height + *change);
        layoutAt(height);
    }
    for (const auto& sub : content->subviews()) {
        const unsigned followsHeight = ViewAutoresizingFlexibleHeight | ViewAutoresizingFlexibleTopMargin;
        // Subviews that neither stretch nor move with the height set a floor at their bottom edge.
        if (!sub->isHidden() && !(sub->autoresizingMask & followsHeight))
            height = std::max(height, sub->frame().maxY());
    }
    return {targetSize.width, std::ceil(height)};
}

}  // namespace ui
