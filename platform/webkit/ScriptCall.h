// Reading the scripts the native side runs in a page: a call of a global function with literal
// arguments, such as `onLoginSuccess('{...}')` or `fn("text")`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace wk {

struct ScriptCall {
    std::string function;  // "onLoginSuccess", "window.app.callback"
    std::vector<ns::Value>
        arguments;  // strings (quotes of either kind, JS escapes), numbers, true, false, null
};

// None when the script is not one such call (an expression, several statements, a bad literal).
std::optional<ScriptCall> parseScriptCall(const std::string& script);

}  // namespace wk
