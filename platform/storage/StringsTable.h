// Strings tables: the platform's ".strings" files ("key" = "value"; in old-style property list text,
// UTF-8 or UTF-16 with a byte-order mark, or an XML/binary property list dictionary).
#pragma once

#include <optional>

#include "platform/foundation/Value.h"

namespace ns {

// The table's key-to-text entries, or nullopt when the bytes are not a strings table.
std::optional<Dictionary> parseStringsTable(const Data& bytes);

}  // namespace ns
