// MQPWebService: the in-app H5 cashier: a navigation stack of cashier pages that slides over the key
// window, the rules every page applies (host white list, return-URL prefix, script bridge), the
// user-agent mark while it is up, and the close that hands the last page's result to the delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paysdk/core/ZorPayWebCashier.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

class MQPWebVC;

// The service's delegate: told of the close (required) and of a page's "action" call (optional).
using MQPWebServiceDelegate = ZorPayWebCashierDelegate;

class MQPWebService : public ZorPayWebCashier, public std::enable_shared_from_this<MQPWebService> {
public:
    // The bridge is on from the start.
    static std::shared_ptr<MQPWebService> initWithBundleName(const std::string& bundleName,
                                                             const std::string& sdkVersion);
    ~MQPWebService() override;

    std::weak_ptr<MQPWebServiceDelegate> delegate;
    // Hosts whose pages may load (strings). Nil or empty: only the provider's own cashier host.
    ns::Value whiteHostList;
    // Return-URL prefix: a navigation starting with it ends the page.
    std::optional<std::string> paramsStr;
    bool shouldLoadJSBridge = true;

    const std::shared_ptr<ui::NavigationController>& naviVC() const { return naviVC_; }
    const std::shared_ptr<ui::View>& maskView() const { return maskView_; }
    // The web agent as read before the mark was added.
    const std::string& userAgent() const { return userAgent_; }
    bool statusBarHidden() const { return statusBarHidden_; }
    ui::StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    const std::string& bundleName() const { return bundleName_; }
    const std::string& sdkVersion() const { return sdkVersion_; }
    // The stack is sliding out after a close.
    bool isClosing() const { return closing_; }

    // The hosts a page may load and act on: the white list, or the cashier host when it is empty.
    std::vector<std::string> allowedHosts() const;

    // What the wallet route uses.
    void setDelegate(std::weak_ptr<ZorPayWebCashierDelegate> d) override { delegate = std::move(d); }
    void setWhiteHostList(const ns::Value& hosts) override { whiteHostList = hosts; }
    void setParamsStr(const std::string& params) override { paramsStr = params; }
    void openWithUrl(const std::string& url, const std::optional<std::string>& method,
                     const std::optional<std::string>& title, bool h5mode) override;

    // Makes a page for the URL and shows it: pushed onto the stack when one is up, else on a new
    // stack sliding in over the key window. NO for an empty URL. Mode 1 hides the navigation bar.
    bool openWithUrl_method_title_h5mode(const std::string& url, const std::string& method,
                                         const std::string& title, long h5mode);
    bool openWithUrl_h5mode(const std::string& url, long h5mode);
    // Slides the stack out, then onServiceClosed. A close while closing or closed is ignored.
    void closeWithResult(const ns::Value& result);
    // Pops the top page; on the root page, closes with no result.
    void onServiceBack();
    void onServiceClosed(const ns::Value& result);
    std::shared_ptr<MQPWebVC> currentWebVC() const;

    // The control surface for a host application.
    void back();
    void refresh();
    void setTitle(const std::string& title);
    void setToolbarHidden(bool hidden);
    void setBackButtonHidden(bool hidden);
    void setRefreshButtonHidden(bool hidden);
    // Runs the script in the current page, or in a new empty web view when no page is up.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // Removes the stack and the mask, restores the status-bar style and the agent.
    void cleanAndRecovery();
    // Adds the mark " ZovodiZAD(<bundle id>/<app version>/<sdk version>)" to the agent that later
    // web views send, and takes it away again.
    void changeSDKUA();
    void resumeSDKUA();

    // How long the stack takes to slide in or out.
    static constexpr double kSlideDuration = 0.2;

private:
    MQPWebService(std::string bundleName, std::string sdkVersion);
    void present(const std::shared_ptr<MQPWebVC>& page, long h5mode);

    std::shared_ptr<ui::NavigationController> naviVC_;
    std::shared_ptr<ui::View> maskView_;
    std::string userAgent_;
    bool statusBarHidden_ = false;
    ui::StatusBarStyle statusBarStyle_ = ui::StatusBarStyle::Default;
    std::string bundleName_;
    std::string sdkVersion_;
    bool closing_ = false;
};
