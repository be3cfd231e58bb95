/*
 * Hands addresses to the system opener only when the shared link policy allows them. Refused
 * schemes are logged and reported as not opened.
 */
#include "usercenter/frame/QVSuWebLinks.h"

#include "channel/core/ShareVale.h"
#include "channel/screens/base/QVWebLinkPolicy.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace QVSuWebLinks {

bool openOutside(const ns::URL& url) {
    if (QVWebLinkPolicy::decide(url) == QVWebLinkPolicy::Decision::Refuse) {
        ns::Log("user centre: a link of scheme " + url.scheme() + " was not opened");
        return false;
    }
    return ui::Application::sharedApplication().openURL(url);
}

bool openBox() {
    auto box = ShareVale::sharedInstance()->iosWapBoxUrl;
    if (!box) return false;
    auto address = ns::URL::URLWithString(*box);
    // An address that does not parse gives false without consulting the policy.
    return address && openOutside(*address);
}

}  // namespace QVSuWebLinks
