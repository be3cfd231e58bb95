// The keychain's two stores (the app's file in the home, the device's shared file) read and changed
// as one: a device-wide lock orders every keychain call, and a change that spans both files first
// writes an intent record holding both new contents, which the next caller rolls forward when the
// writer died between the two commits. So an item moving between the stores is never lost nor kept
// twice.
#pragma once

#include <functional>

#include "platform/foundation/Value.h"
#include "platform/security/SecBase.h"

namespace sec::stores {

// The items of both stores, as the last completed change left them.
OSStatus read(ns::Array& appItems, ns::Array& deviceItems);

// Lets `change` edit both lists (answering its status) and commits the stores that changed.
OSStatus change(const std::function<OSStatus(ns::Array& appItems, ns::Array& deviceItems)>& change);

}  // namespace sec::stores
