/*
 * Runs the application singleton: its lifecycle states, URL opening through registered schemes,
 * status bar state, background tasks and the main entry point. Each lifecycle step sets state_
 * first, then tells the delegate, then posts the matching notification. A successful URL open
 * moves an active app to the background, and returning or an incoming URL brings it back.
 * ApplicationMain builds the delegate from a registered factory, can load the main storyboard's
 * window, sends the launch calls, then runs the main loop until stopMainLoop records an exit code.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/runloop/MainThreadCheck.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Schedule.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// While this is empty, exit falls through to std::exit; once a handler is installed, exit calls it
// and returns instead.
std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}

// Factories by delegate class name, filled by registerDelegateClass and read by ApplicationMain.
std::map<std::string, std::function<std::shared_ptr<ApplicationDelegate>()>>& delegateClasses() {
    static std::map<std::string, std::function<std::shared_ptr<ApplicationDelegate>()>> classes;
    return classes;
}

// Schemes are stored and looked up lower-cased, so "HTTP" and "http" register and match the same
// entry.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

void post(const char* name) {
    ns::NotificationCenter::defaultCenter().postNotificationName(name);
}

}  // namespace

Application& Application::sharedApplication() {
    static Application app;
    return app;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    return Window::allWindowsBackToFront();
}

std::shared_ptr<Window> Application::keyWindow() const {
    return Window::keyWindow();
}

void Application::registerInstalledScheme(const std::string& scheme, SchemeHandler handler,
                                          std::string bundleIdentifier) {
    // Registering a scheme that already exists replaces its handler and bundle identifier.
    schemes_[lower(scheme)] = {std::move(handler), std::move(bundleIdentifier)};
}

void Application::unregisterInstalledScheme(const std::string& scheme) {
    schemes_.erase(lower(scheme));
}

bool Application::canOpenURL(const ns::URL& url) const {
    std::string scheme = lower(url.scheme());
    // http and https can be opened even without a registration.
    return isWebScheme(scheme) || schemes_.count(scheme) > 0;
}

void Application::switchAway() {
    // Only an active app leaves, and it resigns active before it enters the background.
    if (state_ != ApplicationState::Active) return;
    postWillResignActive();
    postDidEnterBackground();
}

bool Application::openURL(const ns::URL& url) {
    KX_DCHECK_MAIN_THREAD();
    std::string scheme = lower(url.scheme());
    bool opened = false;
    // A registered scheme takes precedence over the built-in web handling, so a registered https
    // handler decides alone.
    if (auto it = schemes_.find(scheme); it != schemes_.end()) {
        auto handler = it->second.handler;  // the handler may change the registry
        opened = handler && handler(url, {});
    } else {
        opened = isWebScheme(scheme);  // the browser takes web addresses
    }
    // Each attempt is recorded with its URL and its outcome, whether it opened or not.
    records_.push_back({url.absoluteString(), {}, opened});
    if (opened) switchAway();
    return opened;
}

void Application::openURL(const ns::URL& url, const ns::Dictionary& options,
                          std::function<void(bool)> completion) {
    KX_DCHECK_MAIN_THREAD();
    std::string scheme = lower(url.scheme());
    bool opened = false;
    if (auto it = schemes_.find(scheme); it != schemes_.end()) {
        auto handler = it->second.handler;
        opened = handler && handler(url, options);
    } else {
        // With no registered handler, a web address opens unless the universal-links-only option
        // is set, and any other scheme fails.
        opened = isWebScheme(scheme) && !options[ApplicationOpenURLOptionUniversalLinksOnly].boolValue();
    }
    records_.push_back({url.absoluteString(), options, opened});
    if (opened) switchAway();
    // The completion is always deferred to a later turn, even though the result is already known
    // here.
    if (completion) schedule::soon([completion, opened] { completion(opened); });
}

void Application::returnToForeground() {
    if (state_ == ApplicationState::Active) return;
    // A backgrounded app first gets will-enter-foreground; an inactive one becomes active
    // directly.
    if (state_ == ApplicationState::Background) postWillEnterForeground();
    postDidBecomeActive();
}

bool Application::openURLFromApplication(const ns::URL& url, const std::string& source,
                                         const ns::Value& annotation) {
    // An app that is not backgrounded skips the foreground call. The delegate is asked by its
    // newest method first, and the first that answers with a value decides, so the older methods
    // are not called.
    if (state_ == ApplicationState::Background) postWillEnterForeground();
    bool handled = false;
    if (auto d = delegate) {
        ns::Dictionary options;
        if (!source.empty()) options.set(ApplicationOpenURLOptionsSourceApplicationKey, source);
        if (!annotation.isNil()) options.set(ApplicationOpenURLOptionsAnnotationKey, annotation);
        if (auto a = d->application_openURL_options(*this, url, options))
            handled = *a;
        else if (auto b = d->application_openURL_sourceApplication_annotation(*this, url, source, annotation))
            handled = *b;
        else if (auto c = d->application_handleOpenURL(*this, url))
            handled = *c;
    }
    // An app that is already active does not get a second did-become-active.
    if (state_ != ApplicationState::Active) postDidBecomeActive();
    return handled;
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation) {
    statusBarHidden_ = hidden;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
    statusBarStyle_ = style;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    // Posted only on a real change, carrying the orientation's enum value in the user info.
    ns::NotificationCenter::defaultCenter().postNotificationName(
        ApplicationDidChangeStatusBarOrientationNotification, {},
        ns::Dictionary{{"UIApplicationStatusBarOrientationUserInfoKey", static_cast<int>(orientation)}});
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return Rect{};
    Rect screen = Screen::mainScreen().bounds();
    // The height is at least 20 points, or the screen's top safe inset when that is larger, for
    // example 44 with a 44-point inset.
    Float height = std::max<Float>(20, screenSafeAreaInsets(screen).top);
    const bool landscape = orientation_ == InterfaceOrientation::LandscapeLeft ||
                           orientation_ == InterfaceOrientation::LandscapeRight;
    // In landscape the bar spans the screen's height: a 375 by 667 screen gives a bar 667 wide
    // instead of 375.
    return Rect{0, 0, landscape ? screen.height() : screen.width(), height};
}

unsigned Application::supportedInterfaceOrientationsForWindow(Window* window) const {
    // The delegate's answer wins when it gives one. Otherwise the bundle's Info list decides, and
    // an empty or missing list means all orientations but upside-down.
    if (delegate)
        if (auto mask = const_cast<ApplicationDelegate&>(*delegate)
                            .application_supportedInterfaceOrientationsForWindow(
                                const_cast<Application&>(*this), window))
            return *mask;
    unsigned mask = 0;
    if (auto bundle = ns::Bundle::main()) {
        ns::Value list = bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
        // Each known string adds its bit and unknown strings add nothing, so a list of Portrait
        // and LandscapeLeft yields those two bits ORed together.
        for (const auto& v : list.array()) {
            const std::string& s = v.string();
            if (s == "UIInterfaceOrientationPortrait") mask |= InterfaceOrientationMaskPortrait;
            if (s == "UIInterfaceOrientationPortraitUpsideDown")
                mask |= InterfaceOrientationMaskPortraitUpsideDown;
            if (s == "UIInterfaceOrientationLandscapeLeft") mask |= InterfaceOrientationMaskLandscapeLeft;
            if (s == "UIInterfaceOrientationLandscapeRight") mask |= InterfaceOrientationMaskLandscapeRight;
        }
    }
    return mask ? mask : InterfaceOrientationMaskAllButUpsideDown;
}

BackgroundTaskIdentifier Application::beginBackgroundTask(const std::string&,
                                                          std::function<void()> expiration) {
    ns::Locker lock(tasksMutex_);
    // Identifiers come from a counter under the lock, so each call gets a new one, and ended ones
    // are not handed out again.
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(expiration);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier task) {
    ns::Locker lock(tasksMutex_);
    tasks_.erase(task);
}

std::vector<BackgroundTaskIdentifier> Application::activeBackgroundTasks() const {
    ns::Locker lock(tasksMutex_);
    std::vector<BackgroundTaskIdentifier> ids;
    for (const auto& [id, handler] : tasks_) ids.push_back(id);
    return ids;
}

void Application::expireBackgroundTasks() {
    // Handlers usually end their own task; one that does not is ended for it, as the system would.
    for (BackgroundTaskIdentifier id : activeBackgroundTasks()) {
        // The ids are snapshotted first, and each handler is copied out under the lock and called
        // unlocked. A handler can therefore end its own task or begin others, and a task already
        // ended by an earlier handler is skipped.
        std::function<void()> handler;
        {
            ns::Locker lock(tasksMutex_);
            auto it = tasks_.find(id);
            if (it == tasks_.end()) continue;
            handler = it->second;
        }
        if (handler) handler();
        // Ending a task the handler already ended erases nothing.
        endBackgroundTask(id);
    }
}

void Application::registerForRemoteNotifications() {
    registered_ = true;
    // The answer comes on a later turn. A set device token reports success, and no token reports a
    // failure error to the delegate.
    schedule::soon([this] {
        if (!delegate) return;
        if (remoteNotificationDeviceToken)
            delegate->application_didRegisterForRemoteNotificationsWithDeviceToken(
                *this, *remoteNotificationDeviceToken);
        else
            delegate->application_didFailToRegisterForRemoteNotificationsWithError(
                *this, ns::Error(ns::CocoaErrorDomain, 3010,
                                 {{ns::LocalizedDescriptionKey,
                                   "remote notifications are not supported in the simulator"}}));
    });
}

void Application::postDidBecomeActive() {
    state_ = ApplicationState::Active;
    if (delegate) delegate->applicationDidBecomeActive(*this);
    post(ApplicationDidBecomeActiveNotification);
}

void Application::postWillResignActive() {
    state_ = ApplicationState::Inactive;
    if (delegate) delegate->applicationWillResignActive(*this);
    post(ApplicationWillResignActiveNotification);
}

void Application::postDidEnterBackground() {
    state_ = ApplicationState::Background;
    if (delegate) delegate->applicationDidEnterBackground(*this);
    post(ApplicationDidEnterBackgroundNotification);
}

void Application::postWillEnterForeground() {
    state_ = ApplicationState::Inactive;
    if (delegate) delegate->applicationWillEnterForeground(*this);
    post(ApplicationWillEnterForegroundNotification);
}

void Application::postDidReceiveMemoryWarning() {
    // The named-image cache is cleared before the delegate hears of the warning.
    Image::clearNamedCache();
    if (delegate) delegate->applicationDidReceiveMemoryWarning(*this);
    post(ApplicationDidReceiveMemoryWarningNotification);
}

void Application::postWillTerminate() {
    if (delegate) delegate->applicationWillTerminate(*this);
    post(ApplicationWillTerminateNotification);
}

void Application::setExitHandler(std::function<void(int)> handler) {
    exitHandler() = std::move(handler);
}

void Application::exit(int code) {
    // The handler is copied out before the call, so it may replace the stored handler while it
    // runs.
    if (auto handler = exitHandler()) {
        handler(code);
        return;
    }
    std::exit(code);
}

void Application::registerDelegateClass(const std::string& name,
                                        std::function<std::shared_ptr<ApplicationDelegate>()> factory) {
    delegateClasses()[name] = std::move(factory);
}

void Application::stopMainLoop(int code) {
    // Only records the code; ApplicationMain's loop sees it after it wakes.
    stopCode_ = code;
    ns::RunLoop::mainLoop().performBlock([] {});  // wakes the loop to see the request
}

int ApplicationMain(int, char**, const std::string&, const std::string& delegateClassName) {
    ns::RunLoop& loop = ns::RunLoop::main();
    Application& app = Application::sharedApplication();
    auto factory = delegateClasses().find(delegateClassName);
    // An unknown class name is logged and answers 1 without running the loop.
    if (factory == delegateClasses().end()) {
        ns::Log("Unable to instantiate the UIApplication delegate of class " + delegateClassName);
        return 1;
    }
    // Clears a code left by an earlier run, so the loop does not stop at once.
    app.stopCode_.reset();
    app.delegate = factory->second();
    // Launch runs in the inactive state, and postDidBecomeActive at the end makes the app active.
    app.setState(ApplicationState::Inactive);
    auto bundle = ns::Bundle::main();
    std::string storyboard =
        bundle ? bundle->objectForInfoDictionaryKey("UIMainStoryboardFile").string() : "";
    // The storyboard window is handed to the delegate before willFinishLaunching and made key only
    // after it, so the delegate can still change it in between.
    if (!storyboard.empty())
        if (auto board = Storyboard::storyboardWithName(storyboard)) {
            auto window = std::make_shared<Window>();
            window->setRootViewController(board->instantiateInitialViewController());
            app.delegate->window = window;
        }
    ns::Dictionary options;
    app.delegate->application_willFinishLaunchingWithOptions(app, options);
    if (!storyboard.empty() && app.delegate->window) app.delegate->window->makeKeyAndVisible();
    app.delegate->application_didFinishLaunchingWithOptions(app, options);
    post(ApplicationDidFinishLaunchingNotification);
    app.postDidBecomeActive();
    // The port keeps runMode from returning at once when there are no sources, and the loop runs
    // again until stopCode_ is set.
    loop.addPort(ns::DefaultRunLoopMode);
    while (!app.stopCode_) loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    loop.removePort(ns::DefaultRunLoopMode);
    return *app.stopCode_;
}

}  // namespace ui
