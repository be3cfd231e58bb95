// Internal to the foundation: owning handles on libplist trees, and guarded parsing and writing,
// shared by the property-list reader/writer and the keyed archiver.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace ns::plistnode {

// Nesting deeper than this is refused: libplist reads and frees trees recursively.
inline constexpr std::size_t kMaxDepth = 512;

// Seconds between 1970 and 2001, the property lists' epoch.
inline constexpr double kEpoch2001 = 978307200.0;

struct Free {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, Free>;

// Parses XML or binary data; empty with *why set when the data is not a property list or nests too
// deeply.
Node parse(const Data& data, std::string* why, PropertyListFormat* format = nullptr);

// XML or binary bytes of a tree; nullopt when libplist cannot write it.
std::optional<Data> serialize(plist_t node, PropertyListFormat format);

// A date node, or empty with *why set when the date is out of the 32-bit range the library keeps.
Node dateNode(Date date, std::string* why);
Date dateValue(plist_t node);

std::string stringValue(plist_t node);

// Whether a string is UTF-8 text: the formats hold Unicode, and other bytes would be written cut or
// garbled.
bool isUtf8(const std::string& s);

// The Value of a scalar node (boolean, integer, real, string, data, date); nil for containers and
// references.
Value scalarValue(plist_t node);

}  // namespace ns::plistnode
