/*
 * Each setter stores a present value unchanged; they differ only in what nil becomes: an empty
 * string, JSON null, the number 0, or nothing, which leaves any entry already under that key in
 * place.
 */
#include "channel/net/NSMutableDictionary_HTTP.h"

namespace NSMutableDictionary_HTTP {

void setObject_forField(ns::Dictionary& self, const ns::Value& value, std::string key) {
    self.set(std::move(key), value.isNil() ? ns::Value("") : value);
}

void setObject_forFKField(ns::Dictionary& self, const ns::Value& value, std::string key) {
    self.set(std::move(key), value.isNil() ? ns::Value::null() : value);
}

void setObject_forTMField(ns::Dictionary& self, const ns::Value& value, std::string key) {
    self.set(std::move(key), value.isNil() ? ns::Value(0) : value);
}

void setObject_forOPField(ns::Dictionary& self, const ns::Value& value, std::string key) {
    if (!value.isNil()) self.set(std::move(key), value);
}

}  // namespace NSMutableDictionary_HTTP
