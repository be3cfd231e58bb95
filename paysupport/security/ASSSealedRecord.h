// The sealed JSON records of the settings models: read, opened and parsed, or built, sealed and
// written, under one account of the security SDK's keychain service.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace ASSSealedRecord {

// The record's dictionary; nil when it is missing, cannot be opened or is not a JSON object.
ns::Value load(const std::string& account);
// Writes nothing when the object makes no JSON text.
void save(const std::string& account, const ns::Value& object);

}  // namespace ASSSealedRecord
