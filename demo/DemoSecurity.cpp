#include "demo/DemoSecurity.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "paysupport/security/ASSSecureSdk.h"
#include "paysupport/security/ASSSecurityManager.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/security/SecurityGateway.h"

namespace DemoSecurity {

namespace {

// The security SDK awaits the gateway's answer for at most 30 s; a little more covers its own work.
constexpr double kTaskSeconds = 35;

}  // namespace

struct TokenTask::State {
    std::mutex mutex;
    std::optional<ASSTokenResult> got;
    std::atomic<bool> answered{false};
};

TokenTask::TokenTask() : state_(std::make_shared<State>()) {
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", ""}, {"userid", ""}}),
                            [state = state_](const ASSTokenResult& r) {
                                std::lock_guard lock(state->mutex);
                                state->got = r;
                                state->answered = true;
                            });
}

bool TokenTask::show(std::ostream& out, const testkit::SecurityGateway* standIn, std::string& why) {
    ns::RunLoop::runUntil([this] { return state_->answered.load(); }, kTaskSeconds);
    // The task's queue ends its work (a task that never answers ends there too).
    ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
    std::lock_guard lock(state_->mutex);
    const std::optional<ASSTokenResult>& got = state_->got;
    const bool obtained = got && got->vkeyidToken && !got->vkeyidToken->empty();
    out << "[security] token: "
        << (obtained ? "obtained device token " + got->vkeyid.value_or("") : std::string("none obtained"));
    if (standIn) out << " (" << standIn->reports().size() << " device-data report)";
    out << "\n";
    if (!obtained) why = "the security SDK obtained no device token from the risk-control gateway";
    return obtained;
}

}  // namespace DemoSecurity
