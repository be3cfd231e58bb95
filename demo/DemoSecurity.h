// DemoSecurity: the payment SDK's device token in kxgame: one token task of the security SDK against
// the risk-control gateway's stand-in, and the token it obtained.
#pragma once

#include <ostream>

namespace DemoSecurity {

// Runs the task and says on `out` which token it obtained; false when it obtained none.
bool showToken(std::ostream& out);

}  // namespace DemoSecurity
