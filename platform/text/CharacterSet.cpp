/*
 * Wraps an ICU code point set that is frozen once it is built and shared through a
 * `shared_ptr<const Impl>`, so copies of a CharacterSet share one set and nothing edits it
 * afterwards. The predefined sets are built once from ICU property patterns or from the URL
 * punctuation lists and kept for the life of the process. Each set operation clones the shared set
 * in thawed form, edits the clone, freezes it again and wraps it in a new CharacterSet, leaving
 * the operand unchanged.
 */
#include "platform/text/CharacterSet.h"

#include <unicode/uniset.h>

#include "platform/base/NoDestructor.h"
#include "platform/text/IcuText.h"

namespace ns {

// Holds the ICU set; each CharacterSet method reads it only after it has been frozen.
struct CharacterSet::Impl {
    icu::UnicodeSet set;
};

namespace {

using Impl = CharacterSet::Impl;

// Builds a set from an ICU pattern while holding the shared ICU build mutex. A pattern that fails
// to parse gives an empty set rather than a partly built one. The set is frozen before it is
// returned.
std::shared_ptr<const Impl> fromPattern(const char* pattern) {
    ns::Locker build(icutext::buildMutex());
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_shared<Impl>();
    impl->set.applyPattern(icu::UnicodeString(pattern, -1, US_INV), status);
    if (U_FAILURE(status)) impl->set.clear();
    impl->set.freeze();
    return impl;
}

// Decodes the UTF-8 text one code point at a time; `decodeUtf8` advances `i` past each code point,
// so the loop has no increment of its own.
void addCharacters(icu::UnicodeSet& set, std::string_view characters) {
    for (std::size_t i = 0; i < characters.size();)
        set.add(static_cast<UChar32>(str::decodeUtf8(characters, i)));
}

// ASCII letters and digits plus the given punctuation.
std::shared_ptr<const Impl> urlSet(std::string_view punctuation) {
    auto impl = std::make_shared<Impl>();
    impl->set.add('a', 'z').add('A', 'Z').add('0', '9');
    addCharacters(impl->set, punctuation);
    impl->set.freeze();
    return impl;
}

}  // namespace

// Every default-constructed set points at the same empty Impl, so making an empty set costs no
// allocation.
CharacterSet::CharacterSet() {
    static const kx::NoDestructor<std::shared_ptr<const Impl>> empty(std::make_shared<const Impl>());
    impl_ = *empty;
}

// Defines each named factory. Its `shared_ptr` is allocated with `new` on first use and never
// deleted, so it stays valid at process exit. Later calls share that one frozen set.
#define KX_PREDEFINED_SET(name, make)                                     \
    CharacterSet CharacterSet::name() {                                   \
        static const auto& impl = *new std::shared_ptr<const Impl>(make); \
        return CharacterSet(impl);                                        \
    }

KX_PREDEFINED_SET(whitespace, fromPattern("[[:Zs:]\\u0009]"))
KX_PREDEFINED_SET(whitespaceAndNewlines, fromPattern("[[:Z:]\\u0009-\\u000D\\u0085]"))
KX_PREDEFINED_SET(newlines, fromPattern("[\\u000A-\\u000D\\u0085\\u2028\\u2029]"))
KX_PREDEFINED_SET(decimalDigits, fromPattern("[:Nd:]"))
KX_PREDEFINED_SET(letters, fromPattern("[[:L:][:M:]]"))
KX_PREDEFINED_SET(lowercaseLetters, fromPattern("[:Ll:]"))
KX_PREDEFINED_SET(uppercaseLetters, fromPattern("[[:Lu:][:Lt:]]"))
KX_PREDEFINED_SET(alphanumerics, fromPattern("[[:L:][:M:][:N:]]"))
KX_PREDEFINED_SET(punctuation, fromPattern("[:P:]"))
KX_PREDEFINED_SET(controlCharacters, fromPattern("[[:Cc:][:Cf:]]"))
KX_PREDEFINED_SET(URLQueryAllowed, urlSet("!$&'()*+,-./:;=?@_~"))
KX_PREDEFINED_SET(URLFragmentAllowed, urlSet("!$&'()*+,-./:;=?@_~"))
KX_PREDEFINED_SET(URLPathAllowed, urlSet("!$&'()*+,-./:=@_~"))
KX_PREDEFINED_SET(URLHostAllowed, urlSet("!$&'()*+,-.:;=[]_~"))
KX_PREDEFINED_SET(URLUserAllowed, urlSet("!$&'()*+,-.;=_~"))
KX_PREDEFINED_SET(URLPasswordAllowed, urlSet("!$&'()*+,-.;=_~"))

#undef KX_PREDEFINED_SET

CharacterSet CharacterSet::fromString(std::string_view characters) {
    return CharacterSet().adding(characters);
}

// An inverted range or a start beyond U+10FFFF gives an empty set. An end beyond U+10FFFF is
// clamped, so the range 0x10FFF0..0x20FFFF keeps 16 code points.
CharacterSet CharacterSet::fromRange(char32_t first, char32_t last) {
    auto impl = std::make_shared<Impl>();
    if (first <= last && first <= 0x10FFFF) {
        impl->set.add(static_cast<UChar32>(first), static_cast<UChar32>(last > 0x10FFFF ? 0x10FFFF : last));
    }
    impl->set.freeze();
    return CharacterSet(impl);
}

bool CharacterSet::contains(char32_t c) const {
    // Checking the value against U+10FFFF first keeps values that are no code point from being
    // cast to a `UChar32` outside the range of the ICU set.
    return c <= 0x10FFFF && impl_->set.contains(static_cast<UChar32>(c));
}

bool CharacterSet::empty() const {
    return impl_->set.isEmpty();
}

namespace {

// A thawed copy to edit, frozen again by `done`.
std::shared_ptr<Impl> editable(const std::shared_ptr<const Impl>& impl) {
    auto copy = std::make_shared<Impl>();
    // `cloneAsThawed` returns a new heap set. The `unique_ptr` frees it after its contents are
    // copied into `copy->set`.
    copy->set = *std::unique_ptr<icu::UnicodeSet>(impl->set.cloneAsThawed());
    return copy;
}

std::shared_ptr<const Impl> done(std::shared_ptr<Impl> impl) {
    impl->set.freeze();
    return impl;
}

}  // namespace

CharacterSet CharacterSet::inverted() const {
    auto impl = editable(impl_);
    impl->set.complement();
    return CharacterSet(done(impl));
}

CharacterSet CharacterSet::unioned(const CharacterSet& other) const {
    auto impl = editable(impl_);
    impl->set.addAll(other.impl_->set);
    return CharacterSet(done(impl));
}

CharacterSet CharacterSet::intersected(const CharacterSet& other) const {
    auto impl = editable(impl_);
    impl->set.retainAll(other.impl_->set);
    return CharacterSet(done(impl));
}

CharacterSet CharacterSet::subtracting(const CharacterSet& other) const {
    auto impl = editable(impl_);
    impl->set.removeAll(other.impl_->set);
    return CharacterSet(done(impl));
}

CharacterSet CharacterSet::adding(std::string_view characters) const {
    auto impl = editable(impl_);
    addCharacters(impl->set, characters);
    return CharacterSet(done(impl));
}

CharacterSet CharacterSet::removing(std::string_view characters) const {
    auto impl = editable(impl_);
    for (std::size_t i = 0; i < characters.size();) {
        impl->set.remove(static_cast<UChar32>(str::decodeUtf8(characters, i)));
    }
    return CharacterSet(done(impl));
}

}  // namespace ns
