// Models shaped like the channel server's replies, for the mapping suites.
#pragma once

#include <functional>
#include <vector>

#include "modelmap/NSObject_QVKeyValue.h"
#include "modelmap/URLProperty.h"
#include "platform/runtime/Registration.h"

struct MmTag {
    std::string name;
    int level = 0;
};
RT_PROPERTIES(MmTag, name, level)

// A reply row: "id" feeds `Id`, a nested model, typed and configured arrays of models.
struct MmGame {
    ns::Value Id;
    std::string gamename;
    std::optional<long long> downloadnum;
    int grade = 0;
    bool hot = false;
    double score = 0;
    std::optional<bool> is_new;
    std::vector<std::string> fuli;
    MmTag tag;
    std::vector<MmTag> tags;
    ns::Array others;  // models through mm_objectClassInArray
    std::optional<ns::URL> pic1;
    std::string note;

    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"Id", "id"}}; }
    static ns::Dictionary mm_objectClassInArray() { return {{"others", "MmTag"}}; }
};
RT_PROPERTIES(MmGame, Id, gamename, downloadnum, grade, hot, score, is_new, fuli, tag, tags, others, pic1,
              note)
RT_OPERATIONS(MmGame, mm_replacedKeyFromPropertyName, mm_objectClassInArray)

// Key paths: nested keys, array indexes and alternatives.
struct MmPaths {
    std::string a;
    int b = 0;
    std::string third;
    std::string deep;
    ns::Value ident;
    std::string none;
    static ns::Dictionary mm_replacedKeyFromPropertyName() {
        return {{"a", "info.a"},
                {"b", "info.b"},
                {"third", "list[2]"},
                {"deep", "x.y[0].z"},
                {"ident", ns::Value::array({"id", "ID"})},
                {"none", ""}};
    }
};
RT_PROPERTIES(MmPaths, a, b, third, deep, ident, none)
RT_OPERATIONS(MmPaths, mm_replacedKeyFromPropertyName)

// A base with a replaced key and a subclass that inherits it or overrides it.
struct MmBase {
    std::string title;
    std::string body;
};
RT_PROPERTIES(MmBase, title, body)

struct MmDerived : MmBase {
    int extra = 0;
};
RT_PROPERTIES_DERIVED(MmDerived, MmBase, extra)

// Hooks: allowed names, new values and the finishing calls.
struct MmHooked {
    std::string kept;
    std::string dropped;
    std::string shout;
    int finished = 0;
    static ns::Array mm_ignoredPropertyNames() { return {"dropped"}; }
    ns::Value mm_newValueFromOldValue(const ns::Value& old, std::shared_ptr<QVProperty> property) {
        if (property->name() == "shout" && old.isString()) return old.string() + "!";
        return old;
    }
    void mm_keyValuesDidFinishConvertingToObject() { ++finished; }
};
RT_PROPERTIES(MmHooked, kept, dropped, shout, finished)
RT_OPERATIONS(MmHooked, mm_ignoredPropertyNames, mm_newValueFromOldValue,
              mm_keyValuesDidFinishConvertingToObject)

// The older hook names, and the one-by-one replaced-key hook.
struct MmOlder {
    std::string userName;
    std::string title;
    ns::Array items;
    static ns::Dictionary replacedKeyFromPropertyName() { return {{"title", "t"}}; }
    static ns::Value mm_replacedKeyFromPropertyName121(const std::string& name) {
        return name == "userName" ? ns::Value("user_name") : ns::Value();
    }
    static ns::Dictionary objectClassInArray() { return {{"items", "MmTag"}}; }
};
RT_PROPERTIES(MmOlder, userName, title, items)
RT_OPERATIONS(MmOlder, replacedKeyFromPropertyName, mm_replacedKeyFromPropertyName121, objectClassInArray)

// The registered class of the model named `name`.
inline const rt::Class& cls(const char* name) {
    return *rt::Class::named(name);
}

// Class setups a test makes, undone in reverse when it ends: a setup is stored on the class, which
// every later test in the process shares.
class UndoClassSetups {
public:
    UndoClassSetups() = default;
    UndoClassSetups(const UndoClassSetups&) = delete;
    UndoClassSetups& operator=(const UndoClassSetups&) = delete;
    ~UndoClassSetups() {
        for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) (*step)();
    }
    void add(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

private:
    std::vector<std::function<void()>> undo_;
};
