// The facade's extension: application callbacks, URL openings and push registration forwarded to the
// channel adapter, the user centre, customer service and share entry points, and the queries of
// which optional functions the channel offers. A forwarded call answers 0 when the adapter's
// operation answered 0, -1 when it answered anything else, -100 when the adapter lacks it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/DARIRedudERIShareInfo.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {
class URL;
}
namespace ui {
class Window;
}

namespace DARIRedudERI_Extend {

int enterUserCenter(DARIRedudERI& self);
// Calls the plug-in "CustomerServiceIOS" with ["1", object]; 0.
int enterYunKeFuCenter(DARIRedudERI& self, const ns::Value& object);
int callSDKShare(DARIRedudERI& self, const std::shared_ptr<DARIRedudERIShareInfo>& share);
bool application_continueUserActivity_restorationHandler(
    DARIRedudERI& self, ui::Application* application, const ns::Value& userActivity,
    const std::function<void(const ns::Array&)>& restorationHandler);

int openURL_application(DARIRedudERI& self, const ns::URL& url, ui::Application* application);
int openURL_sourceApplication_application_annotation(DARIRedudERI& self, const ns::URL& url,
                                                     const std::string& sourceApplication,
                                                     ui::Application* application,
                                                     const ns::Value& annotation);
int openURL_application_options(DARIRedudERI& self, const ns::URL& url, ui::Application* application,
                                const ns::Dictionary& options);

// Keeps the token (as Base64) for the device facts and hands it to the plug-ins before forwarding.
int application_didRegisterForRemoteNotificationsWithDeviceToken(DARIRedudERI& self,
                                                                 ui::Application* application,
                                                                 const ns::Data& deviceToken);
int application_didFailToRegisterForRemoteNotificationsWithError(DARIRedudERI& self,
                                                                 ui::Application* application,
                                                                 const ns::Error& error);
int application_didReceiveRemoteNotification(DARIRedudERI& self, ui::Application* application,
                                             const ns::Dictionary& userInfo);
int applicationWillResignActive(DARIRedudERI& self, ui::Application* application);
int applicationDidEnterBackground(DARIRedudERI& self, ui::Application* application);
int applicationWillEnterForeground(DARIRedudERI& self, ui::Application* application);
int applicationDidBecomeActive(DARIRedudERI& self, ui::Application* application);
int applicationWillTerminate(DARIRedudERI& self, ui::Application* application);
// The adapter's orientation mask; portrait (2) when the adapter does not say.
unsigned long application_supportedInterfaceOrientationsForWindow(DARIRedudERI& self,
                                                                  ui::Application* application,
                                                                  ui::Window* window);

// Whether the aggregator offers the operation named by its selector.
bool isFunctionSupported(DARIRedudERI& self, std::string_view selector);
// Function types: 0 cpsChannelId, 1 pause, 2 enterUserCenter, 3 enterBBS, 5 showToolBar:,
// 6 hideToolBar, 7 enterCustomerServiceCenter; any other type answers NO.
bool isFunctionTypeSupported(DARIRedudERI& self, int type);
// The adapter's callFunction:args: with the type and the arguments; -100 when it lacks it.
int callFunction(DARIRedudERI& self, int type, const ns::Array& args);

}  // namespace DARIRedudERI_Extend
