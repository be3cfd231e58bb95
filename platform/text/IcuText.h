// Internal to the text library: UTF-8 text to ICU strings and back, with the same treatment of
// invalid bytes as Utf16.h so that UTF-16 indexes agree everywhere.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

#include "platform/base/Mutex.h"
#include "platform/text/Utf16.h"

namespace ns::icutext {

// ICU loads its shared data lazily, on the first objects built, behind synchronisation that the
// thread sanitizer cannot see into. Building ICU objects under one lock keeps those first uses
// ordered; a recursive lock, since building one object may build another (a zone for a format).
// Lock order: taken inside a formatter's or a cache's own lock, never the other way round; under it
// only the default zone's lock is taken (a date format reads the local zone).
inline RecursiveLock& buildMutex() {
    static RecursiveLock mutex;
    return mutex;
}

inline icu::UnicodeString toIcu(std::string_view utf8) {
    std::u16string units = str::toUtf16(utf8);
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

inline std::string fromIcu(const icu::UnicodeString& s) {
    return str::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.getBuffer()),
                                              static_cast<std::size_t>(s.length())));
}

}  // namespace ns::icutext
