// QVProperty: the mapper's shared descriptor of one declared property: its name and type, and, per
// model class, the key paths that feed it and the class of its array elements. One
// descriptor serves every class that inherits the property, so a subclass may map it differently.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "modelmap/QVPropertyKey.h"
#include "modelmap/QVPropertyType.h"
#include "platform/runtime/Registration.h"

class QVProperty {
public:
    using KeyPath = std::vector<QVPropertyKey>;

    // The descriptor of a runtime property, made on first request.
    static std::shared_ptr<QVProperty> cachedPropertyWithProperty(const rt::Property& property);

    void setProperty(const rt::Property& property);
    const rt::Property* property() const { return property_; }
    const std::string& name() const { return name_; }
    const QVPropertyType* type() const { return type_.get(); }
    const rt::Class* srcClass = nullptr;  // the class that declares it

    // The object's value (null for types that cannot be read by name).
    ns::Value valueForObject(const rt::Instance& object) const;
    // Stores a non-nil value on a readable type; false with the reason when the property refuses it.
    bool setValue(const ns::Value& value, rt::Instance& object, std::string* reason = nullptr) const;

    // "a.b[0].c" as steps: key a, key b, index 0, key c. Empty for an empty string.
    static KeyPath propertyKeysWithStringKey(const std::string& stringKey);

    // A string key becomes the only alternative; an array of strings gives one alternative per
    // non-empty key path, in order. No alternative leaves the class without key paths.
    void setOriginKey(const ns::Value& originKey, const rt::Class& cls);
    void setPorpertyKeys(std::vector<KeyPath> propertyKeys, const rt::Class& cls);
    const std::vector<KeyPath>& propertyKeysForClass(const rt::Class& cls) const;
    void setObjectClassInArray(const rt::Class* objectClass, const rt::Class& cls);
    const rt::Class* objectClassInArrayForClass(const rt::Class& cls) const;

private:
    const rt::Property* property_ = nullptr;
    std::string name_;
    std::shared_ptr<const QVPropertyType> type_;
    // Per model class (a class's name and its class object name it alike).
    std::unordered_map<const rt::Class*, std::vector<KeyPath>> propertyKeysDict_;
    std::unordered_map<const rt::Class*, const rt::Class*> objectClassInArrayDict_;
};
// Handed to the new-value hooks as an object.
RT_CLASS(QVProperty, rt::NSObject)
