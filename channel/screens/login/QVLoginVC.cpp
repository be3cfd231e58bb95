/*
 * Runs the login window and the steps after sign-in. loadAlterLoginVCResultSuccess either gives
 * new callbacks to the screen already on show or loads the screen from its storyboard, puts it in
 * its own window and keeps it in a process-wide slot; goBackToPreviousWindow empties that slot.
 * Three forms sit side by side on a paged strip that stays in step with the type buttons. Every
 * sign-in path shows a spinner and ends in signedIn, which saves the account, then shows the
 * real-name panel if needed, then the notice, then the sub-account picker. Picking a sub-account
 * reports success and closes the window; failures are toasted and passed to failedBlock with a
 * code.
 */
#include "channel/screens/login/QVLoginVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/net/QVApiSupport.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/base/QVNavigationController.h"
#include "channel/screens/login/QVLoginRzView.h"
#include "channel/screens/login/QVLoginWebView.h"
#include "channel/screens/login/QVNoticeVC.h"
#include "channel/screens/login/QVPhoneLoginView.h"
#include "channel/screens/login/QVPwdLoginView.h"
#include "channel/screens/login/QVRandomLoginView.h"
#include "channel/screens/login/QVSubView.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Nib.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Screen.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// The panel starts this far above its place (translation -600) before springing in, and slides
// this far down when it leaves.
constexpr double kSlide = 600;
// Seconds to wait before the step after sign-in, and before signing in after the screenshot toast.
constexpr double kChainWait = 1.0;
// One page of the strip; three pages give a content width of 900.
constexpr double kFormWidth = 300;
constexpr double kFormHeight = 270;
// Codes handed to failedBlock for a failed registration, a reply without words, and an incomplete
// sub-account.
constexpr const char* kRegisterFailedCode = "-8";
constexpr const char* kNoReplyCode = "501";
constexpr const char* kRefusedCode = "0";
constexpr const char* kIncompleteSubAccount = "小号登录信息不完整";
constexpr const char* kRealNameDetailPath = "Agreement/Information2";

// The screen on show, with its window; kept here until it closes, so that an open login belongs to
// the process rather than only to itself.
std::shared_ptr<QVLoginVC>& screenOnShow() {
    // Holds the screen strongly until goBackToPreviousWindow clears it; while it is set, later
    // calls reuse this screen.
    static std::shared_ptr<QVLoginVC> screen;
    return screen;
}

std::optional<std::string> text(const ns::Value& value) {
    return QVApiSupport::text(value);
}

std::string codeText(const ns::Value& code) {
    return QVApiSupport::text(code).value_or("");
}

// The server's words, or the transport's when a reply came without any.
std::string failureText(const ns::Value& message) {
    // A message that is not a string is replaced by a fixed server-error text.
    return message.isString() ? message.string() : "服务器错误";
}

}  // namespace

std::shared_ptr<QVLoginVC> QVLoginVC::shownScreen() {
    return screenOnShow();
}

void QVLoginVC::loadAlterLoginVCResultSuccess(SuccessBlock success, FailedBlock failed) {
    CXRHelperBtn::hide();
    // A second call while the screen is on show only swaps the callbacks; the earlier ones are
    // dropped and never called.
    if (auto shown = screenOnShow()) {
        shown->successBlock = std::move(success);
        shown->failedBlock = std::move(failed);
        return;
    }
    auto storyboard = ui::Storyboard::storyboardWithName("QVUserShow");
    auto screen = storyboard ? std::dynamic_pointer_cast<QVLoginVC>(
                                   storyboard->instantiateViewControllerWithIdentifier("QVLoginVC"))
                             : nullptr;
    // If the storyboard is missing or the screen is not a QVLoginVC, the failure is reported with
    // code "-1" and no window is made.
    if (!screen) {
        ns::Log("QVLoginVC: the login screen is missing from the SDK bundle");
        if (failed) failed("登录界面加载失败", "-1");
        return;
    }
    screen->successBlock = std::move(success);
    screen->failedBlock = std::move(failed);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setRootViewController(QVNavigationController::withRootViewController(screen));
    screen->keyWindow = window;
    // The window is kept by keyWindow and the screen by the slot, so neither is freed while the
    // login is open.
    screenOnShow() = screen;
    window->setHidden(false);
    // The backdrop fades from clear to half-opaque black over 0.5 s.
    window->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 0));
    ui::View::animateWithDuration(
        0.5, [window] { window->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 0.5)); });
}

void QVLoginVC::viewDidLoad() {
    QVBaseVC::viewDidLoad();
    _initUI();
}

void QVLoginVC::_initUI() {
    view()->setBackgroundColor(ui::Color::clearColor());
    // The first type button starts selected, matching page 0 of the strip.
    nowBtn = oneBtn;
    auto panel = loginView.lock();
    auto strip = scrollView.lock();
    if (auto marker = indicator.lock(); marker && oneBtn.lock())
        UIView_Extension::setCenterX(*marker, UIView_Extension::centerX(*oneBtn.lock()));
    if (panel) {
        // The panel is moved off-screen here; viewDidAppear springs it back to the identity
        // transform.
        panel->setTransform(ui::AffineTransform::translation(0, -kSlide));
        panel->layer().cornerRadius = 8;
        panel->setClipsToBounds(true);
    }
    if (strip) {
        strip->setContentSize({kFormWidth * 3, 0});
        strip->pagingEnabled = true;
        strip->bounces = false;
        strip->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self<QVLoginVC>()));
        strip->addSubview(phoneView());
        strip->addSubview(pwdView());
        strip->addSubview(randomView());
    }
    // The automatic sign-in starts while the panel is still off-screen.
    auto sv = ShareVale::sharedInstance();
    // Automatic sign-in runs only after an earlier sign-in (signedIn sets style 1) and when it is
    // not turned off. A stored non-empty token is tried first; otherwise the saved name and
    // password are used, with empty strings for missing values.
    if (sv->loginStyle() == 1 && !sv->isNotAutoLogin()) {
        if (sv->loginToken() && !sv->loginToken()->empty()) {
            tokenLogin();
        } else {
            pwdLoginWithName(sv->userName().value_or(""), sv->passWord().value_or(""));
        }
    }
}

void QVLoginVC::viewWillAppear(bool animated) {
    QVBaseVC::viewWillAppear(animated);
    hiddenNavBar(true);
}

void QVLoginVC::viewDidAppear(bool animated) {
    QVBaseVC::viewDidAppear(animated);
    std::weak_ptr<ui::View> panel = loginView;
    ui::View::animateWithSpring(0.5, 0, 0.6, 0.8, 0, [panel] {
        if (auto strong = panel.lock()) strong->setTransform(ui::AffineTransform::identity());
    });
}

void QVLoginVC::viewWillDisappear(bool animated) {
    QVBaseVC::viewWillDisappear(animated);
    hiddenNavBar(false);
}

void QVLoginVC::placeForm(QVLoginFormView& form, int page,
                          void (QVLoginVC::*signIn)(const std::string&, const std::string&)) {
    // Pages 0, 1 and 2 sit at x = 0, 300 and 600.
    form.setFrame({{kFormWidth * page, 0}, {kFormWidth, kFormHeight}});
    auto weak = weakSelf<QVLoginVC>();
    // The member pointer maps each form to its own sign-in method; the weak capture avoids a
    // cycle, since the screen owns the form.
    form.loginBlock = [weak, signIn](const std::string& first, const std::string& second) {
        if (auto screen = weak.lock()) (screen.get()->*signIn)(first, second);
    };
    form.protocolBlock = [weak](const std::string& url, const std::string& title) {
        if (auto screen = weak.lock()) screen->goToProtocalVcWithName(title, url);
    };
}

std::shared_ptr<QVPhoneLoginView> QVLoginVC::phoneView() {
    if (phoneView_) return phoneView_;
    phoneView_ = UIView_Extension::ViewFromXib<QVPhoneLoginView>("QVPhoneLoginView");
    placeForm(*phoneView_, 0, &QVLoginVC::phoneLoginWithNumber);
    return phoneView_;
}

std::shared_ptr<QVPwdLoginView> QVLoginVC::pwdView() {
    if (pwdView_) return pwdView_;
    pwdView_ = UIView_Extension::ViewFromXib<QVPwdLoginView>("QVPwdLoginView");
    placeForm(*pwdView_, 1, &QVLoginVC::pwdLoginWithName);
    pwdView_->loginView = loginView;
    return pwdView_;
}

std::shared_ptr<QVRandomLoginView> QVLoginVC::randomView() {
    if (randomView_) return randomView_;
    randomView_ = UIView_Extension::ViewFromXib<QVRandomLoginView>("QVRandomLoginView");
    placeForm(*randomView_, 2, &QVLoginVC::doRegisterWithName);
    return randomView_;
}

std::shared_ptr<QVSubView> QVLoginVC::subNameView() {
    if (subNameView_) return subNameView_;
    subNameView_ = UIView_Extension::ViewFromXib<QVSubView>("QVSubView");
    subNameView_->myVC = weakSelf<QVLoginVC>();
    auto weak = weakSelf<QVLoginVC>();
    subNameView_->loginBlock = [weak](const QVSubViewModel& model) {
        if (auto screen = weak.lock()) screen->callBackLoginWithModel(model);
    };
    return subNameView_;
}

std::shared_ptr<QVLoginRzView> QVLoginVC::rzView() {
    if (rzView_) return rzView_;
    rzView_ = QVLoginRzView::viewFromXib();
    rzView_->setFrame({{0, 0}, {kFormWidth, 310}});
    auto weak = weakSelf<QVLoginVC>();
    // Hides the panel and moves on to the notice; goToSuNameVC shows the panel again later.
    rzView_->rzBlock = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto panel = screen->loginView.lock()) panel->setHidden(true);
        screen->ShowOrHideNotice();
    };
    rzView_->goToDetail = [weak] {
        if (auto screen = weak.lock()) screen->goToDetailWebVc();
    };
    rzView_->goToReceive = [weak](const std::string& url) {
        if (auto screen = weak.lock()) screen->goToReceiveWebVcWithUrl(url);
    };
    return rzView_;
}

std::shared_ptr<QVLoginWebView> QVLoginVC::webView() {
    if (!webView_) webView_ = QVLoginWebView::viewFromXib();
    return webView_;
}

void QVLoginVC::goToProtocalVcWithName(const std::string& title, const std::string& url) {
    // The agreements are the user centre's web page, pushed on the window's own navigation stack.
    QVSuWebVC::pushFrom(*this, title, url);
}

void QVLoginVC::goToDetailWebVc() {
    auto page = webView();
    page->setName("防沉迷系统详情");
    page->setUrl(std::string(QVApi(QVApiBaseURL)) + kRealNameDetailPath);
    page->setIsShowMore(false);
    // One web view is reused for both pages; each call resets its name, address and more-button,
    // then places it on the real-name panel.
    rzView()->addSubview(page);
}

void QVLoginVC::goToReceiveWebVcWithUrl(const std::string& url) {
    auto page = webView();
    page->setName("实名奖励领取");
    page->setUrl(url);
    page->setIsShowMore(true);
    rzView()->addSubview(page);
}

void QVLoginVC::doTypeBtnClick(ui::Button& button) {
    auto current = nowBtn.lock();
    // Tapping the selected button does nothing; this also ends the loop when a scroll calls back
    // with the current page.
    if (current.get() == &button) return;
    if (auto marker = indicator.lock())
        UIView_Extension::setCenterX(*marker, UIView_Extension::centerX(button));
    button.setSelected(true);
    if (current) current->setSelected(false);
    nowBtn = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    if (auto strip = scrollView.lock()) {
        // The page index is tag - kFirstPageTag. On a 300-wide strip, the button tagged
        // kFirstPageTag + 2 scrolls to x = 600, with animation.
        const double x = UIView_Extension::width(*strip) * (button.tag - kFirstPageTag);
        strip->setContentOffset({x, strip->contentOffset().y}, true);
    }
}

void QVLoginVC::scrollViewDidEndDecelerating(ui::ScrollView& strip) {
    const double width = UIView_Extension::width(strip);
    // A zero width would make the page division meaningless, so it is skipped.
    if (width <= 0) return;
    // Truncates the offset to a page: 600 / 300 gives page 2. The first subview with the matching
    // tag decides, and it counts only if it is a button.
    const int page = static_cast<int>(strip.contentOffset().x / width);
    auto buttons = btnsView.lock();
    if (!buttons) return;
    for (const auto& sub : buttons->subviews()) {
        if (sub->tag != page + kFirstPageTag) continue;
        if (auto button = std::dynamic_pointer_cast<ui::Button>(sub)) doTypeBtnClick(*button);
        return;
    }
}

void QVLoginVC::phoneLoginWithNumber(const std::string& number, const std::string& code) {
    showSpinner();
    NSObject_QVLoginAPI::doPhoneYzmLoginWithNumber(number, code, onSignedIn(), onSignInFailed());
}

void QVLoginVC::pwdLoginWithName(const std::string& account, const std::string& password) {
    showSpinner();
    NSObject_QVLoginAPI::LonginWithUsername(account, password, onSignedIn(), onSignInFailed());
}

void QVLoginVC::tokenLogin() {
    showSpinner();
    NSObject_QVLoginAPI::doNoPwdLoginWithSuccess(onSignedIn(), onSignInFailed());
}

void QVLoginVC::showSpinner() {
    if (auto panel = loginView.lock()) QVProgressHUD::showHUDAddedTo(panel, true);
}

NSObject_QVLoginAPI::LoginSuccess QVLoginVC::onSignedIn() {
    // The reply holds the screen weakly, so a reply that arrives after the screen is gone is
    // ignored.
    return [weak = weakSelf<QVLoginVC>()](const LoginResult& result) {
        if (auto screen = weak.lock()) screen->signedIn(result);
    };
}

NSObject_QVLoginAPI::CodeFailure QVLoginVC::onSignInFailed() {
    return [weak = weakSelf<QVLoginVC>()](const ns::Value& message, const ns::Value& code) {
        if (auto screen = weak.lock()) screen->signInFailed(message, codeText(code));
    };
}

void QVLoginVC::signedIn(const LoginResult& result) {
    auto sv = ShareVale::sharedInstance();
    sv->setUserName(text(result.userName));
    sv->setPassWord(text(result.urserPwd));
    sv->setSid(text(result.sid));
    sv->setIsRz(text(result.isck));
    // Style 1 is the value _initUI checks, so the next launch signs in on its own.
    sv->setLoginStyle(1);
    loginData = std::make_shared<LoginResult>(result);
    initGameView();  // the spinner stays until the notice step
}

void QVLoginVC::signInFailed(const ns::Value& message, const std::string& code) {
    auto panel = loginView.lock();
    // The spinner is removed on failure only; on success it stays until the notice step.
    if (panel) QVProgressHUD::hideHUDForView(panel, true);
    // A reply that could not be read carries no words: the player and the caller hear of a server fault.
    const std::string shown = failureText(message);
    CXRMessage::showMessage(shown, panel);
    // The server's code is passed on when there was a string message or a non-empty code; only a
    // reply with neither gets kNoReplyCode.
    loginFailedMessage(shown, message.isString() || !code.empty() ? code : kNoReplyCode);
}

void QVLoginVC::doRegisterWithName(const std::string& account, const std::string& password) {
    showSpinner();
    auto weak = weakSelf<QVLoginVC>();
    NSObject_QVLoginAPI::registerNewWithUsername(
        account, password,
        [weak, account, password](const RegisterResult&) {
            auto screen = weak.lock();
            if (!screen) return;
            if (auto shown = screen->loginView.lock()) QVProgressHUD::hideHUDForView(shown, true);
            // The new credentials are kept for the sign-in that follows the save-to-album prompt.
            screen->name = account;
            screen->pwd = password;
            screen->askToSaveRegistration();
        },
        [weak](const ns::Value& message) {
            auto screen = weak.lock();
            if (!screen) return;
            auto shown = screen->loginView.lock();
            if (shown) QVProgressHUD::hideHUDForView(shown, true);
            const std::string textShown = failureText(message);
            CXRMessage::showMessage(textShown, shown);
            screen->loginFailedMessage(textShown, kRegisterFailedCode);
        });
}

// Either choice ends in a password sign-in with the new credentials. Cancel signs in at once. Save
// takes a screenshot: if writing it fails, sign-in starts at once; if it succeeds, a toast shows
// and sign-in follows after kChainWait.
void QVLoginVC::askToSaveRegistration() {
    auto alert = ui::AlertController::alertControllerWithTitle("保存账号密码到相册？", std::nullopt,
                                                               ui::AlertControllerStyle::Alert);
    auto weak = weakSelf<QVLoginVC>();
    alert->addAction(
        ui::AlertAction::actionWithTitle("取消", ui::AlertActionStyle::Cancel, [weak](ui::AlertAction&) {
            if (auto screen = weak.lock()) screen->pwdLoginWithName(screen->name, screen->pwd);
        }));
    alert->addAction(
        ui::AlertAction::actionWithTitle("保存", ui::AlertActionStyle::Default, [weak](ui::AlertAction&) {
            auto screen = weak.lock();
            if (!screen) return;
            // The screen's own window shows the new account and password.
            ui::ImageWriteToSavedPhotosAlbum(
                screen->captureImageFromView(screen->keyWindow),
                [weak](const std::shared_ptr<ui::Image>&, const std::optional<ns::Error>& error) {
                    auto strong = weak.lock();
                    if (!strong) return;
                    if (error) {
                        strong->pwdLoginWithName(strong->name, strong->pwd);
                    } else {
                        strong->loadImageFinished(nullptr);
                    }
                });
        }));
    presentViewController(alert, true);
}

std::shared_ptr<ui::Image> QVLoginVC::captureImageFromView(const std::shared_ptr<ui::View>& view) {
    // With no window there is nothing to capture, and a null image is returned.
    if (!view) return nullptr;
    ui::GraphicsBeginImageContextWithOptions(view->bounds().size, true, 0);
    if (cg::Context* context = ui::GraphicsGetCurrentContext()) view->renderInContext(*context);
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

void QVLoginVC::loadImageFinished(const std::shared_ptr<ui::Image>&) {
    CXRMessage::showMessage(std::string("注册成功，已截图"), view());
    auto weak = weakSelf<QVLoginVC>();
    dispatch::Queue::main()->after(kChainWait, [weak] {
        if (auto screen = weak.lock()) screen->pwdLoginWithName(screen->name, screen->pwd);
    });
}

void QVLoginVC::initGameView() {
    auto weak = weakSelf<QVLoginVC>();
    dispatch::Queue::main()->after(kChainWait, [weak] {
        auto screen = weak.lock();
        // Without sign-in data there is nothing to continue with, so the chain stops.
        if (!screen || !screen->loginData) return;
        auto panel = screen->loginView.lock();
        // If rz is 1 and the panel exists, the real-name panel is shown and the chain waits for
        // its rzBlock; otherwise it goes straight to the notice.
        if (QVApiSupport::intIs(screen->loginData->rz, 1) && panel) {
            auto rz = screen->rzView();
            rz->setLoginData(screen->loginData);
            panel->addSubview(rz);
            return;
        }
        screen->ShowOrHideNotice();
    });
}

void QVLoginVC::ShowOrHideNotice() {
    auto weak = weakSelf<QVLoginVC>();
    NSObject_QVLoginAPI::GetNoticeWithSuccess(
        [weak](const GetNotice& notice) {
            auto screen = weak.lock();
            if (!screen) return;
            auto panel = screen->loginView.lock();
            if (panel) {
                panel->setHidden(true);
                QVProgressHUD::hideHUDForView(panel, true);
            }
            auto sv = ShareVale::sharedInstance();
            // A status of 1 shows the notice every time; otherwise it is skipped when its id
            // matches the stored one.
            const bool always = QVApiSupport::intIs(notice.status, 1);
            // A notice without an id is never one seen before.
            const auto id = text(notice.noticeId);
            const bool seen = id && id == sv->noticeId();
            // A notice whose content is not a string is skipped, and the picker is shown.
            if ((!always && seen) || !notice.content.isString()) {
                screen->goToSuNameVC();
                return;
            }
            // The id is recorded before the notice is shown, so it counts as seen even if its
            // screen fails to load.
            sv->setNoticeId(id);
            auto shown = QVNoticeVC::instantiate();
            if (!shown) {  // a bundle without the notice screen
                screen->goToSuNameVC();
                return;
            }
            std::weak_ptr<QVLoginVC> owner = screen;
            // Closing the notice removes its view and the child controller, then moves on to the
            // picker.
            shown->noticeHiddenBlock = [owner](QVNoticeVC& closed) {
                if (auto noticeView = closed.viewIfLoaded()) noticeView->removeFromSuperview();
                closed.removeFromParentViewController();
                if (auto strong = owner.lock()) strong->goToSuNameVC();
            };
            screen->view()->addSubview(shown->view());
            // textView is read only after view() has been requested, and is null-checked.
            if (shown->textView) shown->textView->setText(notice.content.string());
            screen->addChildViewController(shown);
        },
        [weak](const ns::Value&, const ns::Value&) {
            auto screen = weak.lock();
            if (!screen) return;
            if (auto panel = screen->loginView.lock()) QVProgressHUD::hideHUDForView(panel, true);
            screen->goToSuNameVC();
        });
}

void QVLoginVC::goToSuNameVC() {
    auto panel = loginView.lock();
    if (!panel) return;
    auto picker = subNameView();
    picker->loadData();
    panel->addSubview(picker);
    // Shows the panel again after the notice or the real-name step hid it.
    panel->setHidden(false);
}

void QVLoginVC::callBackLoginWithModel(const QVSubViewModel& model) {
    // The window stays open after this failure, so another sub-account can be picked.
    if (model.username.empty() || model.sign.empty()) {
        // The game would be told of a login without a user or a sign to verify it by: a failed sign-in.
        CXRMessage::showMessage(std::string(kIncompleteSubAccount), loginView.lock());
        loginFailedMessage(kIncompleteSubAccount, kRefusedCode);
        return;
    }
    auto sv = ShareVale::sharedInstance();
    sv->setSubUserName(model.username);
    sv->xiaohao_id = ns::Value(model.xiaohao_id);
    std::weak_ptr<ui::View> panel = loginView;
    auto weak = weakSelf<QVLoginVC>();
    ui::View::animateWithSpring(
        0.3, 0, 0.75, 0, ui::ViewAnimationOptionCurveEaseIn,
        [panel] {
            // The panel slides 600 points down; the success report waits for this animation to
            // finish.
            if (auto strong = panel.lock()) strong->setTransform(ui::AffineTransform::translation(0, kSlide));
        },
        [weak, model](bool) {
            auto screen = weak.lock();
            // Without sign-in data, successBlock is never called and the window stays open.
            if (!screen || !screen->loginData) return;
            const LoginResult data = *screen->loginData;
            screen->loginSuccessLogintime(model.login_time, model.username, model.sign, data);
        });
}

void QVLoginVC::loginSuccessLogintime(const std::string& loginTime, const std::string& userName,
                                      const std::string& sign, const LoginResult& data) {
    // An absent status is reported to the caller as an empty string.
    const std::string rzStatus = text(data.rzStatus).value_or("");
    ShareVale::sharedInstance()->setIsRz(text(data.rzStatus));
    if (successBlock) successBlock(loginTime, userName, sign, rzStatus);
    auto button = CXRHelperBtn::shared();
    // The helper button is shown only when not hidden, but it always gets the failure callback and
    // the data, and its timer is always started.
    if (!ShareVale::sharedInstance()->isHideSuspend) CXRHelperBtn::show();
    button->setFailedBlock(failedBlock);
    button->setLoginData(data);
    button->startTimer();
    goBackToPreviousWindow();
}

void QVLoginVC::goBackToPreviousWindow() {
    auto window = keyWindow;
    if (!window) return;
    auto weak = weakSelf<QVLoginVC>();
    ui::View::animateWithDuration(
        0.3, [window] { window->setBackgroundColor(ui::Color::clearColor()); },
        [weak, window](bool) {
            // The window is hidden and released. The slot is cleared only if it still holds this
            // screen, so the next call builds a new one.
            window->setHidden(true);
            auto screen = weak.lock();
            if (!screen) return;
            screen->keyWindow = nullptr;
            if (screenOnShow() == screen) screenOnShow() = nullptr;
        });
}

void QVLoginVC::loginFailedMessage(const std::string& message, const std::string& code) {
    // With no failedBlock set, the failure is only toasted.
    if (failedBlock) failedBlock(message, code);
}
