/*
 * Builds the full-screen user centre. viewDidLoad styles the tab bar, then adds five tabs, each
 * under its own navigation stack. Two of the tabs are web pages whose addresses are built from the
 * logged-in session. A logout from the home tab sets isShouldDismiss before asking to dismiss,
 * because the overridden dismissal drops other requests. Static helpers present the centre, answer
 * the floating button's notification, and close the centre from inside a tab.
 */
#include "usercenter/frame/QVSuTabBarVC.h"

#include "channel/core/NSString_URLEncode_WebArgument.h"
#include "channel/core/QVmsSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/base/QVNavigationController.h"
#include "channel/util/CXRWindowManager.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/QVSettings.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/guides/QVSuStrategyVC.h"
#include "usercenter/home/QVSuUserVC.h"
#include "usercenter/welfare/QVSuWelfareVC.h"

namespace {

using NSString_URLEncode::queryValue;

// AlwaysOriginal stops the tab bar from tinting the artwork, so both states show their own
// colours. A missing image gives no image.
std::shared_ptr<ui::Image> tabImage(const std::string& name) {
    auto image = UIImage_QVColor::sdkImageNamed(name);
    return image ? image->imageWithRenderingMode(ui::ImageRenderingMode::AlwaysOriginal) : nullptr;
}

// Parses the version text, so "15.4" gives 15.4 for the check against 15 below.
double systemVersion() {
    return ns::number::doubleFromString(dev::DeviceProfile::current().systemVersion);
}

}  // namespace

void QVSuTabBarVC::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    setUpAppearance();
    addChildVcs();
}

void QVSuTabBarVC::setUpAppearance() {
    const ui::Color selected = UIColor_XTExtention::colorWithHexString("#4988FD");
    auto shadow =
        UIImage_QVColor::imageWithColor(ui::Color::colorWithRed(250.0 / 255, 250.0 / 255, 250.0 / 255));
    auto bar = tabBar();
    // From version 15 the bar takes its look from appearance objects. The same one is set for the
    // scroll-edge state so the bar keeps its look when content reaches its edge.
    if (systemVersion() >= 15) {
        ui::TabBarAppearance appearance;
        appearance.backgroundColor = ui::Color::whiteColor();
        appearance.selectedTitleColor = selected;
        appearance.shadowImage = shadow;
        bar->standardAppearance = appearance;
        bar->scrollEdgeAppearance = appearance;
    } else {
        bar->backgroundImage = UIImage_QVColor::imageWithColor(ui::Color::whiteColor());
        bar->shadowImage = shadow;
        bar->setTintColor(selected);
        view()->setBackgroundColor(ui::Color::whiteColor());
    }
}

std::string QVSuTabBarVC::tasksAddress(const std::string& timestamp) {
    auto sv = ShareVale::sharedInstance();
    const ShareVale::Text userName = sv->userName();
    // A missing key is only logged: the address is still built and signed.
    const std::string key = QVSettings::taskSignKey().value_or("");
    if (key.empty()) ns::Log("QVSuTabBarVC: the settings hold no tasks-page signing key");
    // The signature is taken over the raw values, whereas the query below carries their
    // percent-encoded form. The key itself never appears in the address.
    const std::string sign = NSString_URLEncode::md5String(
        ns::format("username=%@&appkey=%@&logintime=%@", userName, key, timestamp));
    const std::string imel = dev::DeviceProfile::current().advertisingIdentifier();
    return ns::format("%@Agreement/rw?username=%@&device=ios&imel=%@&gameid=%@&logintime=%@&sign=%@",
                      kQVApiTable[QVApiBaseURL], queryValue(userName), queryValue(imel),
                      queryValue(sv->gameID()), queryValue(timestamp), sign);
}

std::string QVSuTabBarVC::customerServiceAddress() {
    auto sv = ShareVale::sharedInstance();
    return ns::format("%@sdkservicesdk/sdk_kefu_index?username=%@&type=ios&cpsId=%@&appid=%@",
                      kQVApiTable[QVApiBaseURL], queryValue(sv->userName()), queryValue(sv->chanelid()),
                      queryValue(sv->appID()));
}

void QVSuTabBarVC::addChildVcs() {
    auto home = QVSuStoryboard::instantiate<QVSuUserVC>("QVSuUserVC");
    // The centre owns the home screen, so the callback holds the centre weakly to avoid a
    // reference cycle, and it does nothing once the centre is gone.
    std::weak_ptr<QVSuTabBarVC> weak = self<QVSuTabBarVC>();
    home->logoutBlock = [weak] {
        auto bar = weak.lock();
        if (!bar) return;
        // Set first so that the dismissal at the end of this callback passes the override.
        bar->isShouldDismiss = true;
        // The same as the game's own logout, so that the next login window does not sign this
        // account in again, before whoever opened the centre hears of it.
        QVmsSDK::LoginOut();
        if (bar->logoutBlock) bar->logoutBlock();
        bar->dismissViewControllerAnimated(true);
    };
    addChildViewController(home, "我的", "qv_tabbar_one0", "qv_tabbar_one1");
    addChildViewController(std::make_shared<QVSuWelfareVC>(), "福利", "qv_tabbar_two0", "qv_tabbar_two1");

    auto tasks = QVSuWebVC::instantiate();
    tasks->name = "任务";
    // The time is read once, here, so the tasks address and its signature stay fixed from the
    // moment the centre loads.
    tasks->url = tasksAddress(NSString_URLEncode::getNowTimeTimestamp());
    addChildViewController(tasks, "任务", "qv_tabbar_three0", "qv_tabbar_three1");
    addChildViewController(std::make_shared<QVSuStrategyVC>(), "攻略", "qv_tabbar_four0", "qv_tabbar_four1");

    auto service = QVSuWebVC::instantiate();
    service->name = "客服";
    service->url = customerServiceAddress();
    addChildViewController(service, "客服", "qv_tabbar_five0", "qv_tabbar_five1");
}

void QVSuTabBarVC::addChildViewController(const std::shared_ptr<ui::ViewController>& screen,
                                          const std::string& title, const std::string& image,
                                          const std::string& selectedImage) {
    screen->tabBarItem().image = tabImage(image);
    screen->tabBarItem().selectedImage = tabImage(selectedImage);
    screen->setTitle(title);
    auto nav = QVNavigationController::withRootViewController(screen);
    // The tab bar shows its children's items: the stack's is its root screen's.
    nav->tabBarItem() = screen->tabBarItem();
    // Appends to a copy of the list and sets it back, so the tabs appear in the order they are
    // added.
    auto tabs = viewControllers();
    tabs.push_back(nav);
    setViewControllers(std::move(tabs));
}

void QVSuTabBarVC::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // With a screen presented on the centre, this dismisses that screen; otherwise only the logout
    // flag lets the centre itself close.
    if (presentedViewController() || isShouldDismiss)
        ui::TabBarController::dismissViewControllerAnimated(animated, std::move(completion));
}

std::shared_ptr<QVSuTabBarVC> QVSuTabBarVC::present(std::function<void()> logoutBlock) {
    auto window = CXRWindowManager::topWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // No window or no root screen gives null, so the caller gets no centre.
    if (!root) {
        ns::Log("QVSuTabBarVC: no screen to open the user centre on");
        return nullptr;
    }
    auto centre = std::make_shared<QVSuTabBarVC>();
    centre->modalPresentationStyle = ui::ModalPresentationStyle::FullScreen;
    centre->logoutBlock = std::move(logoutBlock);
    root->presentViewController(centre, true);
    return centre;
}

void QVSuTabBarVC::answerOpenRequests() {
    // The flag stops a second call from adding another observer, which would open two centres per
    // tap.
    static bool answering = false;
    if (answering) return;
    answering = true;
    ns::NotificationCenter::defaultCenter().addObserverForName(
        CXRHelperBtnOpenUserCenterNotification, nullptr, [](const ns::Notification& note) {
            auto button = note.object.as<CXRHelperBtn>();
            // The logout callback comes from the posting button. A notification whose object is
            // not a CXRHelperBtn opens the centre with no callback.
            present(button ? button->userCenterLogoutBlock() : std::function<void()>());
        });
}

void QVSuTabBarVC::closeCentre(ui::ViewController& tabScreen) {
    auto nav = tabScreen.navigationController();
    if (!nav) return;
    // The floating button reappears only in the completion, after the dismissal has finished.
    nav->dismissViewControllerAnimated(true, [] {
        if (!ShareVale::sharedInstance()->isHideSuspend) CXRHelperBtn::show();
    });
}
