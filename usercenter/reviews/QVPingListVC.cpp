/*
 * A paged list of reviews. A header refresh asks for page 1, and a footer refresh asks for the
 * next page. Replies come back through QVSuSdpPost::post bound to this controller, and rows are
 * kept as QVPingModel objects in dataSource. Subclasses supply the path and parameters, and the
 * send button posts the comment bar's text with commitParameters.
 */
#include "usercenter/reviews/QVPingListVC.h"

#include "channel/net/QVApiPath.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Reads "lists" inside the reply's "c"; when it is not an array, nothing is appended.
void append(std::vector<ns::Value>& rows, const ns::Value& c) {
    auto models = NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<QVPingModel>(c["lists"]);
    for (auto& model : models.value_or(std::vector<QVPingModel>{}))
        rows.push_back(
            ns::Value(std::static_pointer_cast<ns::Object>(std::make_shared<QVPingModel>(std::move(model)))));
}

}  // namespace

std::shared_ptr<QVInputView> QVPingListVC::inputView() {
    if (!inputView_) {
        // Made on first use with an empty frame; its delegate is this controller, so the send
        // button reaches inputViewDidClickSendButton.
        inputView_ = QVInputView::initWithFrame({});
        inputView_->delegate = std::static_pointer_cast<QVInputViewDelegate>(self<QVPingListVC>());
    }
    return inputView_;
}

std::shared_ptr<QVPingModel> QVPingListVC::modelAt(long row) {
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVPingModel>();
}

void QVPingListVC::tableViewDidTriggerHeaderRefresh() {
    request(1, true);
}

void QVPingListVC::tableViewDidTriggerFooterRefresh() {
    // Raised before asking; the reply's now_page then replaces it.
    page += 1;
    request(page, false);
}

void QVPingListVC::request(int pagecode, bool isHeader) {
    ns::Dictionary parameters = listParameters();
    parameters.set("pagecode", pagecode);
    QVSuSdpPost::post<QVPingListVC>(
        listPath(), std::move(parameters), self<QVPingListVC>(),
        [isHeader](QVPingListVC& list, const ns::Value& reply) {
            const ns::Value& c = reply["c"];
            // A footer reply appends its rows, takes the page from now_page and reports the finish
            // as a footer.
            if (!isHeader) {
                append(list.dataSource(), c);
                list.page = c["now_page"].intValue();
                list.tableViewDidFinishTriggerHeader(false, true);
                return;
            }
            // A refused first page keeps the old rows and shows the server's message.
            if (!QVSuReply::isSuccess(reply)) {
                CXRMessage::showMessage(QVSuReply::message(reply), list.view());
                list.tableViewDidFinishTriggerHeader(true, false);
                return;
            }
            // Rows are replaced only on an accepted first page, which also stores total_page and
            // shows the footer.
            list.dataSource().clear();
            append(list.dataSource(), c);
            list.page = c["now_page"].intValue();
            list.totalPage = c["total_page"].intValue();
            list.setShowRefreshFooter(true);
            list.tableViewDidFinishTriggerHeader(true, true);
        },
        [isHeader](QVPingListVC& list) { list.tableViewDidFinishTriggerHeader(isHeader, false); });
}

long QVPingListVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource().size());
}

void QVPingListVC::inputViewDidClickSendButton(QVInputView& input) {
    const std::string text = input.plainText();
    // The bar is emptied before the post, whatever its outcome.
    input.clearText();
    doCommitWithText(text);
}

void QVPingListVC::doCommitWithText(const std::string& text) {
    ns::Dictionary parameters = commitParameters();
    parameters.set("content", text);
    QVSuSdpPost::post<QVPingListVC>(
        kQVApiTable[QVApiCommentsCommit], std::move(parameters), self<QVPingListVC>(),
        [](QVPingListVC& list, const ns::Value& reply) {
            // Any reply, success or not, only shows its message; the list is not reloaded.
            CXRMessage::showMessage(QVSuReply::message(reply), list.view());
        },
        [](QVPingListVC& list) { CXRMessage::showMessage(QVSuReply::kServerError, list.view()); });
}
