/*
 * Lists the game's server openings through the paged-list base. It supplies the server-list path
 * and the game id as parameters, and draws each row with QVServerCell. viewDidLoad registers the
 * cell and starts the first-page request. When that page arrives, firstPageLoaded shows or drops
 * the notice header according to the reply's "auto" flag. The notice view is built lazily, once,
 * at the view's width at that moment.
 */
#include "usercenter/welfare/QVServerVC.h"

#include "channel/net/QVApiPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "usercenter/welfare/QVServerCell.h"
#include "usercenter/welfare/QVSuSdpPost.h"

void QVServerVC::viewDidLoad() {
    QVSuPagedListVC::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clearColor());
    auto table = tableView();
    QVServerCell::registerIn(*table);
    table->setBackgroundColor(ui::Color::clearColor());
    table->rowHeight = 44;
    // This is the first-page request; later pages come from the base's footer refresh.
    tableViewDidTriggerHeaderRefresh();
}

void QVServerVC::viewWillLayoutSubviews() {
    QVSuPagedListVC::viewWillLayoutSubviews();
    // The table fills the whole view.
    tableView()->setFrame({{0, 0}, view()->bounds().size});
}

std::string QVServerVC::listPath() const {
    return kQVApiTable[QVApiServerLists];
}

ns::Dictionary QVServerVC::listParameters() const {
    return QVSuSdpPost::sessionParameters({"gid"});
}

void QVServerVC::firstPageLoaded(const ns::Value& reply) {
    // Passing nullptr removes a notice that an earlier first page had shown.
    tableView()->setTableHeaderView(reply["auto"].boolValue() ? headView() : nullptr);
}

std::shared_ptr<ui::View> QVServerVC::headView() {
    // The notice is built once; later calls return the same view even if the width has changed
    // since.
    if (headView_) return headView_;
    const double width = view()->bounds().size.width;
    headView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {width, 80}});
    auto title = std::make_shared<ui::Label>(ui::Rect{{0, 10}, {width, 16}});
    title->setText("开服说明：动态开服");
    title->setTextColor(ui::Color::blackColor());
    title->setFont(ui::Font::systemFontOfSize(15, ui::FontWeightMedium));
    title->textAlignment = ui::TextAlignment::Center;
    headView_->addSubview(title);
    auto body = std::make_shared<ui::Label>(ui::Rect{{0, 36}, {width, 40}});
    body->setText("动态开服即上一区服玩家人数达到要求后自动开启下一区服，请以游戏内具体区服为准");
    body->setFont(ui::Font::systemFontOfSize(14));
    body->setTextColor(ui::Color::darkGrayColor());
    body->textAlignment = ui::TextAlignment::Center;
    // A value of 0 lines lets the notice wrap inside its 40-point height.
    body->setNumberOfLines(0);
    headView_->addSubview(body);
    return headView_;
}

std::shared_ptr<ui::TableViewCell> QVServerVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVServerCell>(
        table.dequeueReusableCellWithIdentifier(QVServerCell::kIdentifier, path));
    // at() throws for a row outside the data source.
    cell->setDic(dataSource().at(static_cast<std::size_t>(path.row)));
    return cell;
}
