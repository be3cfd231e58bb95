/*
 * Implements the delegate's callbacks as one-line forwards to the same-named SdkInterface class
 * operations, passing the application by address and every other argument as received.
 * SdkInterface decides every answer the platform gets for URL opening and user activity. Only
 * three callbacks add anything of their own: launch wraps its options and always answers true,
 * user activity adds an empty restoration handler, and orientations convert the mask.
 */
#include "app/AppDelegate.h"

#include "app/SdkInterface.h"

// Launch options are wrapped in a generic ns::Value for SdkInterface, and the launch always
// reports success whatever SdkInterface does with them.
bool AppDelegate::application_didFinishLaunchingWithOptions(ui::Application& application,
                                                            const ns::Dictionary& launchOptions) {
    SdkInterface::application_didFinishLaunchingWithOptions(&application, ns::Value(launchOptions));
    return true;
}

// The lifecycle callbacks below carry only the application and return nothing, so each is a plain
// forward with no result to convert.
void AppDelegate::applicationWillResignActive(ui::Application& application) {
    SdkInterface::applicationWillResignActive(&application);
}

void AppDelegate::applicationDidEnterBackground(ui::Application& application) {
    SdkInterface::applicationDidEnterBackground(&application);
}

void AppDelegate::applicationWillEnterForeground(ui::Application& application) {
    SdkInterface::applicationWillEnterForeground(&application);
}

void AppDelegate::applicationDidBecomeActive(ui::Application& application) {
    SdkInterface::applicationDidBecomeActive(&application);
}

void AppDelegate::applicationWillTerminate(ui::Application& application) {
    SdkInterface::applicationWillTerminate(&application);
}

void AppDelegate::applicationDidReceiveMemoryWarning(ui::Application& application) {
    SdkInterface::applicationDidReceiveMemoryWarning(&application);
}

// The device token is passed through as raw data; any formatting of it for a server is left to
// SdkInterface.
void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application,
                                                                               const ns::Data& deviceToken) {
    SdkInterface::application_didRegisterForRemoteNotificationsWithDeviceToken(&application, deviceToken);
}

void AppDelegate::application_didFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                                               const ns::Error& error) {
    SdkInterface::application_didFailToRegisterForRemoteNotificationsWithError(&application, error);
}

void AppDelegate::application_didReceiveRemoteNotification(ui::Application& application,
                                                           const ns::Dictionary& userInfo) {
    SdkInterface::application_didReceiveRemoteNotification(&application, userInfo);
}

std::optional<bool> AppDelegate::application_continueUserActivity_restorationHandler(
    ui::Application& application, const ns::Value& userActivity) {
    // The platform hands no restoration handler here; the aggregator gets none.
    return SdkInterface::application_continueUserActivity_restorationHandler(&application, userActivity, {});
}

// The cast always produces a value, so this callback never answers with an empty optional, unlike
// the URL and user-activity callbacks.
std::optional<unsigned> AppDelegate::application_supportedInterfaceOrientationsForWindow(
    ui::Application& application, ui::Window* window) {
    return static_cast<unsigned>(
        SdkInterface::application_supportedInterfaceOrientationsForWindow(&application, window));
}

// The three URL callbacks hand SdkInterface's optional answer back untouched, so an empty answer
// from SdkInterface reaches the platform as empty.
std::optional<bool> AppDelegate::application_handleOpenURL(ui::Application& application, const ns::URL& url) {
    return SdkInterface::application_handleOpenURL(&application, url);
}

std::optional<bool> AppDelegate::application_openURL_options(ui::Application& application, const ns::URL& url,
                                                             const ns::Dictionary& options) {
    return SdkInterface::application_openURL_options(&application, url, options);
}

std::optional<bool> AppDelegate::application_openURL_sourceApplication_annotation(
    ui::Application& application, const ns::URL& url, const std::string& sourceApplication,
    const ns::Value& annotation) {
    return SdkInterface::application_openURL_sourceApplication_annotation(&application, url,
                                                                          sourceApplication, annotation);
}
