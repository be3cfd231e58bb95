/*
 * Follows a server row's link by its scheme. An http or https link opens in the user centre's web
 * page, pushed from the given controller. A link whose scheme starts the box application's scheme
 * goes to the system opener. Any other link, including one that fails to parse, is logged.
 */
#include "usercenter/welfare/QVSuRowLink.h"

#include "channel/net/QVApiPath.h"
#include "platform/foundation/Log.h"
#include "platform/network/URL.h"
#include "platform/text/Strings.h"
#include "platform/ui/Application.h"
#include "usercenter/frame/QVSuWebVC.h"

namespace QVSuRowLink {

bool open(ui::ViewController& opener, const std::string& link) {
    auto url = ns::URL::URLWithString(link);
    // An unparsable link gets an empty scheme, so it matches neither branch below and ends in the
    // log.
    const std::string scheme = url ? ns::str::lowercase(url->scheme()) : "";
    if (scheme == "http" || scheme == "https") {
        QVSuWebVC::pushFrom(opener, "", link);
        return true;
    }
    // The box application's scheme ("tarnBox://"), compared without case.
    std::string box = ns::str::lowercase(kQVApiTable[QVApiBoxScheme]);
    if (url && !scheme.empty() && box.rfind(scheme + "://", 0) == 0)
        return ui::Application::sharedApplication().openURL(*url);
    ns::Log("user centre: a row's link of scheme \"" + scheme + "\" was not opened");
    return false;
}

}  // namespace QVSuRowLink
