#include "usercenter/frame/QVSuWebLinks.h"

#include <cctype>
#include <string>

#include "channel/net/QVApiPath.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace QVSuWebLinks {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The box application's scheme, from its "tarnBox://" entry.
std::string boxScheme() {
    std::string entry = kQVApiTable[QVApiBoxScheme];
    return lower(entry.substr(0, entry.find(':')));
}

}  // namespace

bool isWebPage(const ns::URL& url) {
    const std::string scheme = lower(url.scheme());
    return scheme == "http" || scheme == "https";
}

bool openOutside(const ns::URL& url) {
    if (!isWebPage(url) && lower(url.scheme()) != boxScheme()) {
        ns::Log("QVSuWebVC: a link of an unknown kind was not opened");
        return false;
    }
    return ui::Application::sharedApplication().openURL(url);
}

}  // namespace QVSuWebLinks
