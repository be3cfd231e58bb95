/*
 * Keeps UTF-16 text beside a list of runs, each a length and an attribute map, whose lengths add
 * up to the text's length; empty text has no runs. Readers walk the runs from the start to the one
 * holding an index. Edits cut runs at both ends of the range with splitAt, change or replace the
 * runs between, then coalesce so neighbouring runs differ. Plain-text replacement borrows
 * attributes from the surrounding text, and substring deletes around the range.
 */
#include "platform/ui/AttributedString.h"

#include "platform/foundation/Error.h"
#include "platform/text/Utf16.h"

namespace ui {

AttributedString::AttributedString(std::string_view text, Attributes attributes)
    : text_(ns::str::toUtf16(text)) {
    // Empty text keeps no run, so the attributes given are dropped and the run lengths still sum
    // to zero.
    if (!text_.empty()) runs_.push_back({text_.size(), std::move(attributes)});
}

std::string AttributedString::string() const {
    return ns::str::fromUtf16(text_);
}

void AttributedString::checkRange(ns::Range range) const {
    // The length is compared with what is left after the location rather than added to it, so a
    // huge length cannot wrap around; with length 5, {3, 3} raises since 3 > 5 - 3.
    if (range.location > text_.size() || range.length > text_.size() - range.location)
        throw ns::Exception(ns::RangeException, "Out of bounds: {" + std::to_string(range.location) + ", " +
                                                    std::to_string(range.length) + "} for length " +
                                                    std::to_string(text_.size()));
}

Attributes AttributedString::attributesAtIndex(std::size_t index, ns::Range* effective) const {
    // Any index at or past the end makes {index, 1} pass the end, so this raises; otherwise the
    // walk adds run lengths until it reaches the run holding the index: with runs of 3 and 4,
    // index 5 stops in the second and the effective range is {3, 4}.
    if (index >= text_.size()) checkRange({index, 1});
    std::size_t start = 0, i = 0;
    while (start + runs_[i].length <= index) start += runs_[i++].length;
    if (effective) *effective = {start, runs_[i].length};
    return runs_[i].attributes;
}

std::optional<AttributeValue> AttributedString::attributeAtIndex(const std::string& name, std::size_t index,
                                                                 ns::Range* effective) const {
    if (index >= text_.size()) checkRange({index, 1});
    // The effective range spans neighbouring runs whose value of this attribute is the same.
    std::size_t start = 0, i = 0;
    while (start + runs_[i].length <= index) start += runs_[i++].length;
    auto valueOf = [&](std::size_t run) -> std::optional<AttributeValue> {
        auto it = runs_[run].attributes.find(name);
        if (it == runs_[run].attributes.end()) return std::nullopt;
        return it->second;
    };
    std::optional<AttributeValue> value = valueOf(i);
    if (effective) {
        // Runs are cut by every attribute, so neighbours where this one attribute is equal, or
        // absent on both, widen the range: runs {2, font A and bold}, {3, font A}, {1, font B}
        // give the font at index 3 the range {0, 5}.
        std::size_t first = i, last = i, from = start;
        while (first > 0 && valueOf(first - 1) == value) from -= runs_[--first].length;
        std::size_t to = start + runs_[i].length;
        while (last + 1 < runs_.size() && valueOf(last + 1) == value) to += runs_[++last].length;
        *effective = {from, to - from};
    }
    return value;
}

std::optional<Font> AttributedString::fontAtIndex(std::size_t index) const {
    auto v = attributeAtIndex(FontAttributeName, index);
    if (v && std::holds_alternative<Font>(*v)) return std::get<Font>(*v);
    return std::nullopt;
}

std::optional<Color> AttributedString::colorAtIndex(const std::string& name, std::size_t index) const {
    auto v = attributeAtIndex(name, index);
    if (v && std::holds_alternative<Color>(*v)) return std::get<Color>(*v);
    return std::nullopt;
}

std::optional<ParagraphStyle> AttributedString::paragraphStyleAtIndex(std::size_t index) const {
    auto v = attributeAtIndex(ParagraphStyleAttributeName, index);
    if (v && std::holds_alternative<ParagraphStyle>(*v)) return std::get<ParagraphStyle>(*v);
    return std::nullopt;
}

ns::Value AttributedString::valueAtIndex(const std::string& name, std::size_t index) const {
    auto v = attributeAtIndex(name, index);
    // An absent attribute, or one holding a font, colour or paragraph style, answers a
    // default-constructed ns::Value.
    if (v && std::holds_alternative<ns::Value>(*v)) return std::get<ns::Value>(*v);
    return {};
}

// A run spanning the index is cut in two, both keeping its attributes: runs {5} and index 2 become
// {2}, {3} and answer 1. An index at the total length answers runs_.size(), the place for runs
// added at the end.
std::size_t AttributedString::splitAt(std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (start == index) return i;
        if (index < start + runs_[i].length) {
            Run tail{start + runs_[i].length - index, runs_[i].attributes};
            runs_[i].length = index - start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        start += runs_[i].length;
    }
    return runs_.size();
}

// Drops empty runs left by splits or replacements and merges equal neighbours, so equal text with
// equal attributes always ends in the same run layout, which operator== relies on.
void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (Run& r : runs_) {
        if (r.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == r.attributes)
            merged.back().length += r.length;
        else
            merged.push_back(std::move(r));
    }
    runs_ = std::move(merged);
}

template <class Fn>
void AttributedString::editRuns(ns::Range range, Fn&& fn) {
    checkRange(range);
    if (range.length == 0) return;
    // The start is cut first; the cut at the end inserts only after a run at or past first, so
    // first still names the same run.
    std::size_t first = splitAt(range.location);
    std::size_t last = splitAt(range.end());
    for (std::size_t i = first; i < last; ++i) fn(runs_[i].attributes);
    coalesce();
}

void AttributedString::addAttribute(const std::string& name, AttributeValue value, ns::Range range) {
    editRuns(range, [&](Attributes& a) { a[name] = value; });
}

void AttributedString::addAttributes(const Attributes& attributes, ns::Range range) {
    editRuns(range, [&](Attributes& a) {
        for (const auto& [k, v] : attributes) a[k] = v;
    });
}

void AttributedString::setAttributes(const Attributes& attributes, ns::Range range) {
    editRuns(range, [&](Attributes& a) { a = attributes; });
}

void AttributedString::removeAttribute(const std::string& name, ns::Range range) {
    editRuns(range, [&](Attributes& a) { a.erase(name); });
}

void AttributedString::enumerateAttribute(
    const std::string& name, ns::Range range,
    const std::function<void(const AttributeValue*, ns::Range, bool& stop)>& body) const {
    checkRange(range);
    std::size_t at = range.location;
    bool stop = false;
    // Each step moves past at least one character, since the effective range holds at; effective
    // ranges reaching outside the requested range are clipped to it.
    while (at < range.end() && !stop) {
        ns::Range effective;
        auto value = attributeAtIndex(name, at, &effective);
        std::size_t end = std::min(effective.end(), range.end());
        body(value ? &*value : nullptr, {at, end - at}, stop);
        at = end;
    }
}

void AttributedString::enumerateAttributes(
    ns::Range range, const std::function<void(const Attributes&, ns::Range, bool& stop)>& body) const {
    checkRange(range);
    std::size_t at = range.location;
    bool stop = false;
    while (at < range.end() && !stop) {
        ns::Range effective;
        Attributes attrs = attributesAtIndex(at, &effective);
        std::size_t end = std::min(effective.end(), range.end());
        body(attrs, {at, end - at}, stop);
        at = end;
    }
}

void AttributedString::replaceCharacters(ns::Range range, std::string_view text) {
    checkRange(range);
    // Inserting at 0 into non-empty text takes the first character's attributes; inserting into
    // empty text takes none.
    Attributes inherited;
    if (range.length > 0)
        inherited = attributesAtIndex(range.location);
    else if (range.location > 0)
        inherited = attributesAtIndex(range.location - 1);
    else if (!text_.empty())
        inherited = attributesAtIndex(0);
    // Empty text makes a string with no runs, so the call only deletes the range.
    replaceCharacters(range, AttributedString(text, inherited));
}

void AttributedString::replaceCharacters(ns::Range range, const AttributedString& text) {
    checkRange(range);
    std::size_t first = splitAt(range.location);
    std::size_t last = splitAt(range.end());
    // The runs between the two cuts cover exactly the replaced characters; the new text's runs
    // take their place, and coalesce joins them with equal neighbours.
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                runs_.begin() + static_cast<std::ptrdiff_t>(last));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), text.runs_.begin(), text.runs_.end());
    text_.replace(range.location, range.length, text.text_);
    coalesce();
}

AttributedString AttributedString::substring(ns::Range range) const {
    checkRange(range);
    AttributedString copy = *this;
    // The tail goes first so that {0, location} still names the head afterwards: length 10 and
    // range {2, 3} lose {5, 5}, then {0, 2}, leaving 3 characters.
    copy.replaceCharacters({range.end(), text_.size() - range.end()}, AttributedString{});
    copy.replaceCharacters({0, range.location}, AttributedString{});
    return copy;
}

bool AttributedString::operator==(const AttributedString& other) const {
    // Runs are compared one by one, which matches equal content only because every edit coalesces.
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].length != other.runs_[i].length || runs_[i].attributes != other.runs_[i].attributes)
            return false;
    return true;
}

}  // namespace ui
