// AppDelegate: the application delegate. It hands every application callback to the same-named
// class operation of SdkInterface; the window comes from the bundle's main storyboard.
#pragma once

#include "platform/ui/Application.h"

// The delegate holds no state and each override only forwards, so adding a callback means
// declaring it here, adding its forward in the source file and having a matching operation on
// SdkInterface.
class AppDelegate : public ui::ApplicationDelegate {
public:
    // Always answers true; the launch options reach SdkInterface wrapped as a generic value.
    bool application_didFinishLaunchingWithOptions(ui::Application& application,
                                                   const ns::Dictionary& launchOptions) override;
    // Six life-cycle notifications with no arguments beyond the application and no result.
    void applicationWillResignActive(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;
    void applicationWillEnterForeground(ui::Application& application) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    void applicationWillTerminate(ui::Application& application) override;
    void applicationDidReceiveMemoryWarning(ui::Application& application) override;
    // The remote-notification pair passes the device token or the registration error through
    // unchanged.
    void application_didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application,
                                                                      const ns::Data& deviceToken) override;
    void application_didFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                                      const ns::Error& error) override;
    void application_didReceiveRemoteNotification(ui::Application& application,
                                                  const ns::Dictionary& userInfo) override;
    // These optional answers come straight from SdkInterface, empty included, except the
    // orientation mask, which the source always fills in.
    std::optional<bool> application_continueUserActivity_restorationHandler(
        ui::Application& application, const ns::Value& userActivity) override;
    // The window pointer is forwarded as given, null included.
    std::optional<unsigned> application_supportedInterfaceOrientationsForWindow(ui::Application& application,
                                                                                ui::Window* window) override;
    std::optional<bool> application_handleOpenURL(ui::Application& application, const ns::URL& url) override;
    std::optional<bool> application_openURL_options(ui::Application& application, const ns::URL& url,
                                                    const ns::Dictionary& options) override;
    std::optional<bool> application_openURL_sourceApplication_annotation(
        ui::Application& application, const ns::URL& url, const std::string& sourceApplication,
        const ns::Value& annotation) override;
};
