/*
 * Shows a paged list of posts using the cell, identifier, row height, pull-to-refresh setting and
 * empty-state text that the subclass gives. viewDidLoad wires the table and requests the first
 * page. When that page arrives, firstPageLoaded shows a centred empty-state picture and text if no
 * rows came, and removes it otherwise. Tapping a row opens its "openurl" through QVSuRowLink, or
 * an empty string when the row has none.
 */
#include "usercenter/welfare/QVSuPostListVC.h"

#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "usercenter/welfare/QVSuPostCell.h"
#include "usercenter/welfare/QVSuRowLink.h"
#include "usercenter/welfare/QVSuSdpPost.h"

void QVSuPostListVC::viewDidLoad() {
    QVSuPagedListVC::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clearColor());
    auto table = tableView();
    // The subclass registers its cell under the identifier that cellForRow dequeues.
    registerCell(*table);
    table->rowHeight = rowHeight();
    table->setBackgroundColor(ui::Color::clearColor());
    // The footer is turned on only after the first page, by the base class.
    setShowRefreshHeader(pullsToRefresh());
    tableViewDidTriggerHeaderRefresh();
}

void QVSuPostListVC::viewWillLayoutSubviews() {
    QVSuPagedListVC::viewWillLayoutSubviews();
    const ui::Size size = view()->bounds().size;
    tableView()->setFrame({{0, 0}, size});
    // tempView() builds the empty-state view on its first call even when it is not shown;
    // re-centring keeps it in the middle after a resize.
    tempView()->setCenter({size.width / 2, size.height / 2});
}

std::shared_ptr<ui::View> QVSuPostListVC::tempView() {
    if (tempView_) return tempView_;
    tempView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {200, 120}});
    tempView_->setBackgroundColor(ui::Color::clearColor());
    auto picture = std::make_shared<ui::ImageView>(ui::Rect{{40, 0}, {120, 95}});
    picture->setImage(UIImage_QVColor::sdkImageNamed("qv_tab_noPic.png"));
    tempView_->addSubview(picture);
    auto label = std::make_shared<ui::Label>(ui::Rect{{0, 100}, {200, 20}});
    // The text is read once, when the view is first built.
    label->setText(emptyText());
    label->setTextColor(ui::Color::darkGrayColor());
    label->textAlignment = ui::TextAlignment::Center;
    label->setFont(ui::Font::systemFontOfSize(14));
    tempView_->addSubview(label);
    return tempView_;
}

ns::Dictionary QVSuPostListVC::listParameters() const {
    auto parameters = QVSuSdpPost::sessionParameters({"username", "gid", "cpsId", "appid"});
    // "type" is always sent as "ios", alongside the session fields.
    parameters.set("type", "ios");
    return parameters;
}

void QVSuPostListVC::firstPageLoaded(const ns::Value&) {
    // Only the first page decides this; pages appended later never show or hide the empty state.
    if (dataSource().empty()) {
        view()->addSubview(tempView());
        const ui::Size size = view()->bounds().size;
        tempView()->setCenter({size.width / 2, size.height / 2});
    } else {
        tempView()->removeFromSuperview();
    }
}

std::shared_ptr<ui::TableViewCell> QVSuPostListVC::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuPostCell>(
        table.dequeueReusableCellWithIdentifier(cellIdentifier(), path));
    cell->setDic(dataSource().at(static_cast<std::size_t>(path.row)));
    return cell;
}

void QVSuPostListVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    const ns::Value& row = dataSource().at(static_cast<std::size_t>(path.row));
    // A non-string "openurl", such as a number or a missing key, is passed on as an empty string.
    QVSuRowLink::open(*this, row["openurl"].isString() ? row["openurl"].stringValue() : "");
}
