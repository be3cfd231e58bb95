/*
 * Wraps an optional plain string that is attached as an object attribute to runs of attributed
 * text, and codes it to and from a dictionary under "string". stk_plainTextForRange walks a
 * range's attribute runs and emits, for each run, the backed string when one is attached and the
 * run's own characters otherwise. stk_setTextBackedString attaches the value over a range or
 * removes it.
 */
#include "widgets/sticker/STKTextBackedString.h"

#include <variant>

std::shared_ptr<STKTextBackedString> STKTextBackedString::stringWithString(
    std::optional<std::string> string) {
    auto backed = std::make_shared<STKTextBackedString>();
    backed->string = std::move(string);
    return backed;
}

ns::Dictionary STKTextBackedString::encode() const {
    ns::Dictionary coded;
    // An absent string writes no key. Decoding a missing or non-string value gives an absent
    // string.
    if (string) coded.set("string", *string);
    return coded;
}

std::shared_ptr<STKTextBackedString> STKTextBackedString::decode(const ns::Dictionary& coded) {
    const ns::Value* value = coded.find("string");
    return stringWithString(value && value->isString() ? std::optional(value->string()) : std::nullopt);
}

namespace NSAttributedString_STK {

ns::Range stk_rangeOfAll(const ui::AttributedString& self) {
    return ns::Range{0, self.length()};
}

std::optional<std::string> stk_plainTextForRange(const ui::AttributedString& self, ns::Range range) {
    // NotFound in either the location or the length gives none, which is kept apart from the empty
    // result below.
    if (range.location == ns::NotFound || range.length == ns::NotFound) return std::nullopt;
    std::string out;
    // A zero-length range gives an empty string, not none.
    if (range.length == 0) return out;
    self.enumerateAttributes(range, [&](const ui::Attributes& attributes, ns::Range run, bool&) {
        std::shared_ptr<STKTextBackedString> backed;
        // The attribute counts only when it holds an object value of this type; any other value
        // falls back to the run's characters.
        if (auto found = attributes.find(STKTextBackedStringAttributeName); found != attributes.end())
            if (const auto* value = std::get_if<ns::Value>(&found->second); value && value->isObject())
                backed = std::dynamic_pointer_cast<STKTextBackedString>(value->object());
        // Plain "hi" followed by a run backed by "[smile]" reads as "hi[smile]". A backed run
        // whose string is absent gives its own characters.
        if (backed && backed->string)
            out += *backed->string;
        else
            out += self.substring(run).string();
    });
    return out;
}

void stk_setTextBackedString(ui::AttributedString& self, const std::shared_ptr<STKTextBackedString>& value,
                             ns::Range range) {
    // A null value removes the attribute over the range instead of attaching one.
    if (value)
        self.addAttributes(
            {{STKTextBackedStringAttributeName, ns::Value(std::shared_ptr<ns::Object>(value))}}, range);
    else
        self.removeAttribute(STKTextBackedStringAttributeName, range);
}

}  // namespace NSAttributedString_STK
