// QVPropertyType: what the mapper knows of a declared type code (number, bool, object class, ...),
// one shared descriptor per distinct code.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Class.h"

class QVPropertyType {
public:
    // The shared descriptor of an encoding, made on first request; none for no encoding.
    static std::shared_ptr<const QVPropertyType> cachedTypeWithCode(const std::optional<std::string>& code);

    // Sets the encoding and computes the flags.
    void setCode(const std::string& code);

    // The encoding; an object type with a class name keeps the bare class name.
    const std::string& code() const { return code_; }
    bool isIdType() const { return idType_; }
    bool isNumberType() const { return numberType_; }
    bool isBoolType() const { return boolType_; }
    const rt::Class* typeClass() const { return typeClass_; }
    bool isFromFoundation() const { return fromFoundation_; }
    bool isKVCDisabled() const { return KVCDisabled_; }

private:
    std::string code_;
    bool idType_ = false;
    bool numberType_ = false;
    bool boolType_ = false;
    const rt::Class* typeClass_ = nullptr;
    bool fromFoundation_ = false;
    bool KVCDisabled_ = false;
};
