// QVLoginRzView: the real-name verification panel (name and identity-card number). A verification
// the server requires has no close button; otherwise closing goes on as a verification would.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/net/QVResponseModels.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"

class QVLoginRzView : public ui::View, public ui::TextFieldDelegate {
public:
    // Where the commit button starts from the left: alone, or beside the close button.
    static constexpr double kCommitLeftAlone = 15.0;
    static constexpr double kCommitLeftBesideClose = 157.5;

    // A new panel from its nib.
    static std::shared_ptr<QVLoginRzView> viewFromXib();

    virtual void awakeFromNib();
    virtual void setLoginData(std::shared_ptr<LoginResult> data);
    std::shared_ptr<LoginResult> loginData() const { return loginData_; }
    // Both fields filled in; the first empty one is named in a toast.
    bool isOK();
    void doCommit();
    void doClose();
    void showDetail();
    void doReceive();

    bool textFieldShouldReturn(ui::TextField& textField) override;
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::TextField> nameF;
    std::shared_ptr<ui::TextField> codeF;
    std::shared_ptr<ui::Button> closeBtn;
    std::shared_ptr<ui::Button> commitBtn;
    std::shared_ptr<ui::LayoutConstraint> rzBtnLeft;

    std::function<void()> rzBlock;
    bool isShowCover = false;
    std::function<void()> goToDetail;
    std::function<void(const std::string& url)> goToReceive;

    std::string className() const override { return "QVLoginRzView"; }
    using ui::View::View;

    // For the interface factories: builds the panel's views (the older panel has no detail or
    // reward links).
    static void build(QVLoginRzView& view, bool withLinks);

protected:
    std::shared_ptr<LoginResult> loginData_;

private:
    void finish();  // after a verification
};
