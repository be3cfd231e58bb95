// ui::Application: the process's application object: its delegate and life cycle, windows and the
// key window, opening URLs in other applications (a registry of installed schemes whose handlers
// may answer by opening this app's return URL), the status bar, the network-activity flag,
// background tasks with expiration, and the injectable exit. ApplicationMain starts it all. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URL.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Application;
class Window;

inline constexpr const char* ApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* ApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// Open-URL option keys.
inline constexpr const char* ApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* ApplicationOpenURLOptionsAnnotationKey =
    "UIApplicationOpenURLOptionsAnnotationKey";
inline constexpr const char* ApplicationOpenURLOptionUniversalLinksOnly =
    "UIApplicationOpenURLOptionUniversalLinksOnly";

enum class ApplicationState { Active = 0, Inactive, Background };
enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };
enum class StatusBarAnimation { None = 0, Fade, Slide };

using BackgroundTaskIdentifier = unsigned long;
inline constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;

// The application delegate. Optional operations answer std::nullopt when the delegate does not
// offer them, which decides which form the application uses.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    std::shared_ptr<Window> window;

    virtual bool application_willFinishLaunchingWithOptions(Application&, const ns::Dictionary&) {
        return true;
    }
    virtual bool application_didFinishLaunchingWithOptions(Application&, const ns::Dictionary&) {
        return true;
    }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
    // Opening a URL in this application: the newest form offered is used.
    virtual std::optional<bool> application_openURL_options(Application&, const ns::URL&,
                                                            const ns::Dictionary&) {
        return std::nullopt;
    }
    virtual std::optional<bool> application_openURL_sourceApplication_annotation(Application&, const ns::URL&,
                                                                                 const std::string&,
                                                                                 const ns::Value&) {
        return std::nullopt;
    }
    virtual std::optional<bool> application_handleOpenURL(Application&, const ns::URL&) {
        return std::nullopt;
    }
    virtual std::optional<unsigned> application_supportedInterfaceOrientationsForWindow(Application&,
                                                                                        Window*) {
        return std::nullopt;
    }
    virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(Application&, const ns::Data&) {
    }
    virtual void application_didFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                              const ns::Error&) {}
    virtual void application_didReceiveRemoteNotification(Application&, const ns::Dictionary&) {}
    virtual std::optional<bool> application_continueUserActivity_restorationHandler(Application&,
                                                                                    const ns::Value&) {
        return std::nullopt;
    }
};

class Application {
public:
    static Application& sharedApplication();

    std::shared_ptr<ApplicationDelegate> delegate;
    ApplicationState applicationState() const { return state_; }

    // The application's windows (hidden ones included), back to front, and the key window.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // Other applications. A handler answers whether its application opened the URL; it may later
    // call openURLFromApplication with this app's return URL, as a real switch back would.
    using SchemeHandler = std::function<bool(const ns::URL& url, const ns::Dictionary& options)>;
    void registerInstalledScheme(const std::string& scheme, SchemeHandler handler,
                                 std::string bundleIdentifier = "");
    void unregisterInstalledScheme(const std::string& scheme);
    // Web addresses always open (in the browser); other schemes when an installed app has them.
    bool canOpenURL(const ns::URL& url) const;
    // Hands the URL over; the completion runs on the next turn of the main loop with the answer.
    // Opening another application sends this one to the background.
    void openURL(const ns::URL& url, const ns::Dictionary& options,
                 std::function<void(bool)> completion = {});
    // The older form, answering at once.
    bool openURL(const ns::URL& url);
    struct OpenURLRecord {
        std::string url;
        ns::Dictionary options;
        bool opened = false;
    };
    const std::vector<OpenURLRecord>& openURLRecords() const { return records_; }
    void clearOpenURLRecords() { records_.clear(); }
    // Another application opens a URL in this one: it comes back to the foreground and the
    // delegate's newest open-URL form answers.
    bool openURLFromApplication(const ns::URL& url, const std::string& sourceApplication = "",
                                const ns::Value& annotation = {});
    // The person comes back to this app without a URL.
    void returnToForeground();

    // The status bar.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(InterfaceOrientation orientation);  // posts the change
    Rect statusBarFrame() const;
    bool networkActivityIndicatorVisible = false;
    long applicationIconBadgeNumber = 0;
    bool idleTimerDisabled = false;

    // The orientations a window may take: the delegate's answer, else the Info.plist's
    // "UISupportedInterfaceOrientations", else all but upside down.
    unsigned supportedInterfaceOrientationsForWindow(Window* window) const;

    // Background tasks: an expiration that tests trigger with expireBackgroundTasks.
    BackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expiration);
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expiration) {
        return beginBackgroundTask("", std::move(expiration));
    }
    void endBackgroundTask(BackgroundTaskIdentifier task);
    std::vector<BackgroundTaskIdentifier> activeBackgroundTasks() const;
    void expireBackgroundTasks();
    double backgroundTimeRemaining = 180;

    // Remote notifications: registration answers through the delegate on the next turn with the
    // device token tests set (none: the failure call).
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    std::optional<ns::Data> remoteNotificationDeviceToken;

    // Life-cycle events, as the system sends them: the delegate call, then the notification.
    void postDidBecomeActive();
    void postWillResignActive();
    void postDidEnterBackground();
    void postWillEnterForeground();
    void postDidReceiveMemoryWarning();
    void postWillTerminate();

    // The process exit the code calls; tests and the demo inject their own.
    static void setExitHandler(std::function<void(int)> handler);
    static void exit(int code);

    // Delegate classes by name, for ApplicationMain.
    static void registerDelegateClass(const std::string& name,
                                      std::function<std::shared_ptr<ApplicationDelegate>()> factory);
    // Ends ApplicationMain's run loop with that code.
    void stopMainLoop(int code);

private:
    friend int ApplicationMain(int, char**, const std::string&, const std::string&);
    Application() = default;
    void setState(ApplicationState state) { state_ = state; }
    void switchAway();

    ApplicationState state_ = ApplicationState::Active;
    struct Installed {
        SchemeHandler handler;
        std::string bundleIdentifier;
    };
    std::map<std::string, Installed> schemes_;
    std::vector<OpenURLRecord> records_;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    // Tasks begin and end on any thread (work running in the background takes them).
    mutable ns::Lock tasksMutex_;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_ KX_GUARDED_BY(tasksMutex_);
    BackgroundTaskIdentifier nextTask_ KX_GUARDED_BY(tasksMutex_) = 1;
    bool registered_ = false;
    std::optional<int> stopCode_;
};

// The program's entry: makes the application and the delegate of that class name, launches (the
// Info.plist's main storyboard, when named, gives the window its root), becomes active and runs the
// main loop until stopMainLoop. Answers the code given there (1 when the delegate class is unknown).
int ApplicationMain(int argc, char** argv, const std::string& principalClassName,
                    const std::string& delegateClassName);

}  // namespace ui
