#include "usercenter/messages/QVSuOrderListVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiSupport.h"
#include "usercenter/frame/QVSuWebLinks.h"
#include "usercenter/messages/QVSuOrderCell.h"
#include "usercenter/records/QVSuListSupport.h"

using QVApiSupport::value;

void QVSuOrderListVC::viewDidLoad() {
    QVRefreshViewController::viewDidLoad();
    navTitleL->setText(title_);
    navTitleL->sizeToFit();
    tableView()->registerNib(QVSuOrderCell::kIdentifier, QVSuOrderCell::kIdentifier);
    tableView()->rowHeight = 90;
    tableViewDidTriggerHeaderRefresh();
}

void QVSuOrderListVC::viewWillLayoutSubviews() {
    QVRefreshViewController::viewWillLayoutSubviews();
    const double top = QVSuListSupport::top();
    const ui::Size size = view()->bounds().size;
    tableView()->setFrame({{0, top}, {size.width, size.height - top}});
}

void QVSuOrderListVC::tableViewDidTriggerHeaderRefresh() {
    load(true);
}

void QVSuOrderListVC::tableViewDidTriggerFooterRefresh() {
    page += 1;
    load(false);
}

void QVSuOrderListVC::load(bool first) {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"type", "ios"},
                              {"cpsId", value(sv->chanelid())},
                              {"pagecode", first ? 1 : page}};
    std::weak_ptr<QVSuOrderListVC> weak = self<QVSuOrderListVC>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        path_, ns::Value(std::move(parameters)),
        [weak, first](const ns::Value& reply) {
            auto screen = weak.lock();
            if (!screen) return;
            // The result code is not looked at: whatever "lists" holds is shown.
            if (first) screen->dataSource().clear();
            QVSuListSupport::appendModels<QVSuOrderModel>(screen->dataSource(), reply["lists"]);
            screen->page = reply["now_page"].intValue();
            if (first) {
                screen->totalPage = reply["total_page"].intValue();
                screen->setShowRefreshFooter(true);
            }
            screen->tableViewDidFinishTriggerHeader(first, true);
        },
        [weak, first](const ns::Error&) {
            if (auto screen = weak.lock()) screen->tableViewDidFinishTriggerHeader(first, false);
        });
}

std::shared_ptr<QVSuOrderModel> QVSuOrderListVC::modelAt(long row) {
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVSuOrderModel>();
}

long QVSuOrderListVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource().size());
}

std::shared_ptr<ui::TableViewCell> QVSuOrderListVC::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuOrderCell>(
        table.dequeueReusableCellWithIdentifier(QVSuOrderCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    return cell;
}

void QVSuOrderListVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    QVSuWebLinks::openBox();
}
