// NSMutableDictionary(HTTP): parameter setters that say what a nil value becomes. A value that is
// present is stored unchanged.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace NSMutableDictionary_HTTP {

void setObject_forField(ns::Dictionary& self, const ns::Value& value, std::string key);    // nil: ""
void setObject_forFKField(ns::Dictionary& self, const ns::Value& value, std::string key);  // nil: null
void setObject_forTMField(ns::Dictionary& self, const ns::Value& value, std::string key);  // nil: 0
void setObject_forOPField(ns::Dictionary& self, const ns::Value& value, std::string key);  // nil: left out

}  // namespace NSMutableDictionary_HTTP
