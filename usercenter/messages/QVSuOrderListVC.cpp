/*
 * Plugs the booking lists into the paged list base: title, row cell, request parameters, and
 * turning each page into QVSuOrderModel objects. viewDidLoad registers the cell and starts the
 * first header refresh. The base then asks listPath and listParameters for each request and passes
 * the reply's lists to appendRows, which fills dataSource. cellForRow reads those models back by
 * row. A tap on any row opens the box's web page.
 */
#include "usercenter/messages/QVSuOrderListVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiSupport.h"
#include "usercenter/frame/QVSuWebLinks.h"
#include "usercenter/messages/QVSuOrderCell.h"
#include "usercenter/records/QVSuListSupport.h"

using QVApiSupport::value;

void QVSuOrderListVC::viewDidLoad() {
    QVSuPagedListVC::viewDidLoad();
    navTitleL->setText(title_);
    navTitleL->sizeToFit();
    tableView()->registerNib(QVSuOrderCell::kIdentifier, QVSuOrderCell::kIdentifier);
    tableView()->rowHeight = 90;
    // The first page is requested as soon as the view loads, after the cell is registered so the
    // rows that arrive can be dequeued.
    tableViewDidTriggerHeaderRefresh();
}

void QVSuOrderListVC::viewWillLayoutSubviews() {
    QVSuPagedListVC::viewWillLayoutSubviews();
    const double top = QVSuListSupport::top();
    const ui::Size size = view()->bounds().size;
    // The table starts below the bar height that QVSuListSupport::top gives and fills the rest;
    // e.g. top 88 in a view 812 high gives a table 724 high.
    tableView()->setFrame({{0, top}, {size.width, size.height - top}});
}

ns::Dictionary QVSuOrderListVC::listParameters() const {
    auto sv = ShareVale::sharedInstance();
    // "type" is always "ios"; only the account name and channel id come from the shared session.
    return {{"username", value(sv->userName())}, {"type", "ios"}, {"cpsId", value(sv->chanelid())}};
}

void QVSuOrderListVC::appendRows(const ns::Value& lists) {
    QVSuListSupport::appendModels<QVSuOrderModel>(dataSource(), lists);
}

std::shared_ptr<QVSuOrderModel> QVSuOrderListVC::modelAt(long row) {
    // Rows are read in the order appendRows added them, with the row index cast to an unsigned
    // position.
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVSuOrderModel>();
}

std::shared_ptr<ui::TableViewCell> QVSuOrderListVC::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuOrderCell>(
        table.dequeueReusableCellWithIdentifier(QVSuOrderCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    return cell;
}

void QVSuOrderListVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    // Every row opens the same page; the row's model is not read.
    QVSuWebLinks::openBox();
}
