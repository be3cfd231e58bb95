/*
 * Shows one review as the table header with its replies as rows, reusing QVPingListVC's paging and
 * comment bar. The list request and the post request both name the review by headModel's Id. The
 * header is built once, sized by the text height of headModel, and linked back to this controller
 * for badge taps.
 */
#include "usercenter/reviews/QVPingTwoVC.h"

#include "channel/net/QVApiPath.h"
#include "platform/text/Format.h"
#include "usercenter/reviews/QVPingTwoCell.h"
#include "usercenter/welfare/QVSuPagerVC.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "widgets/geometry/UIView_Extension.h"

void QVPingTwoVC::viewDidLoad() {
    QVPingListVC::viewDidLoad();
    _initUI();
}

void QVPingTwoVC::_initUI() {
    navTitleL->setText("评论");
    navTitleL->sizeToFit();
    auto table = tableView();
    QVPingTwoCell::registerIn(*table);
    table->rowHeight = ui::TableViewAutomaticDimension;
    // listParameters reads headModel here, so a model set after the view loads is not in this
    // first request.
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
}

void QVPingTwoVC::viewDidAppear(bool animated) {
    QVPingListVC::viewDidAppear(animated);
    const ui::Size size = view()->bounds().size;
    const bool homeBar = QVSuPagerVC::hasHomeBar();
    const double h = inputView()->heightThatFits();
    // A home bar means a bottom inset of 34 and a top of 88. For example, with a height of 812 and
    // a bar of 50, the input sits at y 728 and the table runs from 88 and is 640 tall.
    const double b = homeBar ? 34 : 0;
    inputView()->setFrame({{0, size.height - h - b}, {size.width, h}});
    const double top = homeBar ? 88 : 64;
    tableView()->setFrame({{0, top}, {size.width, size.height - h - b - top}});
    tableView()->setTableHeaderView(headView());
}

std::shared_ptr<QVPingTwoHead> QVPingTwoVC::headView() {
    if (!headView_) {
        headView_ = UIView_Extension::ViewFromXib<QVPingTwoHead>("QVPingTwoHead");
        headView_->setFrame({{0, 0}, {view()->bounds().size.width, headModel ? headModel->headH() : 147.5}});
        headView_->setModel(headModel);
        headView_->myVC = self<QVPingTwoVC>();
    }
    return headView_;
}

std::shared_ptr<ui::TableViewCell> QVPingTwoVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& path) {
    // The cast relies on the registered nib building a QVPingTwoCell.
    auto cell = std::dynamic_pointer_cast<QVPingTwoCell>(
        table.dequeueReusableCellWithIdentifier(QVPingTwoCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    cell->myVC = self<QVPingTwoVC>();
    return cell;
}

std::string QVPingTwoVC::listPath() const {
    return kQVApiTable[QVApiCommentsList];
}

ns::Dictionary QVPingTwoVC::listParameters() const {
    auto parameters = QVSuSdpPost::sessionParameters({"appid", "gid", "username", "cpsId"});
    parameters.set("comments_id", headModel ? ns::format("%@", headModel->Id) : "");
    return parameters;
}

ns::Dictionary QVPingTwoVC::commitParameters() const {
    auto parameters = QVSuSdpPost::sessionParameters({"gid", "username", "appid", "cpsId"});
    parameters.set("pid", headModel ? ns::format("%@", headModel->Id) : "");
    return parameters;
}
