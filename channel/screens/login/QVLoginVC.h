// QVLoginVC: the channel's sign-in screen, in a window of its own above the game, and the conductor
// of a login: three sign-in forms on a paged strip, then the fixed chain that follows an accepted
// sign-in (a one-second wait, real-name verification when the server asks, the server notice, the
// sub-account choice), and only then the caller's success, the floating button and its online-time
// report. Every failure of a sign-in request reaches the caller once, while the screen stays up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/net/QVResponseModels.h"
#include "channel/screens/base/QVBaseVC.h"
#include "channel/screens/login/QVSubViewModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

class QVLoginFormView;
class QVPhoneLoginView;
class QVPwdLoginView;
class QVRandomLoginView;
class QVLoginRzView;
class QVLoginWebView;
class QVSubView;

class QVLoginVC : public QVBaseVC, public ui::ScrollViewDelegate {
public:
    // The tag of the first page button in the storyboard's strip; page n's button has this plus n.
    static constexpr int kFirstPageTag = 10;

    using SuccessBlock = std::function<void(const std::string& loginTime, const std::string& userName,
                                            const std::string& sign, const std::string& rzStatus)>;
    using FailedBlock = std::function<void(const std::string& message, const std::string& code)>;

    // Opens the screen in its own window; the floating button stays hidden while it is up. While a
    // login screen is up, it stays the only one and answers the newest callbacks.
    static void loadAlterLoginVCResultSuccess(SuccessBlock success, FailedBlock failed);
    // The screen on show, until its window closes.
    static std::shared_ptr<QVLoginVC> shownScreen();

    SuccessBlock successBlock;
    FailedBlock failedBlock;
    // The window the screen runs in, released when the screen closes.
    std::shared_ptr<ui::Window> keyWindow;
    // The accepted sign-in reply, kept until the chain ends; the real-name panel updates it.
    std::shared_ptr<LoginResult> loginData;
    // Account and password of a one-click registration, for the sign-in that follows it.
    std::string name, pwd;

    // Outlets.
    std::weak_ptr<ui::View> loginView;  // the rounded panel with the forms and the later steps
    std::weak_ptr<ui::ScrollView> scrollView;
    std::weak_ptr<ui::View> btnsView;  // the page buttons, tagged 10 + page
    std::weak_ptr<ui::Button> oneBtn;
    std::weak_ptr<ui::Button> nowBtn;
    std::weak_ptr<ui::View> indicator;

    // Made on first use.
    std::shared_ptr<QVPhoneLoginView> phoneView();
    std::shared_ptr<QVPwdLoginView> pwdView();
    std::shared_ptr<QVRandomLoginView> randomView();
    std::shared_ptr<QVLoginRzView> rzView();
    std::shared_ptr<QVSubView> subNameView();
    std::shared_ptr<QVLoginWebView> webView();

    void phoneLoginWithNumber(const std::string& number, const std::string& code);
    void pwdLoginWithName(const std::string& account, const std::string& password);
    void doRegisterWithName(const std::string& account, const std::string& password);
    // Signs in again with the stored login token.
    void tokenLogin();
    void doTypeBtnClick(ui::Button& button);

    // The success chain.
    void initGameView();
    void ShowOrHideNotice();
    void goToSuNameVC();
    void callBackLoginWithModel(const QVSubViewModel& model);
    void loginSuccessLogintime(const std::string& loginTime, const std::string& userName,
                               const std::string& sign, const LoginResult& data);
    void goBackToPreviousWindow();
    void loginFailedMessage(const std::string& message, const std::string& code);

    // Page openers.
    void goToProtocalVcWithName(const std::string& title, const std::string& url);
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const std::string& url);

    // The registration's screenshot: asks before anything goes to the photo album.
    void askToSaveRegistration();
    std::shared_ptr<ui::Image> captureImageFromView(const std::shared_ptr<ui::View>& view);
    void loadImageFinished(const std::shared_ptr<ui::Image>& image);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    std::string className() const override { return "QVLoginVC"; }
    using QVBaseVC::QVBaseVC;

private:
    void _initUI();
    // Puts a form on its page of the strip and leads its callbacks to this screen.
    void placeForm(QVLoginFormView& form, int page,
                   void (QVLoginVC::*signIn)(const std::string&, const std::string&));
    void showSpinner();
    // A sign-in request's answers.
    NSObject_QVLoginAPI::LoginSuccess onSignedIn();
    NSObject_QVLoginAPI::CodeFailure onSignInFailed();
    void signedIn(const LoginResult& result);
    void signInFailed(const ns::Value& message, const std::string& code);
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return self<T>();
    }

    std::shared_ptr<QVPhoneLoginView> phoneView_;
    std::shared_ptr<QVPwdLoginView> pwdView_;
    std::shared_ptr<QVRandomLoginView> randomView_;
    std::shared_ptr<QVLoginRzView> rzView_;
    std::shared_ptr<QVSubView> subNameView_;
    std::shared_ptr<QVLoginWebView> webView_;
};
