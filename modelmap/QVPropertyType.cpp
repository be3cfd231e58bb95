/*
 * Interns one type object per attribute code under a lock. setCode classifies the code: "@" is an
 * id type, while an empty code and the selector, ivar and method pointer codes cannot be read by
 * name. An @"Name" code records the class, whether it is a platform class and whether it is a
 * number class. One-letter scalar codes mark number and bool types.
 */
#include "modelmap/QVPropertyType.h"

#include <cctype>
#include <map>

#include "modelmap/QVFoundation.h"
#include "platform/base/Mutex.h"

std::shared_ptr<const QVPropertyType> QVPropertyType::cachedTypeWithCode(
    const std::optional<std::string>& code) {
    // Without a code, no type is made or cached.
    if (!code) return nullptr;
    struct Types {
        ns::Lock monitor;
        std::map<std::string, std::shared_ptr<const QVPropertyType>, std::less<>> byCode
            KX_GUARDED_BY(monitor);
    };
    static Types types;
    ns::Locker lock(types.monitor);
    // Lookup and insertion run under one lock, so each code ever has a single shared instance.
    auto it = types.byCode.find(*code);
    if (it != types.byCode.end()) return it->second;
    auto type = std::make_shared<QVPropertyType>();
    type->setCode(*code);
    types.byCode.emplace(*code, type);
    return type;
}

void QVPropertyType::setCode(const std::string& code) {
    code_ = code;
    if (code == "@") {
        idType_ = true;
    } else if (code.empty()) {
        KVCDisabled_ = true;
    } else if (code.size() >= 4 && code.starts_with("@\"")) {
        // For example, "@\"NSNumber\"" (11 characters) gives substr(2, 8) = "NSNumber". "@\"\"" is
        // too short to reach this branch.
        code_ = code.substr(2, code.size() - 3);
        typeClass_ = rt::Class::named(code_);
        fromFoundation_ = QVFoundation::isClassFromFoundation(typeClass_);
        static const rt::Class* number = rt::Class::named("NSNumber");
        // The check is guarded against a null class for names that the runtime does not know.
        numberType_ = typeClass_ && typeClass_->isSubclassOf(*number);
    } else if (code == ":" || code == "^{objc_ivar=}" || code == "^{objc_method=}") {
        KVCDisabled_ = true;
    }
    // Signed and unsigned integers, floats and doubles are numbers; one-byte characters and C bools
    // are bools as well.
    if (code_.size() == 1) {
        // The cast to unsigned char keeps tolower defined for bytes above 127. For example, "Q"
        // becomes q, a number, and "C" becomes c, a number and a bool.
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(code_[0])));
        if (std::string_view("isfdlqcb").find(lower) != std::string_view::npos) numberType_ = true;
        if (lower == 'c' || lower == 'b') boolType_ = true;
    }
}
