/*
 * Reads JSON into Values and writes Values as JSON. Reading feeds nlohmann's SAX parser into
 * ValueBuilder, which keeps a stack of open containers and places each finished value into the top
 * one, so key order and integer versus float kinds survive. Writing walks the Value recursively in
 * Writer, appending to one string and stopping at the first value JSON cannot hold. Each side
 * keeps a message, and the public functions turn it into a CocoaErrorDomain error through fail()
 * when the caller passed an Error pointer.
 */
#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ns {

namespace {

// Caps nesting while reading: the 513th open container stops the parse, which bounds the builder's
// stack.
constexpr std::size_t kMaxDepth = 512;

// With a null pointer, the failure shows only in the return value.
void fail(Error* error, long code, std::string detail) {
    if (error) *error = cocoaError(code, std::move(detail));
}

// Builds Values straight from the parser's events, so that number kinds and key order survive and
// no intermediate document is made.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ValueBuilder(bool allowFragments) : allowFragments_(allowFragments) {}

    bool null() override { return add(Value::null()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<long long>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        // Values above INT64_MAX become doubles, so 18446744073709551615 keeps its size but not
        // its exact digits.
        if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<long long>(u)));
        return add(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t& text) override {
        // A non-finite double is refused, with the source text in the message, rather than stored.
        if (!std::isfinite(d)) return stop("Number " + text + " is out of range.");
        return add(Value(d));
    }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return stop("Binary values are not JSON."); }

    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    // Held until the next value or container takes it.
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }

    // Returning false ends the parse, and sax_parse then returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> from "parse error".
        std::string what = ex.what();
        std::size_t start = what.find("] ");
        // Without the "] " marker, the whole text is kept.
        message_ = start == std::string::npos ? what : what.substr(start + 2);
        return false;
    }

    Value result() { return std::move(root_); }
    const std::string& message() const { return message_; }

private:
    struct Frame {
        Value container;
        std::string key;  // the key this container goes under in its parent dictionary
    };

    bool stop(std::string message) {
        message_ = std::move(message);
        return false;
    }

    bool checkTopLevel(bool isContainer) {
        // Only the first event decides: a bare scalar such as 5 at the top fails unless fragments
        // are allowed.
        if (started_) return true;
        started_ = true;
        if (!isContainer && !allowFragments_)
            return stop(
                "JSON text did not start with array or object and option to allow fragments not set.");
        return true;
    }

    void place(Value v, Value& into, std::string key) {
        // Inside an array the key is ignored; in a dictionary a repeated key goes through
        // Dictionary::set.
        if (into.isArray())
            into.mutableArray().push_back(std::move(v));
        else
            into.mutableDictionary().set(std::move(key), std::move(v));
    }

    bool add(Value v) {
        if (!checkTopLevel(false)) return false;
        // A scalar with no open container becomes the whole result.
        if (stack_.empty())
            root_ = std::move(v);
        else
            place(std::move(v), stack_.back().container, std::move(key_));
        return true;
    }

    bool open(Value container) {
        if (!checkTopLevel(true)) return false;
        if (stack_.size() >= kMaxDepth) return stop("Too many nested arrays or dictionaries.");
        // Each container keeps the key it was opened under, and moving key_ out leaves it empty
        // for array members.
        stack_.push_back(Frame{std::move(container), std::move(key_)});
        return true;
    }

    bool close() {
        // Pops the finished container and places it in its parent under its saved key; at depth
        // zero it becomes the root.
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        if (stack_.empty())
            root_ = std::move(done.container);
        else
            place(std::move(done.container), stack_.back().container, std::move(done.key));
        return true;
    }

    bool allowFragments_;
    bool started_ = false;
    std::vector<Frame> stack_;
    std::string key_;
    Value root_;
    std::string message_;
};

// Writes a Value as JSON text, refusing what JSON cannot hold.
class Writer {
public:
    // Options are bit flags; slashes are escaped unless the caller opts out.
    explicit Writer(int options)
        : pretty_(options & JSONWritingPrettyPrinted),
          sorted_(options & JSONWritingSortedKeys),
          escapeSlashes_(!(options & JSONWritingWithoutEscapingSlashes)) {}

    bool write(const Value& v, std::size_t level) {
        switch (v.kind()) {
            case Value::Kind::Null:
                out_ += "null";
                return true;
            case Value::Kind::Bool:
                out_ += v.boolValue() ? "true" : "false";
                return true;
            case Value::Kind::Integer:
                out_ += std::to_string(v.longLongValue());
                return true;
            case Value::Kind::Double: {
                double d = v.doubleValue();
                // JSON has no literal for NaN or infinity, so these stop the write.
                if (std::isnan(d)) return stop("Invalid number value (NaN) in JSON write");
                if (std::isinf(d)) return stop("Invalid number value (infinite) in JSON write");
                out_ += number::describeDouble(d);
                return true;
            }
            case Value::Kind::String:
                return writeString(v.string());
            case Value::Kind::Array:
                return writeArray(v.array(), level);
            case Value::Kind::Dictionary:
                return writeDictionary(v.dictionary(), level);
            case Value::Kind::Nil:
                return stop("Invalid type in JSON write (nil)");
            case Value::Kind::Data:
                return stop("Invalid type in JSON write (NSData)");
            case Value::Kind::Date:
                return stop("Invalid type in JSON write (NSDate)");
            case Value::Kind::Object:
                return stop("Invalid type in JSON write (object)");
        }
        // Reached only for a kind outside the enum.
        return false;
    }

    std::string& text() { return out_; }
    const std::string& message() const { return message_; }

private:
    bool stop(std::string message) {
        message_ = std::move(message);
        return false;
    }

    // nlohmann escapes quotes, backslashes and control characters and checks the UTF-8; the platform
    // also escapes "/", which never appears inside an escape sequence, so it can be added after.
    bool writeString(const std::string& s) {
        std::string quoted;
        try {
            // Dumping a one-string document yields the quoted, escaped form; a string that is not
            // valid UTF-8 throws and is reported.
            quoted = nlohmann::json(s).dump();
        } catch (const nlohmann::json::exception&) {
            return stop("Invalid string (not UTF-8) in JSON write");
        }
        for (char c : quoted) {
            // "a/b" is written as "a\/b".
            if (c == '/' && escapeSlashes_) out_ += '\\';
            out_ += c;
        }
        return true;
    }

    void newline(std::size_t level) {
        out_ += '\n';
        // Two spaces per level of nesting.
        out_.append(level * 2, ' ');
    }

    // The platform's pretty form leaves an empty line inside an empty collection.
    void writeEmpty(char open, char close, std::size_t level) {
        // Pretty, an empty array at level 1 comes out as "[", two newlines, two spaces and "]".
        out_ += open;
        if (pretty_) {
            out_ += '\n';
            newline(level);
        }
        out_ += close;
    }

    bool writeArray(const Array& a, std::size_t level) {
        if (a.empty()) {
            writeEmpty('[', ']', level);
            return true;
        }
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) out_ += ',';
            if (pretty_) newline(level + 1);
            if (!write(a[i], level + 1)) return false;
        }
        if (pretty_) newline(level);
        out_ += ']';
        return true;
    }

    bool writeDictionary(const Dictionary& d, std::size_t level) {
        if (d.empty()) {
            writeEmpty('{', '}', level);
            return true;
        }
        // Sorts pointers so entries are not copied; unsorted output keeps the dictionary's
        // iteration order, and sorted keys compare as byte strings.
        std::vector<const Dictionary::Entry*> entries;
        entries.reserve(d.size());
        for (const auto& entry : d) entries.push_back(&entry);
        if (sorted_)
            std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        out_ += '{';
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) out_ += ',';
            if (pretty_) newline(level + 1);
            if (!writeString(entries[i]->first)) return false;
            // The pretty form puts a space on each side of the colon.
            out_ += pretty_ ? " : " : ":";
            if (!write(entries[i]->second, level + 1)) return false;
        }
        if (pretty_) newline(level);
        out_ += '}';
        return true;
    }

    bool pretty_;
    bool sorted_;
    bool escapeSlashes_;
    std::string out_;
    std::string message_;
};

}  // namespace

Value JSONSerialization::JSONObjectWithString(std::string_view text, int options, Error* error) {
    ValueBuilder builder(options & JSONReadingAllowFragments);
    bool ok = false;
    try {
        // Errors come back through the builder and a false result, not as exceptions.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& ex) {
        // sax_parse reports through the builder; this is only for what it cannot (out of memory).
        fail(error, PropertyListReadCorruptError, ex.what());
        // Failures return a default Value, with any detail only in *error.
        return {};
    }
    if (!ok) {
        fail(error, PropertyListReadCorruptError, builder.message());
        return {};
    }
    return builder.result();
}

Value JSONSerialization::JSONObjectWithData(const Data& data, int options, Error* error) {
    return JSONObjectWithString(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                options, error);
}

std::optional<std::string> JSONSerialization::stringWithJSONObject(const Value& obj, int options,
                                                                   Error* error) {
    // Checked before writing, so a wrong top-level type costs no work.
    if (!(options & JSONWritingFragmentsAllowed) && !obj.isArray() && !obj.isDictionary()) {
        fail(error, PropertyListWriteInvalidError, "Invalid top-level type in JSON write");
        return std::nullopt;
    }
    Writer writer(options);
    if (!writer.write(obj, 0)) {
        fail(error, PropertyListWriteInvalidError, writer.message());
        return std::nullopt;
    }
    // Moved out of the writer, which is discarded.
    return std::move(writer.text());
}

std::optional<Data> JSONSerialization::dataWithJSONObject(const Value& obj, int options, Error* error) {
    auto text = stringWithJSONObject(obj, options, error);
    if (!text) return std::nullopt;
    return dataFromString(*text);
}

bool JSONSerialization::isValidJSONObject(const Value& obj) {
    // Does a full write and throws the text away, so the check costs as much as serializing.
    return stringWithJSONObject(obj).has_value();
}

}  // namespace ns
