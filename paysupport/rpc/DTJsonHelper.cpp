/*
 * Answers two runtime questions about model classes: the class of a container property's elements,
 * which the model class itself is asked for by selector, and the type code read from a property's
 * attribute text.
 */
#include "paysupport/rpc/DTJsonHelper.h"

#include <algorithm>

#include "platform/foundation/Log.h"

const rt::Class* DTJsonHelper::elementClassForContainer(std::string_view propertyName,
                                                        const rt::Instance& object) {
    const rt::Class& cls = object.isa();
    std::string selector = std::string(propertyName) + "ElementClass";
    // Without this check, perform would be sent a selector the class lacks; the log line names
    // both the class and the selector.
    if (!cls.respondsTo(selector)) {
        ns::Log("+[" + cls.name() + " " + selector + "]: unrecognized selector sent to class");
        return nullptr;
    }
    ns::Value answer = cls.perform(selector);
    // An answer that is not a string, or that names no registered class, gives no class.
    return answer.isString() ? rt::Class::named(answer.string()) : nullptr;
}

std::string DTJsonHelper::typeStringForProperty(const rt::Property& property) {
    // The attribute text is "T<code>,N,V_<name>": the code is what stands between "T" and the first ",".
    const std::string& code = property.typeEncoding();
    // Cuts at the first comma and never past 63 characters; a text with no comma is also cut at
    // 63.
    return code.substr(0, std::min<std::size_t>(code.find(','), 63));
}
