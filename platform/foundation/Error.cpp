#include "platform/foundation/Error.h"

namespace ns {

std::string Error::localizedDescription() const {
    const Value& d = userInfo[LocalizedDescriptionKey];
    if (d.isString()) return d.string();
    return "The operation couldn’t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::optional<Error> Error::underlyingError() const {
    if (auto held = userInfo[UnderlyingErrorKey].objectAs<ErrorObject>()) return held->error;
    return std::nullopt;
}

std::string Error::description() const {
    std::string out =
        "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
    if (!userInfo.empty()) out += " UserInfo=" + Value(userInfo).description();
    return out;
}

Value errorValue(Error error) {
    return Value(std::make_shared<ErrorObject>(std::move(error)));
}

}  // namespace ns
