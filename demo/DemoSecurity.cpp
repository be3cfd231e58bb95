#include "demo/DemoSecurity.h"

#include <mutex>
#include <optional>

#include "paysupport/security/ASSSecureSdk.h"
#include "paysupport/security/ASSSecurityManager.h"
#include "testkit/security/SecurityGateway.h"

namespace DemoSecurity {

bool showToken(std::ostream& out, const testkit::SecurityGateway* standIn, std::string& why) {
    std::mutex mutex;
    std::optional<ASSTokenResult> got;
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", ""}, {"userid", ""}}),
                            [&](const ASSTokenResult& r) {
                                std::lock_guard lock(mutex);
                                got = r;
                            });
    ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
    std::lock_guard lock(mutex);
    const bool obtained = got && got->vkeyidToken && !got->vkeyidToken->empty();
    out << "[security] token: "
        << (obtained ? "obtained device token " + got->vkeyid.value_or("") : std::string("none obtained"));
    if (standIn) out << " (" << standIn->reports().size() << " device-data report)";
    out << "\n";
    if (!obtained) why = "the security SDK obtained no device token from the risk-control gateway";
    return obtained;
}

}  // namespace DemoSecurity
