// Waiting, as a player does, for the SDK's web page pushed on a navigation stack to show its server
// page.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "usercenter/frame/QVSuWebVC.h"

namespace demowebpage {

// The web page on top of `nav` once it has appeared and its page has loaded with a title, which
// `title` receives; none when that does not happen within `seconds`.
inline std::shared_ptr<QVSuWebVC> loadedOnTop(ui::NavigationController& nav, double seconds,
                                              std::string& title) {
    std::shared_ptr<QVSuWebVC> page;
    const bool loaded = ns::RunLoop::runUntil(
        [&] {
            page = std::dynamic_pointer_cast<QVSuWebVC>(nav.topViewController());
            auto web = page && page->isAppeared() ? page->webView.lock() : nullptr;
            if (!web || web->isLoading()) return false;
            title = web->stringByEvaluatingJavaScriptFromString("document.title");
            return !title.empty();
        },
        seconds);
    return loaded ? page : nullptr;
}

}  // namespace demowebpage
