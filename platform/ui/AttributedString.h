// ui::AttributedString: text with attribute runs (fonts, colours, strike-through, paragraph
// styles, ...) addressed by UTF-16 ranges, as the platform's attributed strings.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/text/Range.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace ui {

enum class LineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping,
    ByClipping,
    ByTruncatingHead,
    ByTruncatingTail,
    ByTruncatingMiddle,
};
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
    Float lineSpacing = 0;
    Float paragraphSpacing = 0;
    Float firstLineHeadIndent = 0;
    Float headIndent = 0;
    Float minimumLineHeight = 0;
    Float maximumLineHeight = 0;
    bool operator==(const ParagraphStyle&) const = default;
};

// Attribute names, spelled as the platform's.
inline constexpr const char* FontAttributeName = "NSFont";
inline constexpr const char* ForegroundColorAttributeName = "NSColor";
inline constexpr const char* BackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* StrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr const char* StrikethroughColorAttributeName = "NSStrikethroughColor";
inline constexpr const char* UnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* UnderlineColorAttributeName = "NSUnderlineColor";
inline constexpr const char* ParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* KernAttributeName = "NSKern";
inline constexpr const char* BaselineOffsetAttributeName = "NSBaselineOffset";
inline constexpr const char* LinkAttributeName = "NSLink";
inline constexpr const char* AttachmentAttributeName = "NSAttachment";

inline constexpr long UnderlineStyleNone = 0;
inline constexpr long UnderlineStyleSingle = 1;

// Numbers, texts and objects travel as values; fonts, colours and paragraph styles as themselves.
using AttributeValue = std::variant<ns::Value, Font, Color, ParagraphStyle>;
using Attributes = std::map<std::string, AttributeValue>;

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string_view text, Attributes attributes = {});

    std::string string() const;
    const std::u16string& utf16() const { return text_; }
    std::size_t length() const { return text_.size(); }

    // The attributes at an index and, when asked, the longest range around it that has them.
    // Indexes at or past the end raise ns::RangeException, as the platform does.
    Attributes attributesAtIndex(std::size_t index, ns::Range* effectiveRange = nullptr) const;
    std::optional<AttributeValue> attributeAtIndex(const std::string& name, std::size_t index,
                                                   ns::Range* effectiveRange = nullptr) const;
    // Typed readers (none when absent or of another type).
    std::optional<Font> fontAtIndex(std::size_t index) const;
    std::optional<Color> colorAtIndex(const std::string& name, std::size_t index) const;
    std::optional<ParagraphStyle> paragraphStyleAtIndex(std::size_t index) const;
    ns::Value valueAtIndex(const std::string& name, std::size_t index) const;

    // Range edits raise ns::RangeException when the range passes the end.
    void addAttribute(const std::string& name, AttributeValue value, ns::Range range);
    void addAttributes(const Attributes& attributes, ns::Range range);
    void setAttributes(const Attributes& attributes, ns::Range range);
    void removeAttribute(const std::string& name, ns::Range range);

    // Runs of one attribute (absent runs are reported with a null value) or of all attributes.
    void enumerateAttribute(
        const std::string& name, ns::Range range,
        const std::function<void(const AttributeValue*, ns::Range, bool& stop)>& body) const;
    void enumerateAttributes(ns::Range range,
                             const std::function<void(const Attributes&, ns::Range, bool& stop)>& body) const;

    // New plain text takes the attributes of the first replaced character, or of the character
    // before the range when nothing is replaced.
    void replaceCharacters(ns::Range range, std::string_view text);
    void replaceCharacters(ns::Range range, const AttributedString& text);
    void deleteCharacters(ns::Range range) { replaceCharacters(range, AttributedString{}); }
    void insert(const AttributedString& text, std::size_t index) { replaceCharacters({index, 0}, text); }
    void append(const AttributedString& text) { replaceCharacters({length(), 0}, text); }
    AttributedString substring(ns::Range range) const;

    bool operator==(const AttributedString& other) const;

private:
    struct Run {
        std::size_t length;
        Attributes attributes;
    };
    void checkRange(ns::Range range) const;
    std::size_t splitAt(std::size_t index);  // ensures a run boundary; answers the run index there
    void coalesce();
    template <class Fn>
    void editRuns(ns::Range range, Fn&& fn);

    std::u16string text_;
    std::vector<Run> runs_;
};

}  // namespace ui
