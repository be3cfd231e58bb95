// QVPingListVC: a paged list of reviews or replies with the comment bar under it: the first page
// replaces the rows when the server accepts, the footer appends; sending posts the bar's text.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "usercenter/reviews/QVPingModel.h"
#include "widgets/refresh/QVRefreshViewController.h"
#include "widgets/sticker/QVInputView.h"

class QVPingListVC : public QVRefreshViewController, public QVInputViewDelegate {
public:
    std::shared_ptr<QVInputView> inputView();
    std::shared_ptr<QVPingModel> modelAt(long row);

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    long tableView_numberOfRowsInSection(ui::TableView&, long) override;

    // Takes the bar's text, empties the bar and posts the text.
    void inputViewDidClickSendButton(QVInputView& input) override;
    // Posts the text; the server's answer is shown, the list is not reloaded.
    void doCommitWithText(const std::string& text);

protected:
    virtual std::string listPath() const = 0;
    // The list request's parameters besides "pagecode".
    virtual ns::Dictionary listParameters() const = 0;
    // The posting request's parameters besides "content".
    virtual ns::Dictionary commitParameters() const = 0;

private:
    void request(int pagecode, bool isHeader);
    std::shared_ptr<QVInputView> inputView_;
};
