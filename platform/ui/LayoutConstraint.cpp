/*
 * Builds layout constraints, either one at a time from two items and their attributes, or in
 * batches from a visual format string for one axis. The format path makes a FormatReader over
 * references to the caller's format, metrics and views, and reads the text once from left to
 * right. Each spacing between two views, or between a view and a superview edge, becomes one
 * constraint through constraintWithItem. An unexpected character, an unknown metric or view name,
 * or an edge view with no superview stops the reading with an ns::InvalidArgumentException that
 * quotes the whole format.
 */
#include "platform/ui/LayoutConstraint.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <system_error>

#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

namespace ui {

// The items are held weakly, so a constraint keeps neither view alive. Without a second item, the
// second attribute is forced to NotAnAttribute whatever was passed, as for a constant width or
// height.
std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
    const std::shared_ptr<View>& second, LayoutAttribute secondAttribute, Float multiplier, Float constant) {
    if (!first) throw ns::Exception(ns::InvalidArgumentException, "a constraint needs a first item");
    auto c = std::make_shared<LayoutConstraint>();
    c->first_ = first;
    c->second_ = second;
    c->firstAttribute_ = firstAttribute;
    c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
    c->relation_ = relation;
    c->multiplier_ = multiplier;
    c->constant = constant;
    return c;
}

namespace {

// Reads a visual format from left to right; each step consumes what it recognises.
class FormatReader {
public:
    FormatReader(const std::string& format, const std::map<std::string, Float>& metrics,
                 const std::map<std::string, std::shared_ptr<View>>& views)
        : text_(format), metrics_(metrics), views_(views) {}

    // Example: "H:|-[a]-10-[b]-|" gives a.leading == superview.leading + 20, b.leading ==
    // a.trailing + 10 and superview.trailing == b.trailing + 20. With neither an "H:" nor a "V:"
    // prefix, the format is read as horizontal.
    std::vector<std::shared_ptr<LayoutConstraint>> read() {
        bool vertical = false;
        if (text_.starts_with("V:"))
            vertical = true, pos_ = 2;
        else if (text_.starts_with("H:"))
            pos_ = 2;
        const auto leading = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
        const auto trailing = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;

        std::vector<std::shared_ptr<LayoutConstraint>> out;
        // An opening edge must be followed by a connection. Its spacing waits in pending until the
        // first view is read, because the constraint needs that view.
        bool fromSuperview = take('|');
        std::shared_ptr<View> previous;
        std::optional<Spacing> pending;
        if (fromSuperview) pending = connection(true);
        for (;;) {
            auto view = viewName();
            if (pending) {
                auto relation = pending->relation;
                if (previous)
                    out.push_back(LayoutConstraint::constraintWithItem(view, leading, relation, previous,
                                                                       trailing, 1, pending->constant));
                else
                    out.push_back(LayoutConstraint::constraintWithItem(
                        view, leading, relation, superview(view), leading, 1, pending->constant));
            }
            previous = view;
            if (atEnd()) break;
            // A connection is required after every view that is not last, so two views written
            // side by side without '-' fail here.
            pending = connection(false);
            if (take('|')) {
                if (!atEnd()) fail("text after the closing edge");
                auto edge = superview(previous);
                // The closing edge puts the superview first: superview.trailing (relation)
                // view.trailing + constant.
                out.push_back(LayoutConstraint::constraintWithItem(edge, trailing, pending->relation,
                                                                   previous, trailing, 1, pending->constant));
                break;
            }
        }
        return out;
    }

private:
    struct Spacing {
        LayoutRelation relation = LayoutRelation::Equal;
        Float constant = 0;
    };

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw ns::Exception(ns::InvalidArgumentException,
                            "Unable to parse constraint format: " + why + "\n" + text_);
    }

    // "-" (the standard spacing: 20 to an edge, 8 between views) or "-pred-".
    Spacing connection(bool edge) {
        if (!take('-')) fail("expected '-'");
        Spacing s;
        if (peek() == '[' || peek() == '|') {
            // Standard spacing is 20 after an opening edge or before a closing one, and 8 between
            // two views, so "|-[a]" and "[a]-|" both give 20 while "[a]-[b]" gives 8.
            s.constant = edge || peek() == '|' ? 20 : 8;
            return s;
        }
        // Parentheses are optional. Both "=" and "==" mean equal, and a value with no sign in
        // front is equal too.
        bool paren = take('(');
        if (take('>'))
            s.relation = LayoutRelation::GreaterThanOrEqual, take('=');
        else if (take('<'))
            s.relation = LayoutRelation::LessThanOrEqual, take('=');
        else if (take('='))
            take('=');
        s.constant = value();
        if (paren && !take(')')) fail("expected ')'");
        if (!take('-')) fail("expected '-' after a spacing");
        return s;
    }

    Float value() {
        std::size_t start = pos_;
        // The token runs over letters, digits, '_' and '.'. A token starting with a digit must
        // parse whole as a number ("10" does, "10px" does not); any other token is looked up as a
        // metric name.
        while (!atEnd() &&
               (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || peek() == '.'))
            ++pos_;
        std::string token = text_.substr(start, pos_ - start);
        if (token.empty()) fail("expected a number or metric");
        if (std::isdigit(static_cast<unsigned char>(token[0]))) {
            double number = 0;
            const char* last = token.data() + token.size();
            auto [end, error] = std::from_chars(token.data(), last, number);
            if (error != std::errc() || end != last) fail("not a number: " + token);
            return number;
        }
        auto it = metrics_.find(token);
        if (it == metrics_.end()) fail("unknown metric " + token);
        return it->second;
    }

    std::shared_ptr<View> viewName() {
        if (!take('[')) fail("expected a view");
        // The name is everything up to the next ']', spaces included, and it must map to a
        // non-null view.
        std::size_t end = text_.find(']', pos_);
        if (end == std::string::npos) fail("expected ']'");
        std::string name = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        auto it = views_.find(name);
        if (it == views_.end() || !it->second) fail(name + " is not a key in the views dictionary");
        return it->second;
    }

    std::shared_ptr<View> superview(const std::shared_ptr<View>& view) const {
        auto parent = view->superview();
        if (!parent) fail("a view in a format with an edge has no superview");
        return parent;
    }

    // These are references to the caller's arguments, so the reader lives only for one
    // constraintsWithVisualFormat call.
    const std::string& text_;
    const std::map<std::string, Float>& metrics_;
    const std::map<std::string, std::shared_ptr<View>>& views_;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, const std::map<std::string, Float>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
    return FormatReader(format, metrics, views).read();
}

}  // namespace ui
