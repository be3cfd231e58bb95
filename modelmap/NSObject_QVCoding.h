// NSObject(QVCoding): archives and restores an object property by property through a keyed coder,
// with the class's allowed and ignored coding names (mm_allowedCodingPropertyNames,
// mm_ignoredCodingPropertyNames and their setups).
#pragma once

#include "platform/foundation/KeyedArchiver.h"
#include "platform/runtime/Class.h"

namespace NSObject_QVCoding {

// Each non-nil property value is encoded as an object under the property's name.
void mm_encode(const rt::Instance& object, ns::Coder& coder);
// Each property takes the object under its name, or else under "_" + its name; nothing found leaves it.
void mm_decode(rt::Instance& object, ns::Coder& decoder);

template <class T>
void mm_encode(const T& model, ns::Coder& coder) {
    mm_encode(rt::Instance(rt::Class::of<T>(),
                           std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<T*>(&model))),
              coder);
}
template <class T>
void mm_decode(T& model, ns::Coder& decoder) {
    rt::Instance object(rt::Class::of<T>(), std::shared_ptr<void>(std::shared_ptr<void>(), &model));
    mm_decode(object, decoder);
}

}  // namespace NSObject_QVCoding
