// DemoSecurity: the payment SDK's device token in kxgame: one token task of the security SDK against
// the risk-control gateway (its stand-in, or an external server), and the token it obtained.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace testkit {
class SecurityGateway;
}

namespace DemoSecurity {

// The token task, started in the background when made, so that it runs beside the start-up instead
// of holding the main thread after it.
class TokenTask {
public:
    TokenTask();
    // Waits (spinning the main loop) for the task's end and says on `out` which token it obtained;
    // false, with the reason in `why`, when it obtained none. `standIn`: the gateway's stand-in, whose
    // reports are counted (null: external).
    bool show(std::ostream& out, const testkit::SecurityGateway* standIn, std::string& why);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace DemoSecurity
