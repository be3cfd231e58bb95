// ns::PropertyListSerialization: property lists (XML and binary) to and from Values, and reading
// and writing plist files.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

enum PropertyListFormat {
    PropertyListOpenStepFormat = 1,  // old-style text; only ever reported, never read or written here
    PropertyListXMLFormat_v1_0 = 100,
    PropertyListBinaryFormat_v1_0 = 200,
};

// Values map one to one: dictionary, array, string, integer, real (Double), boolean, data, date.
// A keyed-archive reference (UID) reads as the dictionary {"CF$UID": n}, as the platform shows it.
// XML dates keep whole seconds (the format's own precision); binary dates keep microseconds. Dates
// must lie within 68 years of 2001 (the backing library keeps 32-bit seconds).
//
// Failures answer nil / nullopt and set *error in CocoaErrorDomain: 3840 for data that is not a
// property list (or nests deeper than 512 levels), 3851 for values a property list cannot hold (nil,
// null, objects, strings with NUL characters or bytes that are not UTF-8, dates out of range).
struct PropertyListSerialization {
    // XML or binary, detected from the data; *format tells which.
    static Value propertyListWithData(const Data& data, Error* error = nullptr,
                                      PropertyListFormat* format = nullptr);
    static std::optional<Data> dataWithPropertyList(const Value& plist, PropertyListFormat format,
                                                    Error* error = nullptr);
    static bool propertyListIsValidForFormat(const Value& plist, PropertyListFormat format);

    PropertyListSerialization() = delete;
};

// A plist file's contents; nil with an error (260 when the file is missing, 256 when unreadable, or
// the parse error).
Value readPlistFile(const std::string& path, Error* error = nullptr);

// Writes atomically: the data goes to a temporary file in the same folder, is flushed, and then
// replaces the file by rename, so readers see the old or the new contents, never a mix. A file that
// exists keeps its permissions; a new one is made rw-r--r--.
bool writePlistFile(const Value& plist, const std::string& path, PropertyListFormat format,
                    Error* error = nullptr);

// The atomic write behind writePlistFile, for any bytes; on failure sets *error (512 with the
// POSIX error underneath).
bool writeFileAtomically(const Data& data, const std::string& path, Error* error = nullptr);

}  // namespace ns
