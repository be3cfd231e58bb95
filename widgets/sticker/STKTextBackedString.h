// STKTextBackedString: the plain text that stands for a range of attributed text (an inserted emoji)
// when the text is read back; and the attributed-string operations that read and attach it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/text/Range.h"
#include "platform/ui/AttributedString.h"

inline constexpr const char* STKTextBackedStringAttributeName = "STKTextBackedString";

class STKTextBackedString : public ns::Object {
public:
    static std::shared_ptr<STKTextBackedString> stringWithString(std::optional<std::string> string);
    std::optional<std::string> string;

    // Keyed coding: the text under "string".
    ns::Dictionary encode() const;
    static std::shared_ptr<STKTextBackedString> decode(const ns::Dictionary& coded);
    std::shared_ptr<STKTextBackedString> copy() const { return stringWithString(string); }
};

namespace NSAttributedString_STK {
ns::Range stk_rangeOfAll(const ui::AttributedString& self);
// The range's text with every backed run read as its plain text; none for a not-found range.
std::optional<std::string> stk_plainTextForRange(const ui::AttributedString& self, ns::Range range);
// Attaches the value over the range; none removes the attribute there.
void stk_setTextBackedString(ui::AttributedString& self, const std::shared_ptr<STKTextBackedString>& value,
                             ns::Range range);
}  // namespace NSAttributedString_STK
