// NSDictionary(Log) and NSArray(Log): the texts collections print as in the log, one entry a line,
// nested collections printed the same way.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace NSDictionary_Log {
// "{\n", "\t" key " : " value ",\n" per entry, "}", without the last ",".
std::string descriptionWithLocale(const ns::Dictionary& self);
}  // namespace NSDictionary_Log

namespace NSArray_Log {
// "[\n", "\t" element ",\n" per element, "]", without the last ",".
std::string descriptionWithLocale(const ns::Array& self);
}  // namespace NSArray_Log
