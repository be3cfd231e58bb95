/*
 * Keeps one shared descriptor per runtime property. setProperty reads the name and interns the
 * type code from the attribute text. Values are read and written through the runtime property on
 * the object seen as the declaring class. String keys are parsed into key-path steps. Two maps
 * keyed by model class hold each class's key-path alternatives and array element class, so
 * subclasses can map the same descriptor differently.
 */
#include "modelmap/QVProperty.h"

#include <map>

#include "platform/base/Mutex.h"

// Descriptors are keyed by the property's address. The lock spans the lookup and the creation, so
// concurrent callers get the same descriptor.
std::shared_ptr<QVProperty> QVProperty::cachedPropertyWithProperty(const rt::Property& property) {
    struct Descriptors {
        ns::Lock mutex;
        std::map<const rt::Property*, std::shared_ptr<QVProperty>> byProperty KX_GUARDED_BY(mutex);
    };
    static Descriptors descriptors;
    ns::Locker lock(descriptors.mutex);
    // operator[] inserts an empty slot on first sight, which the next line fills.
    auto& slot = descriptors.byProperty[&property];
    if (!slot) {
        slot = std::make_shared<QVProperty>();
        slot->setProperty(property);
    }
    return slot;
}

void QVProperty::setProperty(const rt::Property& property) {
    property_ = &property;
    name_ = property.name();
    // The type part of the attributes: after the leading "T", up to the first ",".
    std::string attributes = property.attributes();
    std::string code = attributes.substr(
        1, attributes.find(',') == std::string::npos ? std::string::npos : attributes.find(',') - 1);
    type_ = QVPropertyType::cachedTypeWithCode(code);
}

ns::Value QVProperty::valueForObject(const rt::Instance& object) const {
    // Types that cannot be read by name answer null rather than nil.
    if (type_->isKVCDisabled()) return ns::Value::null();
    // selfAs finds the part of the object belonging to the owner. When there is none, the answer
    // is nil.
    void* self = object.selfAs(property_->owner());
    return self ? property_->get(self) : ns::Value();
}

bool QVProperty::setValue(const ns::Value& value, rt::Instance& object, std::string* reason) const {
    // Nil values and unreadable types count as success, so a missing source key leaves the
    // property untouched.
    if (value.isNil() || type_->isKVCDisabled()) return true;
    void* self = object.selfAs(property_->owner());
    if (!self) return true;
    return property_->set(self, value, reason);
}

// For example, "a.b[0].c" splits into "a", "b[0]" and "c". "b[0]" pushes "b" as a key. Removing
// "[" leaves "0]", which splits on "]" into "0" and "". The last piece is dropped, so "0" is
// pushed as an index. "x[1][2]" gives the key x and then the indices 1 and 2.
QVProperty::KeyPath QVProperty::propertyKeysWithStringKey(const std::string& stringKey) {
    KeyPath keys;
    if (stringKey.empty()) return keys;
    auto split = [](const std::string& text, char separator) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
            pieces.push_back(text.substr(start, at - start));
        pieces.push_back(text.substr(start));
        return pieces;
    };
    auto removeAll = [](std::string text, const std::string& piece) {
        for (std::size_t at; !piece.empty() && (at = text.find(piece)) != std::string::npos;)
            text.erase(at, piece.size());
        return text;
    };
    for (std::string component : split(stringKey, '.')) {
        std::size_t bracket = component.find('[');
        if (bracket == std::string::npos) {
            // A component with no bracket is a dictionary key, and that includes an empty one from
            // "a..b".
            keys.push_back({component, QVPropertyKey::Dictionary});
            continue;
        }
        std::string prefix = component.substr(0, bracket);
        if (!prefix.empty()) {
            keys.push_back({prefix, QVPropertyKey::Dictionary});
            component = removeAll(component, prefix);
        }
        std::vector<std::string> pieces = split(removeAll(component, "["), ']');
        // A component whose bracket is never closed, such as "[0", yields one piece and no index
        // step.
        if (pieces.size() > 1)
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
                keys.push_back({pieces[i], QVPropertyKey::Array});
    }
    return keys;
}

void QVProperty::setOriginKey(const ns::Value& originKey, const rt::Class& cls) {
    std::vector<KeyPath> alternatives;
    // Any value that is neither a string nor an array gives no alternatives, which clears the
    // class's key paths.
    if (originKey.isString()) {
        KeyPath path = propertyKeysWithStringKey(originKey.string());
        if (!path.empty()) alternatives.push_back(std::move(path));
    } else if (originKey.isArray()) {
        for (const ns::Value& key : originKey.array()) {
            // Array elements are read with stringValue, so non-string entries are converted to
            // text before parsing.
            KeyPath path = propertyKeysWithStringKey(key.stringValue());
            if (!path.empty()) alternatives.push_back(std::move(path));
        }
    }
    setPorpertyKeys(std::move(alternatives), cls);
}

void QVProperty::setPorpertyKeys(std::vector<KeyPath> propertyKeys, const rt::Class& cls) {
    // An empty list also drops what an earlier configuration of the class stored.
    if (propertyKeys.empty())
        propertyKeysDict_.erase(&cls);
    else
        propertyKeysDict_[&cls] = std::move(propertyKeys);
}

const std::vector<QVProperty::KeyPath>& QVProperty::propertyKeysForClass(const rt::Class& cls) const {
    // The empty vector is static, so the returned reference stays valid after the call.
    static const std::vector<KeyPath> none;
    auto it = propertyKeysDict_.find(&cls);
    return it == propertyKeysDict_.end() ? none : it->second;
}

void QVProperty::setObjectClassInArray(const rt::Class* objectClass, const rt::Class& cls) {
    // A null class removes the entry rather than storing null.
    if (!objectClass)
        objectClassInArrayDict_.erase(&cls);
    else
        objectClassInArrayDict_[&cls] = objectClass;
}

// Returns null when the class has no element class configured.
const rt::Class* QVProperty::objectClassInArrayForClass(const rt::Class& cls) const {
    auto it = objectClassInArrayDict_.find(&cls);
    return it == objectClassInArrayDict_.end() ? nullptr : it->second;
}
