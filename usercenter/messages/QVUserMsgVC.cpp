/*
 * Runs the message centre on QVRefreshViewController. A header refresh reloads page 1, a footer
 * refresh asks for the next page, and each reply's "c" list becomes QVUserMsgModel rows in
 * dataSource, which the table reads back by row. page and totalPage come from the reply. Tapping a
 * row pushes the message's web page and, if the message is unread, posts a read request. Only
 * after the server confirms it is the model flipped, the row reloaded and refreshBlock called.
 */
#include "usercenter/messages/QVUserMsgVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiSupport.h"
#include "channel/net/QVApiPath.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/messages/QVUserMsgCell.h"
#include "usercenter/records/QVSuListSupport.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

void QVUserMsgVC::viewDidLoad() {
    QVRefreshViewController::viewDidLoad();
    _initUI();
}

void QVUserMsgVC::_initUI() {
    navTitleL->setText("消息中心");
    navTitleL->sizeToFit();
    const double top = QVSuListSupport::top();
    const ui::Size size = view()->bounds().size;
    // The frame is taken once, from the bounds at load time.
    tableView()->setFrame({{0, top}, {size.width, size.height - top}});
    tableView()->registerNib(QVUserMsgCell::kIdentifier, QVUserMsgCell::kIdentifier);
    tableView()->rowHeight = 82;
    tableViewDidTriggerHeaderRefresh();
}

void QVUserMsgVC::tableViewDidTriggerHeaderRefresh() {
    load(true);
}

void QVUserMsgVC::tableViewDidTriggerFooterRefresh() {
    // page is raised before the request; the reply's "nowpage" then overwrites it, so the server's
    // page number is what is kept.
    page += 1;
    load(false);
}

void QVUserMsgVC::load(bool first) {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"channel", value(sv->chanelid())},
                              {"pagecode", first ? 1 : page}};
    // A weak reference keeps a pending request from holding the screen; a reply that arrives after
    // the screen is gone is dropped.
    std::weak_ptr<QVUserMsgVC> weak = self<QVUserMsgVC>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        kQVApiTable[QVApiNewsList], ns::Value(std::move(parameters)),
        [weak, first](const ns::Value& reply) {
            auto screen = weak.lock();
            if (!screen) return;
            // Only a first page's result code is checked; on failure the server's message is shown
            // and the current rows stay.
            if (first && !QVSuReply::isSuccess(reply)) {
                CXRMessage::showMessage(QVSuReply::message(reply), screen->view());
                return;
            }
            // Rows are cleared only after a successful first page, so a failed refresh keeps the
            // old list.
            if (first) screen->dataSource().clear();
            QVSuListSupport::appendModels<QVUserMsgModel>(screen->dataSource(), reply["c"]);
            screen->page = reply["nowpage"].intValue();
            if (first) {
                // "allnum" becomes totalPage, and the footer is switched on once the first page is
                // in.
                screen->totalPage = reply["allnum"].intValue();
                screen->setShowRefreshFooter(true);
            }
            // first tells the base whether a header or a footer refresh ended.
            screen->tableViewDidFinishTriggerHeader(first, true);
        },
        [weak, first](const ns::Error&) {
            if (auto screen = weak.lock()) screen->tableViewDidFinishTriggerHeader(first, false);
        });
}

void QVUserMsgVC::readNewsWithModel(const std::shared_ptr<QVUserMsgModel>& model, const ui::IndexPath& path) {
    // The id goes back to the server as it arrived in "id".
    ns::Dictionary parameters{{"id", model->msgId},
                              {"username", value(ShareVale::sharedInstance()->userName())}};
    std::weak_ptr<QVUserMsgVC> weak = self<QVUserMsgVC>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        kQVApiTable[QVApiNews], ns::Value(std::move(parameters)),
        [weak, model, path](const ns::Value& reply) {
            auto screen = weak.lock();
            // Anything but a confirmation leaves the message unread; the next tap marks it again.
            if (!screen || !QVSuReply::isSuccess(reply)) return;
            // "1" makes isRead true. The model is the one held in dataSource, so the reloaded cell
            // hides its dot.
            model->status = "1";
            // The row reloads without animation, so only the dot disappears.
            ui::View::performWithoutAnimation([&] {
                screen->tableView()->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
            });
            // The opener's hook runs only after the server confirmed, e.g. to refresh an unread
            // count.
            if (screen->refreshBlock) screen->refreshBlock();
        },
        [](const ns::Error&) {});
}

std::shared_ptr<QVUserMsgModel> QVUserMsgVC::modelAt(long row) {
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVUserMsgModel>();
}

long QVUserMsgVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    // One section, one row per model.
    return static_cast<long>(dataSource().size());
}

std::shared_ptr<ui::TableViewCell> QVUserMsgVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVUserMsgCell>(
        table.dequeueReusableCellWithIdentifier(QVUserMsgCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    return cell;
}

void QVUserMsgVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    auto model = modelAt(path.row);
    // The page loads only web addresses; any other link in a message is not followed.
    QVSuWebVC::pushFrom(*this, model->title, model->url);
    // The page is pushed first and the read request goes out alongside it; a message that is
    // already read sends nothing.
    if (!model->isRead()) readNewsWithModel(model, path);
}
