// DemoSecurity: the payment SDK's device token in kxgame: one token task of the security SDK against
// the risk-control gateway (its stand-in, or an external server), and the token it obtained.
#pragma once

#include <ostream>
#include <string>

namespace testkit {
class SecurityGateway;
}

namespace DemoSecurity {

// Runs the task and says on `out` which token it obtained; false, with the reason in `why`, when it
// obtained none. `standIn`: the gateway's stand-in, whose reports are counted (null: external).
bool showToken(std::ostream& out, const testkit::SecurityGateway* standIn, std::string& why);

}  // namespace DemoSecurity
