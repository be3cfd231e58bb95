/*
 * Runs the channel SDK's start-up on the shared utility. It installs a shared URL cache and asks
 * the channel server for the SDK information. It keeps the reply's "url" as the update address
 * that QVUpdateView and QVmsSDK read later. When that address is a URL, the forced-update overlay
 * is shown.
 */
#include "channel/core/QVSdkInitUtil.h"

#include "channel/core/QVUpdateView.h"
#include "channel/net/NSObject_QVPayAPI.h"
#include "channel/net/QVApiSupport.h"
#include "channel/util/NSString_URLEncode.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLCache.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

QVSdkInitUtil& QVSdkInitUtil::sharedInstance() {
    static QVSdkInitUtil shared;
    return shared;
}

void QVSdkInitUtil::initDidFinishLaunchingWithOptions() {
    ns::URLCache::setSharedURLCache(
        std::make_shared<ns::URLCache>(4194304, 33554432, std::string("nsurlcache")));
    NSObject_QVPayAPI::doGetSdkInfo(
        [](const ns::Value& data) {
            auto& util = sharedInstance();
            util.setUpdateUrl(QVApiSupport::text(data["url"]).value_or(std::string()));
            if (NSString_URLEncode::isURL(util.updateUrl())) util.showAlterView();
        },
        [](const ns::Value& message) { ns::Log(ns::format("errorStr = %@", message)); });
}

void QVSdkInitUtil::showAlterView() {
    auto view = QVUpdateView::viewFromXib();
    if (!view) return;
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    view->setCenter({screen.size.width / 2, screen.size.height / 2});
    // Without a key window the overlay is attached nowhere and is not shown; a later call builds a
    // new one.
    if (auto window = ui::Application::sharedApplication().keyWindow()) window->addSubview(view);
}
