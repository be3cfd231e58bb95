// Values attached to an object by identity (the platform's associated objects), for objects whose
// class cannot simply hold another member. The owner is watched through a weak pointer, so a value
// never reaches a new object that happens to reuse a dead one's address, and values of dead owners are
// released as the table is used. A value is let go outside the table's lock, so its destructor may use
// the table too.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

// Attaches (or, with an empty value, removes) a value under a key. A non-retaining association stores
// a std::weak_ptr as the value.
void setAssociatedObject(const std::shared_ptr<const void>& owner, const std::string& key, std::any value);
// The value under the key, or an empty std::any.
std::any associatedObject(const std::shared_ptr<const void>& owner, std::string_view key);
// Drops every value attached to the owner.
void removeAssociatedObjects(const std::shared_ptr<const void>& owner);

}  // namespace rt
