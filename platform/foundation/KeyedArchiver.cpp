/*
 * Writes and reads keyed archives as property-list trees. On the writing side,
 * KeyedArchiver::State fills a "$objects" array in which each object gets its index as its UID,
 * and objects refer to one another through UID nodes. On the reading side, KeyedUnarchiver::State
 * parses such a tree and rebuilds Values by following those UIDs, remembering what it has already
 * built. Both states keep a `current` stack of dictionaries, pushed and popped by Scope, so that
 * the Coder's keyed calls made from encodeWithCoder or from a factory land in the object being
 * processed. Classes other than the built-in ones are rebuilt through factories held in a
 * process-wide registry behind a lock. Each state records only its first error.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/PlistNode.h"

namespace ns {

namespace {

using plistnode::Node;

// Written under "$archiver" and "$version" by the archiving State; the unarchiver checks neither
// and looks only for "$objects" and "$top".
constexpr const char* kArchiver = "NSKeyedArchiver";
constexpr std::uint64_t kVersion = 100000;

// The layout's own keys begin with "$"; an object's key that does too gets one more "$".
std::string escapeKey(std::string_view key) {
    std::string out;
    // For example, "$class" becomes "$$class", while "name" and "" are unchanged. set and slot
    // both pass keys through here, so reads find what writes stored.
    if (!key.empty() && key[0] == '$') out += '$';
    out += key;
    return out;
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// A reference: a UID node, or the {"CF$UID": n} dictionary that stands for one in XML archives.
std::optional<std::uint64_t> uidOf(plist_t node) {
    // A null node gives nullopt, so callers can pass the result of a dictionary lookup straight
    // in.
    if (!node) return std::nullopt;
    std::uint64_t uid = 0;
    if (plist_get_node_type(node) == PLIST_UID) {
        plist_get_uid_val(node, &uid);
        return uid;
    }
    // The dictionary form must have exactly one entry, so {"CF$UID": 5} gives 5, while a
    // dictionary with any other key is treated as an ordinary object.
    if (plist_get_node_type(node) != PLIST_DICT || plist_dict_get_size(node) != 1) return std::nullopt;
    plist_t value = plist_dict_get_item(node, "CF$UID");
    // The value must be an unsigned integer node; any other type means this is not a reference.
    if (!value || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
    plist_get_uint_val(value, &uid);
    return uid;
}

// Maps class names to unarchiving factories; every read and write of `factories` happens while
// `mutex` is held.
struct Registry {
    ns::Lock mutex;
    std::unordered_map<std::string, KeyedUnarchiver::Factory> factories KX_GUARDED_BY(mutex);
};

// A function-local static is built on the first call, and C++ runs that initialization once even
// when several threads call at the same time.
Registry& registry() {
    static kx::NoDestructor<Registry> r;
    return *r;
}

// Keeps `node` as the dictionary that keyed calls read or write while alive.
class Scope {
public:
    // Pushes on construction and pops on destruction, so the previous dictionary comes back even
    // when encodeWithCoder or a factory throws. Copying is deleted so that each push is matched by
    // exactly one pop.
    Scope(std::vector<plist_t>& stack, plist_t node) : stack_(stack) { stack_.push_back(node); }
    ~Scope() { stack_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::vector<plist_t>& stack_;
};

}  // namespace

// ---- archiving ----

struct KeyedArchiver::State {
    // Appending "$null" first makes UID 0 the nil reference: encode answers 0 for Nil, and
    // decodeRef reads 0 as nil. `current` starts at "$top", so top-level encode calls write the
    // archive's top keys.
    explicit State(KeyedArchiver& coder) : coder(coder), root(plist_new_dict()) {
        objects = plist_new_array();
        top = plist_new_dict();
        plist_dict_set_item(root.get(), "$archiver", plist_new_string(kArchiver));
        plist_dict_set_item(root.get(), "$objects", objects);
        plist_dict_set_item(root.get(), "$top", top);
        plist_dict_set_item(root.get(), "$version", plist_new_uint(kVersion));
        append(plist_new_string("$null"));
        current.push_back(top);
    }

    KeyedArchiver& coder;
    Node root;
    plist_t objects;  // owned by root
    plist_t top;      // owned by root
    std::vector<plist_t> current;
    // The next UID. It equals the length of "$objects", because every entry is added through
    // append.
    std::uint64_t count = 0;
    // Equal strings by content map to one UID; `classes` likewise holds one class descriptor per
    // class name.
    std::unordered_map<std::string, std::uint64_t> strings;
    std::unordered_map<std::string, std::uint64_t> classes;
    // Each object written so far, kept alive until the archive is done: a freed object's address may
    // be given to the next one, which would then be taken for it.
    std::unordered_map<const Object*, std::pair<std::uint64_t, std::shared_ptr<Object>>> objectsByIdentity;
    // Holds only the first failure; encoding goes on after it, and the caller checks it
    // afterwards.
    std::optional<Error> error;

    // Answers the index of the new entry, which serves as its UID. Right after construction,
    // "$null" is 0, so the first object appended gets 1.
    std::uint64_t append(plist_t node) {
        plist_array_append_item(objects, node);
        return count++;
    }

    void set(std::string_view key, plist_t node) {
        // Always writes into the innermost dictionary: "$top", or the object whose Scope is live.
        plist_dict_set_item(current.back(), escapeKey(key).c_str(), node);
    }

    void fail(std::string why) {
        if (!error) error = cocoaError(CoderInvalidValueError, std::move(why));
    }

    // Builds the descriptor once per name. Its "$classes" chain is [name, "NSObject"], or only
    // ["NSObject"] when the name is NSObject itself.
    std::uint64_t classRef(const std::string& name) {
        auto found = classes.find(name);
        if (found != classes.end()) return found->second;
        plist_t cls = plist_new_dict();
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name.c_str()));
        if (name != "NSObject") plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(cls, "$classes", chain);
        plist_dict_set_item(cls, "$classname", plist_new_string(name.c_str()));
        std::uint64_t uid = append(cls);
        classes.emplace(name, uid);
        return uid;
    }

    // A new object of the class in $objects; its keys are filled in after, so that objects inside
    // it can already refer to it.
    std::pair<plist_t, std::uint64_t> newObject(const std::string& className) {
        plist_t node = plist_new_dict();
        // The node is appended before classRef runs, so the object's UID precedes its class
        // descriptor. In a fresh archive, a first NSArray becomes 1 and its descriptor 2.
        std::uint64_t uid = append(node);
        plist_dict_set_item(node, "$class", plist_new_uid(classRef(className)));
        return {node, uid};
    }

    std::uint64_t encodeString(const std::string& s) {
        auto found = strings.find(s);
        if (found != strings.end()) return found->second;
        std::uint64_t uid;
        // Only strings without NUL and with valid UTF-8 become plain string nodes. The others are
        // stored as NSString objects holding "NS.bytes", which decodeInstance turns back into a
        // string.
        if (s.find('\0') == std::string::npos && plistnode::isUtf8(s)) {
            uid = append(plist_new_string(s.c_str()));
        } else {  // libplist strings end at NUL and hold only UTF-8 text; keep the bytes instead
            auto [node, ref] = newObject("NSString");
            plist_dict_set_item(node, "NS.bytes", plist_new_data(s.data(), s.size()));
            uid = ref;
        }
        // Both forms are cached, so a later equal string answers the same UID without appending
        // anything.
        strings.emplace(s, uid);
        return uid;
    }

    plist_t refArray(const std::vector<std::uint64_t>& uids) {
        plist_t array = plist_new_array();
        for (std::uint64_t uid : uids) plist_array_append_item(array, plist_new_uid(uid));
        return array;
    }

    std::uint64_t encode(const Value& v) {
        switch (v.kind()) {
            // Nil appends nothing and refers to the "$null" entry at 0.
            case Value::Kind::Nil:
                return 0;
            case Value::Kind::Bool:
                // Booleans, integers, doubles and data get a new entry on each call; unlike
                // strings, they are not shared.
                return append(plist_new_bool(v.boolValue()));
            case Value::Kind::Integer:
                // The cast keeps the bit pattern, so -1 is stored as 2^64 - 1.
                return append(plist_new_uint(static_cast<std::uint64_t>(v.longLongValue())));
            case Value::Kind::Double:
                return append(plist_new_real(v.doubleValue()));
            case Value::Kind::String:
                return encodeString(v.string());
            case Value::Kind::Data: {
                const Data& d = v.data();
                return append(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
            }
            case Value::Kind::Null:
                return newObject("NSNull").second;
            case Value::Kind::Date: {
                auto [node, uid] = newObject("NSDate");
                plist_dict_set_item(node, "NS.time",
                                    plist_new_real(v.date().secondsSince1970 - plistnode::kEpoch2001));
                return uid;
            }
            case Value::Kind::Array: {
                auto [node, uid] = newObject("NSArray");
                std::vector<std::uint64_t> items;
                // Elements are encoded after the container's own entry, so the container's UID is
                // lower than those of the elements it holds.
                for (const Value& item : v.array()) items.push_back(encode(item));
                plist_dict_set_item(node, "NS.objects", refArray(items));
                return uid;
            }
            case Value::Kind::Dictionary: {
                auto [node, uid] = newObject("NSDictionary");
                std::vector<std::uint64_t> keys, values;
                for (const auto& [key, item] : v.dictionary()) {
                    // Keys go through encodeString, so they share entries with equal string values
                    // anywhere in the archive.
                    keys.push_back(encodeString(key));
                    values.push_back(encode(item));
                }
                plist_dict_set_item(node, "NS.keys", refArray(keys));
                plist_dict_set_item(node, "NS.objects", refArray(values));
                return uid;
            }
            case Value::Kind::Object:
                return encodeObject(v.object());
        }
        // Reached only for a kind that the switch does not list.
        return 0;
    }

    std::uint64_t encodeObject(const std::shared_ptr<Object>& object) {
        // Lookup by address: encoding the same object again answers its first UID, which lets the
        // unarchiver hand back one shared object.
        auto found = objectsByIdentity.find(object.get());
        if (found != objectsByIdentity.end()) return found->second.first;
        // Errors are checked before Coding, so an ErrorObject is written as NSError with domain,
        // code and userInfo.
        if (auto err = std::dynamic_pointer_cast<ErrorObject>(object)) {
            auto [node, uid] = newObject("NSError");
            // The object is registered before its parts are encoded, so a nested reference to it
            // gets this UID instead of encoding it again.
            objectsByIdentity.emplace(object.get(), std::pair(uid, object));
            // Makes the set calls below write into the NSError node rather than the caller's
            // dictionary.
            Scope scope(current, node);
            set("NSDomain", plist_new_uid(encodeString(err->error.domain)));
            set("NSCode", plist_new_uint(static_cast<std::uint64_t>(err->error.code)));
            set("NSUserInfo", plist_new_uid(encode(Value(err->error.userInfo))));
            return uid;
        }
        auto coding = std::dynamic_pointer_cast<Coding>(object);
        if (!coding) {
            // Answering 0 makes the key refer to "$null"; the recorded error is what tells the
            // caller that archiving failed.
            fail("Cannot archive an object that does not adopt Coding: " + object->description());
            return 0;
        }
        auto [node, uid] = newObject(coding->className());
        objectsByIdentity.emplace(object.get(), std::pair(uid, object));
        // While this Scope is live, the object's calls on the coder write their keys into `node`.
        Scope scope(current, node);
        coding->encodeWithCoder(coder);
        return uid;
    }
};

// State holds a reference to this archiver, which it passes to encodeWithCoder.
KeyedArchiver::KeyedArchiver() : state_(std::make_unique<State>(*this)) {}
KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeObject(const Value& object, std::string_view key) {
    // At the top level, this writes the UID into "$top".
    std::uint64_t uid = state_->encode(object);
    state_->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeInteger(long long value, std::string_view key) {
    // Scalars written through the keyed calls are stored inline under the key, not in "$objects";
    // decodeSlot reads them back as scalars. The cast matches the one in encode.
    state_->set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    state_->set(key, plist_new_real(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    state_->set(key, plist_new_bool(value));
}

Data KeyedArchiver::encodedData() {
    // Always writes a binary property list; if serializing fails, the result is empty Data rather
    // than an error.
    return plistnode::serialize(state_->root.get(), PropertyListBinaryFormat_v1_0).value_or(Data{});
}

const std::optional<Error>& KeyedArchiver::error() const {
    return state_->error;
}

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root, Error* error) {
    // Each call uses a fresh archiver, so no strings, classes or identities carry over between
    // calls.
    KeyedArchiver archiver;
    archiver.encodeObject(root, KeyedArchiveRootObjectKey);
    if (archiver.error()) {
        if (error) *error = *archiver.error();
        return std::nullopt;
    }
    return archiver.encodedData();
}

Data KeyedArchiver::archivedDataWithRootObject(const Value& root) {
    Error error;
    auto data = archivedDataWithRootObject(root, &error);
    // The exception's reason is the detail that fail recorded, read from the error's userInfo
    // under DebugDescriptionErrorKey.
    if (!data) throw Exception(InvalidArgumentException, error.userInfo[DebugDescriptionErrorKey].string());
    return *data;
}

// ---- unarchiving ----

struct KeyedUnarchiver::State {
    Node root;
    plist_t objects = nullptr;  // owned by root
    // The number of entries in "$objects"; every UID must be below it.
    std::uint32_t count = 0;
    std::vector<plist_t> current;
    // Memoizes decoded UIDs, so a shared reference answers the same Value each time. `inProgress`
    // holds the UIDs now being decoded on the stack.
    std::unordered_map<std::uint64_t, Value> decoded;
    std::unordered_set<std::uint64_t> inProgress;
    std::optional<Error> error;
    // Set by the KeyedUnarchiver constructor; NSError decoding and factories read keys through it.
    KeyedUnarchiver* coder = nullptr;

    void fail(std::string why) {
        if (!error) error = cocoaError(CoderReadCorruptError, std::move(why));
    }

    plist_t item(plist_t dict, const char* key) const { return plist_dict_get_item(dict, key); }

    Value decodeRef(std::uint64_t uid) {
        // Once an error is set, every decode answers nil, which stops a failing graph from
        // producing partial values.
        if (error || uid == 0) return {};
        // With 5 entries, UIDs 0 to 4 are valid and 5 fails.
        if (uid >= count) {
            fail("An object reference is out of range.");
            return {};
        }
        auto found = decoded.find(uid);
        if (found != decoded.end()) return found->second;
        // If A holds B and B refers back to A, A is still in progress when B asks for it, so the
        // decode fails instead of recursing without end.
        if (inProgress.count(uid)) {
            fail("An object contains itself.");
            return {};
        }
        // The number of UIDs in progress is the current nesting depth, so this bounds recursion at
        // plistnode::kMaxDepth.
        if (inProgress.size() >= plistnode::kMaxDepth) {
            fail("The archive nests too deeply.");
            return {};
        }
        inProgress.insert(uid);
        Value v = decodeObject(plist_array_get_item(objects, static_cast<std::uint32_t>(uid)));
        // The UID is memoized only on success, so a failed decode is never handed back as a valid
        // value.
        inProgress.erase(uid);
        if (error) return {};
        decoded.emplace(uid, v);
        return v;
    }

    // What a key or an array element holds: a reference, or a scalar stored in place.
    Value decodeSlot(plist_t node) {
        if (error || !node) return {};
        // References are followed. Anything else must be an inline scalar, such as those written
        // by encodeInteger, encodeDouble or encodeBool.
        if (auto uid = uidOf(node)) return decodeRef(*uid);
        Value scalar = plistnode::scalarValue(node);
        if (scalar.isNil()) fail("A value in the archive is neither a reference nor a scalar.");
        return scalar;
    }

    // The elements of an array of references; empty when absent.
    std::optional<Array> decodeRefs(plist_t dict, const char* key) {
        Array out;
        plist_t list = item(dict, key);
        // An absent key is not a failure: a dictionary lacking both "NS.keys" and "NS.objects"
        // decodes as empty.
        if (!list) return out;
        if (plist_get_node_type(list) != PLIST_ARRAY) {
            fail(std::string("The archive's \"") + key + "\" is not an array.");
            return std::nullopt;
        }
        std::uint32_t n = plist_array_get_size(list);
        out.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            plist_t ref = plist_array_get_item(list, i);
            // Here every element must be a reference, even though decodeSlot alone would also
            // accept inline scalars.
            if (!uidOf(ref)) {
                fail(std::string("The archive's \"") + key + "\" holds something other than references.");
                return std::nullopt;
            }
            out.push_back(decodeSlot(ref));
            if (error) return std::nullopt;
        }
        return out;
    }

    std::string classNameOf(plist_t dict) {
        auto uid = uidOf(item(dict, "$class"));
        // A missing or out-of-range class reference gives an empty name, which decodeInstance
        // reports as an object with no class.
        if (!uid || *uid >= count) return {};
        plist_t cls = plist_array_get_item(objects, static_cast<std::uint32_t>(*uid));
        if (plist_get_node_type(cls) != PLIST_DICT) return {};
        plist_t name = item(cls, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) return {};
        return plistnode::stringValue(name);
    }

    Value decodeObject(plist_t node) {
        // Entries that are not dictionaries are strings, numbers, booleans or data stored as
        // themselves.
        if (plist_get_node_type(node) == PLIST_DICT) return decodeInstance(node);
        Value scalar = plistnode::scalarValue(node);
        if (scalar.isNil()) fail("An object in the archive has an unknown form.");
        return scalar;
    }

    Value decodeInstance(plist_t node) {
        std::string name = classNameOf(node);
        if (name.empty()) {
            fail("An object in the archive has no class.");
            return {};
        }
        if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
            auto keys = decodeRefs(node, "NS.keys");
            // Values are decoded only when the keys succeeded; a failure in either gives nullopt
            // and an empty result.
            auto values = keys ? decodeRefs(node, "NS.objects") : std::nullopt;
            if (!values) return {};
            if (keys->size() != values->size()) {
                fail("A dictionary in the archive has unequal keys and values.");
                return {};
            }
            Dictionary out;
            for (std::size_t i = 0; i < keys->size(); ++i) {
                if (!(*keys)[i].isString()) {
                    fail("A dictionary key in the archive is not a string.");
                    return {};
                }
                out.set((*keys)[i].string(), std::move((*values)[i]));
            }
            return Value(std::move(out));
        }
        // Sets and ordered sets come back as arrays, keeping their stored order.
        if (isOneOf(name, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet",
                           "NSMutableOrderedSet"})) {
            auto items = decodeRefs(node, "NS.objects");
            return items ? Value(std::move(*items)) : Value();
        }
        if (name == "NSNull") return Value::null();
        if (name == "NSDate") {
            plist_t time = item(node, "NS.time");
            // The time may be stored inline or as a reference; either way it must decode to a
            // number.
            Value t = time ? decodeSlot(time) : Value();
            if (!t.isNumber()) {
                fail("A date in the archive has no time.");
                return {};
            }
            return Value(Date{plistnode::kEpoch2001 + t.doubleValue()});
        }
        if (isOneOf(name, {"NSString", "NSMutableString"})) {
            // "NS.string" is tried first, then "NS.bytes", the form encodeString writes. A missing
            // key decodes to nil without failing, so the code falls through to the next form.
            Value text = decodeSlot(item(node, "NS.string"));
            if (text.isString()) return text;
            Value bytes = decodeSlot(item(node, "NS.bytes"));
            if (bytes.isData()) return Value(stringFromData(bytes.data()));
            fail("A string in the archive has no text.");
            return {};
        }
        if (isOneOf(name, {"NSData", "NSMutableData"})) {
            Value bytes = decodeSlot(item(node, "NS.data"));
            if (bytes.isData()) return bytes;
            fail("A data object in the archive has no bytes.");
            return {};
        }
        // Only NSError and registered classes read their parts through the coder's keyed calls, so
        // the Scope is pushed only for them.
        Scope scope(current, node);
        if (name == "NSError") {
            Value userInfo = coder->decodeObjectForKey("NSUserInfo");
            return errorValue(Error(coder->decodeObjectForKey("NSDomain").string(),
                                    static_cast<long>(coder->decodeIntegerForKey("NSCode")),
                                    userInfo.dictionary()));
        }
        return decodeCoding(name);
    }

    Value decodeCoding(const std::string& name) {
        KeyedUnarchiver::Factory factory;
        {
            Registry& r = registry();
            // The lock is held only for the lookup. The factory runs after it is released, so a
            // factory that decodes nested objects can look up the registry again.
            ns::Locker lock(r.mutex);
            auto found = r.factories.find(name);
            if (found != r.factories.end()) factory = found->second;
        }
        if (!factory) {
            fail("Cannot decode object of class (" + name + "): no class is registered under that name.");
            return {};
        }
        std::shared_ptr<Coding> object;
        // Any exception the factory throws becomes this archive's error instead of leaving the
        // unarchiver. This includes the InvalidArgumentException raised when a factory calls
        // encode on the unarchiver.
        try {
            object = factory(*coder);
        } catch (const Exception& ex) {
            fail("Decoding an object of class (" + name + ") raised " + ex.name + ": " + ex.reason);
            return {};
        } catch (const std::exception& ex) {
            fail("Decoding an object of class (" + name + ") raised: " + ex.what());
            return {};
        } catch (...) {
            fail("Decoding an object of class (" + name + ") raised.");
            return {};
        }
        // A factory may return an object even though a nested decode failed; the recorded error
        // takes precedence.
        if (error) return {};
        if (!object) {
            fail("The factory of class (" + name + ") built nothing.");
            return {};
        }
        return Value(std::shared_ptr<Object>(std::move(object)));
    }

    plist_t slot(std::string_view key) const {
        if (current.empty()) return nullptr;
        // Uses the same escaping as the archiver's set, so a key such as "$x" is looked up as
        // "$$x".
        return plist_dict_get_item(current.back(), escapeKey(key).c_str());
    }
};

void KeyedUnarchiver::registerClass(const std::string& name, Factory factory) {
    Registry& r = registry();
    ns::Locker lock(r.mutex);
    // Assigning by name replaces any earlier factory registered under it.
    r.factories[name] = std::move(factory);
}

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::forReadingWithData(const Data& data, Error* error) {
    auto state = std::make_unique<State>();
    std::string why;
    // When parsing fails, the root stays null and `why` may carry the parser's reason.
    state->root = plistnode::parse(data, &why);
    plist_t root = state->root.get();
    if (root && plist_get_node_type(root) == PLIST_DICT) {
        plist_t objects = plist_dict_get_item(root, "$objects");
        plist_t top = plist_dict_get_item(root, "$top");
        if (objects && top && plist_get_node_type(objects) == PLIST_ARRAY &&
            plist_get_node_type(top) == PLIST_DICT) {
            state->objects = objects;
            state->count = plist_array_get_size(objects);
            // Top-level keys are read from "$top"; Scopes pushed during decoding later sit above
            // it.
            state->current.push_back(top);
            // The constructor is private, so the unarchiver is built with new instead of
            // make_unique.
            return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(std::move(state)));
        }
        why = "The data is a property list but not a keyed archive.";
    }
    if (error)
        *error = cocoaError(CoderReadCorruptError, why.empty() ? "The data is not a keyed archive." : why);
    return nullptr;
}

Value KeyedUnarchiver::unarchiveObjectWithData(const Data& data, Error* error) {
    auto unarchiver = forReadingWithData(data, error);
    if (!unarchiver) return {};
    // Reads the key that archivedDataWithRootObject writes the root under.
    Value root = unarchiver->decodeObjectForKey(KeyedArchiveRootObjectKey);
    if (unarchiver->error()) {
        if (error) *error = *unarchiver->error();
        return {};
    }
    return root;
}

KeyedUnarchiver::KeyedUnarchiver(std::unique_ptr<State> state) : state_(std::move(state)) {
    // Points the state back at this unarchiver, which NSError decoding and factories use as their
    // Coder.
    state_->coder = this;
}
KeyedUnarchiver::~KeyedUnarchiver() = default;

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    // A key that is absent gives a null slot, which decodeSlot answers with nil and no error.
    return state_->decodeSlot(state_->slot(key));
}

long long KeyedUnarchiver::decodeIntegerForKey(std::string_view key) {
    // Goes through decodeObjectForKey, so inline scalars and number objects reached by reference
    // are read the same way.
    return decodeObjectForKey(key).longLongValue();
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    return decodeObjectForKey(key).doubleValue();
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    return decodeObjectForKey(key).boolValue();
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    // Checks only whether the key is present; it neither decodes the value nor looks at the error.
    return state_->slot(key) != nullptr;
}

const std::optional<Error>& KeyedUnarchiver::error() const {
    return state_->error;
}

namespace {
[[noreturn]] void cannotEncode(const char* call) {
    // The message names the Objective-C selector that was called, for example "-[NSKeyedUnarchiver
    // encodeBool:forKey:]".
    throw Exception(InvalidArgumentException,
                    std::string("-[NSKeyedUnarchiver ") + call + "]: unarchiver cannot encode");
}
}  // namespace

void KeyedUnarchiver::encodeObject(const Value&, std::string_view) {
    cannotEncode("encodeObject:forKey:");
}
void KeyedUnarchiver::encodeInteger(long long, std::string_view) {
    cannotEncode("encodeInteger:forKey:");
}
void KeyedUnarchiver::encodeDouble(double, std::string_view) {
    cannotEncode("encodeDouble:forKey:");
}
void KeyedUnarchiver::encodeBool(bool, std::string_view) {
    cannotEncode("encodeBool:forKey:");
}

}  // namespace ns
