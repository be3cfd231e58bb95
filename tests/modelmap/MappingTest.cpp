/*
 * Tests the key-value model mapping, which turns JSON text, dictionaries, arrays and property-list
 * files into registered model structs or arrays of them. The entry points are
 * mm_objectWithKeyValues, mm_objectArrayWithKeyValuesArray, mm_setKeyValues and the file loaders.
 * A model gets its hooks in two ways: as operations it registers itself, or as class-wide setups
 * stored on its rt::Class; the tests check how the two combine across a class hierarchy and which
 * one wins. Each failure is recorded on the class with code 250, read back with mm_error and
 * cleared by a later successful start. Setups live on a class that every later test shares, so
 * each test that makes one lets UndoClassSetups reverse it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "modelmap/NSObject_QVClass.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "tests/modelmap/Models.h"

using namespace NSObject_QVKeyValue;

// A list of links: its elements are URLs.
struct MmLinks {
    // Filled only from text elements, which become URLs; other elements are dropped, and a value
    // that is not an array leaves the field as it was.
    ns::Array links;
    // Maps a property name to the class name of its elements.
    static ns::Dictionary mm_objectClassInArray() { return {{"links", "NSURL"}}; }
};
RT_PROPERTIES(MmLinks, links)
RT_OPERATIONS(MmLinks, mm_objectClassInArray)

// The older per-name hook (one answer is the name itself, which leaves the dictionary hook to decide)
// and a class-wide new-value hook.
struct MmLegacy {
    std::string userName;
    std::string title;
    int level = 0;
    // The answer "title" equals the property name, and the test shows that this leaves the
    // dictionary hook's "t" to decide. An empty answer leaves the key to the other rules.
    static ns::Value replacedKeyFromPropertyName121(const std::string& name) {
        if (name == "userName") return "user_name";
        if (name == "title") return "title";
        return {};
    }
    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"title", "t"}}; }
    // Runs for every property, even when the reply has no key for it: level, absent from the
    // reply, arrives as nil and becomes 9. Any other value passes through unchanged.
    static ns::Value newValueFromOldValue(const ns::Value& old, std::shared_ptr<QVProperty> property) {
        return property->name() == "level" && old.isNil() ? ns::Value(9) : old;
    }
};
RT_PROPERTIES(MmLegacy, userName, title, level)
RT_OPERATIONS(MmLegacy, replacedKeyFromPropertyName121, mm_replacedKeyFromPropertyName, newValueFromOldValue)

// Arrays whose element classes come only from setups, on a base and on its subclass.
struct MmShelf {
    // No hook names an element class here, so until a setup does, the elements stay plain
    // dictionaries.
    ns::Array items;
};
RT_PROPERTIES(MmShelf, items)
struct MmBigShelf : MmShelf {
    ns::Array more;
};
// The subclass inherits items, so a setup on MmShelf also reaches MmBigShelf.
RT_PROPERTIES_DERIVED(MmBigShelf, MmShelf, more)

// Key alternatives of which the first is empty.
struct MmEmptyFirst {
    std::string value;
    static ns::Dictionary mm_replacedKeyFromPropertyName() {
        // The empty first alternative is passed over, and "v" is the key that is read.
        return {{"value", ns::Value::array({"", "v"})}};
    }
};
RT_PROPERTIES(MmEmptyFirst, value)
RT_OPERATIONS(MmEmptyFirst, mm_replacedKeyFromPropertyName)

namespace {

// Wraps an instance as an object value; a null instance gives the empty value, as the last test
// checks.
ns::Value obj(const std::shared_ptr<rt::Instance>& instance) {
    return ns::Value(std::shared_ptr<ns::Object>(instance));
}

// Five top-level elements: two dictionaries, a number, a string and a nested array. The first row
// covers each property kind, along with a key no property reads and a URL that contains a space.
// The second row gives wrong or null values.
const char* kReply = R"([
  {"id": 7, "gamename": "Lanternfold", "downloadnum": "1200", "grade": "12", "hot": "TRUE", "score": "4.5",
   "is_new": 1, "fuli": ["gift", "vip"], "tag": {"name": "rpg", "level": "3"},
   "tags": [{"name": "a", "level": 1}, {"name": "b", "level": 2}], "others": [{"name": "o"}, 5],
   "pic1": "http://img.example/a b.png", "note": 42, "unknown": "ignored"},
  {"id": "x9", "gamename": null, "grade": "abc", "hot": "no", "downloadnum": 5},
  3,
  "text",
  [{"gamename": "nested"}]
])";

TEST(MmObjectArray, MapsAJsonReplyIntoModels) {
    // The untyped form takes the class and the raw JSON text and gives back an array value.
    ns::Value models = mm_objectArrayWithKeyValuesArray(cls("MmGame"), kReply);
    ASSERT_TRUE(models.isArray());
    // Five elements less the number and the string leaves the two models and the nested array.
    ASSERT_EQ(models.count(), 3u);  // the number and the string give no model

    auto first = rt::Instance::from(models[0])->as<MmGame>();
    EXPECT_EQ(first->Id, 7);
    EXPECT_EQ(first->gamename, "Lanternfold");
    // The text "1200" is parsed into the optional long long.
    EXPECT_EQ(first->downloadnum, 1200);
    EXPECT_EQ(first->grade, 12);
    // "TRUE" counts as true; the conversion table below lists more words.
    EXPECT_TRUE(first->hot);
    EXPECT_DOUBLE_EQ(first->score, 4.5);
    EXPECT_EQ(first->is_new, true);
    EXPECT_EQ(first->fuli, (std::vector<std::string>{"gift", "vip"}));
    EXPECT_EQ(first->tag.name, "rpg");
    EXPECT_EQ(first->tag.level, 3);
    ASSERT_EQ(first->tags.size(), 2u);
    EXPECT_EQ(first->tags[1].name, "b");
    ASSERT_EQ(first->others.size(), 1u);  // the number element gives no model
    EXPECT_EQ(rt::Instance::from(first->others[0])->valueForKey("name"), "o");
    ASSERT_TRUE(first->pic1.has_value());
    // The space is percent-encoded when the text becomes a URL.
    EXPECT_EQ(first->pic1->absoluteString(), "http://img.example/a%20b.png");
    EXPECT_EQ(first->note, "42");  // a number into a string property becomes its text

    auto second = rt::Instance::from(models[1])->as<MmGame>();
    // Id is an ns::Value, so the string is stored as it came, with no conversion.
    EXPECT_EQ(second->Id, "x9");
    EXPECT_EQ(second->gamename, "");  // null leaves the property as it was
    EXPECT_EQ(second->grade, 0);      // "abc" is no number
    EXPECT_FALSE(second->hot);
    EXPECT_EQ(second->downloadnum, 5);

    // A nested array stays a nested array of models.
    ASSERT_TRUE(models[2].isArray());
    // The nested array's dictionary became a model as well.
    EXPECT_EQ(rt::Instance::from(models[2][0])->valueForKey("gamename"), "nested");
}

TEST(MmObjectArray, TypedFormGivesTheTopLevelModels) {
    auto games = mm_objectArrayWithKeyValuesArray<MmGame>(kReply);
    ASSERT_TRUE(games.has_value());
    // Only the two dictionaries become models: the number and the string are dropped and the
    // nested array is left out.
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ((*games)[0].tags.size(), 2u);
    EXPECT_EQ((*games)[1].Id, "x9");
    // A dictionary is not an array, so the result is empty and the error is recorded on MmGame.
    EXPECT_FALSE(mm_objectArrayWithKeyValuesArray<MmGame>(ns::Value::dictionary({})).has_value());
    EXPECT_EQ(mm_error(cls("MmGame"))->domain, "keyValuesArray参数不是一个数组");
}

// The typed form leaves nested arrays out quietly: they are no failure of the class. The array comes
// last, so that no later element's start clears an error it would have left.
TEST(MmObjectArray, TypedFormLeavesNestedArraysOutWithoutAnError) {
    // The nested array comes last in the input, as the comment above explains.
    auto tags = mm_objectArrayWithKeyValuesArray<MmTag>(R"([{"name": "a"}, [{"name": "b"}]])");
    ASSERT_TRUE(tags.has_value());
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ((*tags)[0].name, "a");
    EXPECT_FALSE(mm_error(cls("MmTag")).has_value());
}

TEST(MmObject, ConvertsEachValueToThePropertyType) {
    struct Case {
        const char* key;
        ns::Value in;
        ns::Value out;
    };
    // Each row maps one key into a fresh MmGame and reads the property back as a value. For the
    // optional properties, an empty value means the property was never set. For example, "12.7"
    // into the int grade gives 12, while " 12" gives 0 because of the leading space.
    const Case cases[] = {
        {"grade", "12", 12},
        {"grade", "12.7", 12},
        {"grade", "abc", 0},
        {"grade", " 12", 0},  // the formatter reads plain numbers only
        {"grade", true, 1},
        {"hot", "Yes", true},
        {"hot", "TRUE", true},
        {"hot", "1", true},
        {"hot", "false", false},
        {"hot", "maybe", false},
        {"score", "-3.25", -3.25},
        {"downloadnum", "99", 99},
        {"downloadnum", "nine", ns::Value()},
        {"is_new", "yes", ns::Value()},  // an NSNumber property is a number, not a bool type
        {"gamename", 12, "12"},
        {"gamename", 0.5, "0.5"},
        {"gamename", ns::Value::array({"a"}), ""},
        {"gamename", ns::Value::null(), ""},
        {"gamename",
         ns::Value(std::shared_ptr<ns::Object>(
             std::make_shared<ns::URL>(*ns::URL::URLWithString("http://a.example/x")))),
         "http://a.example/x"},
        {"fuli", ns::Value::array({"a", "b"}), ns::Value::array({"a", "b"})},
        {"Id", "abc", "abc"},
        {"Id", ns::Value::array({1}), ns::Value::array({1})},
        {"Id", ns::Value::null(), ns::Value()},  // a null leaves the property as it was
    };
    for (const auto& c : cases) {
        ns::Dictionary reply;
        // The property Id is fed from the reply key "id", through MmGame's replaced-key hook.
        reply.set(std::string(c.key) == "Id" ? "id" : c.key, c.in);
        auto game = mm_objectWithKeyValues<MmGame>(ns::Value(reply));
        ASSERT_TRUE(game.has_value());
        // The value is read back by property name, not by reply key.
        EXPECT_EQ(rt::valueForKey(*game, c.key), c.out) << c.key << " from " << c.in.description();
    }
}

TEST(MmObject, KeyPathsFindNestedValuesAndAlternatives) {
    // MmPaths's hook maps its properties to dotted paths, indexes and alternatives within this
    // reply.
    auto paths = mm_objectWithKeyValues<MmPaths>(R"({
        "info": {"a": "A", "b": "2"}, "list": [0, 1, "third"], "x": {"y": [{"z": "deep"}]},
        "ID": "upper", "none": "never"})");
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->a, "A");
    // The text "2" found at info.b is converted to the int property.
    EXPECT_EQ(paths->b, 2);
    EXPECT_EQ(paths->third, "third");
    EXPECT_EQ(paths->deep, "deep");
    EXPECT_EQ(paths->ident, "upper");  // "id" is absent, so the second alternative answers
    EXPECT_EQ(paths->none, "");        // an empty replaced key reads nothing

    auto preferred = mm_objectWithKeyValues<MmPaths>(R"({"id": "lower", "ID": "upper", "list": [1]})");
    EXPECT_EQ(preferred->ident, "lower");
    EXPECT_EQ(preferred->third, "");  // index 2 of a one-element array

    // A null found by the first alternative is its answer: the second is not asked, and the null leaves
    // the property alone.
    auto nulled = mm_objectWithKeyValues<MmPaths>(R"({"id": null, "ID": "upper"})");
    ASSERT_TRUE(nulled.has_value());
    // The property stays nil; it does not take "upper".
    EXPECT_TRUE(nulled->ident.isNil()) << nulled->ident.description();
}

TEST(MmObject, RecordsThePerClassErrorWithCode250) {
    struct Case {
        std::function<void()> run;
        const char* cls;
        const char* message;
    };
    // Each row runs a call that must fail and names the class whose error it records, with the
    // expected message.
    const Case cases[] = {
        {[] { mm_objectWithKeyValues(cls("MmTag"), ns::Value::array({})); }, "MmTag",
         "keyValues参数不是一个字典"},
        {[] { mm_objectWithKeyValues(cls("MmTag"), "not json"); }, "MmTag", "keyValues参数不是一个字典"},
        {[] {
             // A number given to an existing object records the same error as a non-dictionary
             // given to a new one.
             MmTag tag;
             mm_setKeyValues(tag, 5);
         },
         "MmTag", "keyValues参数不是一个字典"},
        {[] { mm_objectArrayWithKeyValuesArray(cls("MmTag"), R"({"a": 1})"); }, "MmTag",
         "keyValuesArray参数不是一个数组"},
        {[] { mm_keyValuesArrayWithObjectArray(cls("MmTag"), "x"); }, "MmTag", "objectArray参数不是一个数组"},
        {[] { mm_objectWithFilename(cls("MmTag"), std::nullopt); }, "MmTag", "filename参数为nil"},
        {[] { mm_objectArrayWithFilename(cls("MmTag"), std::nullopt); }, "MmTag", "filename参数为nil"},
        {[] { mm_objectWithFile(cls("MmTag"), std::nullopt); }, "MmTag", "file参数为nil"},
        {[] { mm_objectArrayWithFile(cls("MmTag"), std::nullopt); }, "MmTag", "file参数为nil"},
        {[] { EXPECT_EQ(mm_keyValues("text"), "text"); }, "NSString", "不是自定义的模型类"},
    };
    // The error is read right after each run, before the next row's start can change it.
    for (const auto& c : cases) {
        c.run();
        auto error = mm_error(cls(c.cls));
        ASSERT_TRUE(error.has_value()) << c.message;
        EXPECT_EQ(error->domain, c.message);
        EXPECT_EQ(error->code, 250);
        // The recorded errors carry no user info.
        EXPECT_TRUE(error->userInfo.empty());
    }
    // A successful start clears it.
    EXPECT_NE(mm_objectWithKeyValues(cls("MmTag"), R"({"name": "ok"})"), nullptr);
    EXPECT_FALSE(mm_error(cls("MmTag")).has_value());
}

TEST(MmObject, AValueOfAnotherKindForAnObjectPropertyIsSkippedWithoutAnError) {
    // A text property given an array keeps its value and is no failure of the conversion.
    auto game = mm_objectWithKeyValues<MmGame>(R"({"gamename": ["a"], "grade": 3})");
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->gamename, "");
    EXPECT_EQ(game->grade, 3);
    // A skipped property records no error on the class.
    EXPECT_FALSE(mm_error(cls("MmGame")).has_value());
}

// A model property whose value makes no model is set to nothing, which stores nothing: the object's
// own value stays.
TEST(MmObject, AValueThatMakesNoModelLeavesTheModelPropertyAlone) {
    // The nested model is set up first, to show that the reply's 5 leaves it untouched.
    MmGame game;
    game.tag = {"rpg", 2};
    mm_setKeyValues(game, R"({"tag": 5, "grade": 4})");
    EXPECT_EQ(game.tag.name, "rpg");
    EXPECT_EQ(game.tag.level, 2);
    EXPECT_EQ(game.grade, 4);
    EXPECT_FALSE(mm_error(cls("MmGame")).has_value());
}

// An array of URLs takes the text elements as URLs (escaped as needed) and drops the others; a value
// that is no array makes no list.
TEST(MmObject, URLElementsComeFromTheTextElements) {
    // Three elements: two URL texts, one with a space, and a number between them.
    auto links = mm_objectWithKeyValues<MmLinks>(ns::Value::dictionary(
        {{"links", ns::Value::array({"http://a.example/x y", 5, "http://b.example/"})}}));
    ASSERT_TRUE(links.has_value());
    ASSERT_EQ(links->links.size(), 2u);
    std::vector<std::string> texts;
    for (const ns::Value& link : links->links) {
        auto url = link.objectAs<ns::URL>();
        ASSERT_TRUE(url) << link.description();
        texts.push_back(url->absoluteString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"http://a.example/x%20y", "http://b.example/"}));

    // The old list is kept, because a text value makes no list of URLs.
    MmLinks kept;
    kept.links = {ns::Value("old")};
    mm_setKeyValues(kept, R"({"links": "http://a.example/"})");
    EXPECT_EQ(kept.links, (ns::Array{ns::Value("old")}));
}

TEST(MmObject, AFailingPropertyLosesOnlyItselfAndSaysWhy) {
    auto game =
        mm_objectWithKeyValues<MmGame>(R"({"grade": {"a": 1}, "fuli": ["a", 1], "gamename": "kept"})");
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->gamename, "kept");
    // Each failing property keeps its default.
    EXPECT_EQ(game->grade, 0);
    EXPECT_TRUE(game->fuli.empty());
    auto error = mm_error(cls("MmGame"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 250);
    EXPECT_NE(error->domain.find("fuli"), std::string::npos) << error->domain;  // the last failure
}

TEST(MmObject, HooksChooseValuesAndFinish) {
    // The untyped form returns an instance pointer, null on failure, which is unwrapped with
    // as<MmHooked>().
    auto hooked = mm_objectWithKeyValues(cls("MmHooked"), R"({"kept": "k", "dropped": "d", "shout": "hey"})");
    ASSERT_NE(hooked, nullptr);
    auto model = hooked->as<MmHooked>();
    EXPECT_EQ(model->kept, "k");
    EXPECT_EQ(model->dropped, "");  // ignored by the class
    // The class's member new-value hook appends "!" to a string value.
    EXPECT_EQ(model->shout, "hey!");
    // The finishing hook runs once, after all properties are set.
    EXPECT_EQ(model->finished, 1);

    // Setup operations: allowed names and a new-value block, stored on the class.
    UndoClassSetups undo;
    // The undo step is registered before the setups, so the destructor still clears them if an
    // assertion returns early.
    undo.add([] {
        NSObject_QVClass::mm_setupAllowedPropertyNames(cls("MmTag"), nullptr);
        NSObject_Property::mm_setupNewValueFromOldValue(cls("MmTag"), nullptr);
    });
    // Only "name" may be mapped for MmTag from now on.
    NSObject_QVClass::mm_setupAllowedPropertyNames(cls("MmTag"), [] { return ns::Value::array({"name"}); });
    // The block receives nil for "name", which is absent from the reply, and supplies "unnamed"
    // instead.
    NSObject_Property::mm_setupNewValueFromOldValue(
        cls("MmTag"), [](rt::Instance&, const ns::Value& old, const QVProperty& property) -> ns::Value {
            return property.name() == "name" && old.isNil() ? ns::Value("unnamed") : old;
        });
    auto tag = mm_objectWithKeyValues<MmTag>(R"({"level": 4})");
    EXPECT_EQ(tag->name, "unnamed");
    EXPECT_EQ(tag->level, 0);  // not an allowed name
}

TEST(MmObject, ReplacedKeysComeFromTheHierarchy) {
    UndoClassSetups undo;
    undo.add([] {
        NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmBase"), nullptr);
        NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmDerived"), nullptr);
        NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmBase"), nullptr);
    });
    // The setup is on the base; the derived class below inherits both of its entries.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmBase"), [] {
        return ns::Value::dictionary({{"title", "t"}, {"body", "b"}});
    });
    auto derived = mm_objectWithKeyValues<MmDerived>(R"({"t": "T", "b": "B", "extra": "5"})");
    EXPECT_EQ(derived->title, "T");
    EXPECT_EQ(derived->body, "B");
    // "extra" is read under its own name, and its text "5" becomes an int.
    EXPECT_EQ(derived->extra, 5);

    // The subclass's own dictionary overrides only title; body still comes from the base's entry.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmDerived"), [] {
        return ns::Value::dictionary({{"title", "dt"}});
    });
    derived = mm_objectWithKeyValues<MmDerived>(R"({"t": "T", "dt": "DT", "b": "B"})");
    EXPECT_EQ(derived->title, "DT");  // the subclass's entry wins
    EXPECT_EQ(derived->body, "B");

    // Once the base has a per-name closure, "k_title" is read instead of the dictionary's "t".
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(
        cls("MmBase"), [](const std::string& name) { return ns::Value("k_" + name); });
    auto base = mm_objectWithKeyValues<MmBase>(R"({"k_title": "x", "t": "y"})");
    EXPECT_EQ(base->title, "x");
}

TEST(MmObject, TheNearestKeyClosureThatAnswersWins) {
    UndoClassSetups undo;
    undo.add([] {
        NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmBase"), nullptr);
        NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmDerived"), nullptr);
    });
    // The subclass's closure answers for extra only and gives nil for every other name.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmDerived"), [](const std::string& name) {
        return name == "extra" ? ns::Value("x_extra") : ns::Value();
    });
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(
        cls("MmBase"), [](const std::string& name) { return ns::Value("k_" + name); });
    // Each key a closure might choose is present, so the value read shows which closure answered.
    auto derived = mm_objectWithKeyValues<MmDerived>(
        R"({"x_extra": "5", "k_extra": "9", "extra": "7", "k_title": "T"})");
    EXPECT_EQ(derived->extra, 5);    // the subclass's closure answered
    EXPECT_EQ(derived->title, "T");  // it gave nothing, so the superclass's closure did
}

TEST(MmObject, OlderHookNamesStillConfigureTheMapping) {
    // MmOlder registers hooks without the mm_ prefix, together with the prefixed per-name hook.
    auto older = mm_objectWithKeyValues<MmOlder>(R"({"user_name": "u", "t": "T", "items": [{"name": "i"}]})");
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->userName, "u");
    EXPECT_EQ(older->title, "T");
    ASSERT_EQ(older->items.size(), 1u);
    EXPECT_EQ(rt::Instance::from(older->items[0])->valueForKey("name"), "i");
}

TEST(MmObject, ReadsPropertyListFilesInsideTheBundleOnly) {
    // The folder sits under the directory that the KX_HOME environment variable names, and is
    // created if missing.
    auto folder = std::filesystem::path(std::getenv("KX_HOME")) / "bundle";
    std::filesystem::create_directories(folder);
    // Serializes the value as an XML property list and writes its bytes to a file in the folder.
    auto write = [&](const char* name, const ns::Value& plist) {
        auto data =
            ns::PropertyListSerialization::dataWithPropertyList(plist, ns::PropertyListXMLFormat_v1_0);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    };
    write("tag.plist", ns::Value::dictionary({{"name", "fromfile"}, {"level", 2}}));
    write("tags.plist", ns::Value::array({ns::Value::dictionary({{"name", "x"}})}));
    // Points the main bundle at the folder, so that file names resolve inside it.
    ns::Bundle::setMainBundlePath(folder.string());

    // The filename form resolves the name within the bundle.
    auto tag = mm_objectWithFilename(cls("MmTag"), "tag.plist");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->as<MmTag>()->name, "fromfile");
    // The file form takes a full path; here it reads the array file.
    EXPECT_EQ(mm_objectArrayWithFile(cls("MmTag"), (folder / "tags.plist").string()).count(), 1u);

    // A name that climbs out of the bundle gives nothing and records the same message as a missing
    // file argument.
    EXPECT_EQ(mm_objectWithFilename(cls("MmTag"), "../bundle/tag.plist"), nullptr);
    EXPECT_EQ(mm_error(cls("MmTag"))->domain, "file参数为nil");
    // A file that does not exist gives nothing.
    EXPECT_EQ(mm_objectWithFilename(cls("MmTag"), "missing.plist"), nullptr);
    // The file holds an array, so reading it as one object fails with the not-a-dictionary
    // message.
    EXPECT_EQ(mm_objectWithFile(cls("MmTag"), (folder / "tags.plist").string()), nullptr);
    EXPECT_EQ(mm_error(cls("MmTag"))->domain, "keyValues参数不是一个字典");
    ns::Bundle::setMainBundlePath(std::nullopt);  // the next test reads the usual main bundle
}

// A word for false clears a flag that was set; so does the usual conversion of a value a hook gave back.
TEST(MmObject, FalseWordsClearAFlagAndHookedValuesAreStillConverted) {
    // Each word clears a flag that starts out set.
    for (const char* word : {"no", "NO", "false", "False"}) {
        MmGame game;
        game.hot = true;
        mm_setKeyValues(game, ns::Value::dictionary({{"hot", word}}));
        EXPECT_FALSE(game.hot) << word;
    }
    // The member hook returns these values unchanged, so the usual conversion still applies: 12
    // becomes "12" and "3" becomes 3.
    auto hooked = mm_objectWithKeyValues<MmHooked>(R"({"kept": 12, "finished": "3"})");
    ASSERT_TRUE(hooked.has_value());
    EXPECT_EQ(hooked->kept, "12");
    EXPECT_EQ(hooked->finished, 4);  // three, and the finishing call
}

TEST(MmObject, OlderAndClassWideHooks) {
    // Each property has both a right and a wrong key in the reply, so the value read shows which
    // key was chosen.
    auto legacy = mm_objectWithKeyValues<MmLegacy>(
        R"({"user_name": "u", "userName": "wrong", "t": "T", "title": "wrong"})");
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->userName, "u");
    EXPECT_EQ(legacy->title, "T");  // a key equal to the name leaves the dictionary hook to answer
    EXPECT_EQ(legacy->level, 9);    // the class's new-value hook

    // A per-name hook wins over a per-name setup, and a dictionary hook over a setup dictionary.
    UndoClassSetups undo;
    undo.add([] {
        NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmOlder"), nullptr);
        NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmGame"), nullptr);
        NSObject_Property::mm_setupObjectClassInArray(cls("MmGame"), nullptr);
    });
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(
        cls("MmOlder"), [](const std::string& name) { return ns::Value("blk_" + name); });
    // MmOlder's own per-name hook answers "user_name", so the setup's "blk_userName" is not used.
    auto older = mm_objectWithKeyValues<MmOlder>(R"({"user_name": "u", "blk_userName": "b"})");
    EXPECT_EQ(older->userName, "u");
    // This setup maps Id to "other", but MmGame's own dictionary hook maps it to "id", so Id
    // becomes 1.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName(cls("MmGame"), [] {
        return ns::Value::dictionary({{"Id", "other"}});
    });
    // The setup names MmBase for others, but the hook's MmTag wins; only MmTag has the "name"
    // property that is read below.
    NSObject_Property::mm_setupObjectClassInArray(cls("MmGame"), [] {
        return ns::Value::dictionary({{"others", "MmBase"}});
    });
    auto game = mm_objectWithKeyValues<MmGame>(R"({"id": 1, "other": 2, "others": [{"name": "o"}]})");
    EXPECT_EQ(game->Id, 1);
    ASSERT_EQ(game->others.size(), 1u);
    EXPECT_EQ(rt::Instance::from(game->others[0])->valueForKey("name"), "o");  // still the hook's class
}

// Setups made after a class was mapped take effect at once; clearing one restores the default.
TEST(MmObject, SetupsUpTheHierarchyTakeEffectAtOnce) {
    // The same reply is mapped before and after the setups.
    const char* shelfReply = R"({"items": [{"name": "i"}], "more": [{"name": "m"}]})";
    auto before = mm_objectWithKeyValues<MmBigShelf>(shelfReply);
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(rt::Instance::from(before->items[0]));  // no element class yet: the dictionaries stay

    UndoClassSetups undo;
    undo.add([] {
        NSObject_Property::mm_setupObjectClassInArray(cls("MmShelf"), nullptr);
        NSObject_Property::mm_setupObjectClassInArray(cls("MmBigShelf"), nullptr);
        NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmBase"), nullptr);
        NSObject_Property::mm_setupNewValueFromOldValue(cls("MmBase"), nullptr);
        NSObject_Property::mm_setupNewValueFromOldValue(cls("MmDerived"), nullptr);
    });
    // Each setup names the element class for one property, one on the base and one on the
    // subclass.
    NSObject_Property::mm_setupObjectClassInArray(cls("MmShelf"), [] {
        return ns::Value::dictionary({{"items", "MmTag"}});
    });
    NSObject_Property::mm_setupObjectClassInArray(cls("MmBigShelf"), [] {
        return ns::Value::dictionary({{"more", "MmTag"}});
    });
    auto shelf = mm_objectWithKeyValues<MmBigShelf>(shelfReply);
    ASSERT_TRUE(shelf.has_value());
    ASSERT_EQ(shelf->items.size(), 1u);
    ASSERT_EQ(shelf->more.size(), 1u);
    ASSERT_TRUE(rt::Instance::from(shelf->items[0]));  // the superclass's setup
    EXPECT_EQ(rt::Instance::from(shelf->items[0])->valueForKey("name"), "i");
    ASSERT_TRUE(rt::Instance::from(shelf->more[0]));  // the class's own
    EXPECT_EQ(rt::Instance::from(shelf->more[0])->valueForKey("name"), "m");

    // Before any setup, title is read under its own name.
    EXPECT_EQ(mm_objectWithKeyValues<MmBase>(R"({"title": "plain"})")->title, "plain");
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(
        cls("MmBase"), [](const std::string& name) { return ns::Value("k_" + name); });
    EXPECT_EQ(mm_objectWithKeyValues<MmBase>(R"({"title": "plain", "k_title": "k"})")->title, "k");
    // Clearing the closure restores the default key at once.
    NSObject_Property::mm_setupReplacedKeyFromPropertyName121(cls("MmBase"), nullptr);
    EXPECT_EQ(mm_objectWithKeyValues<MmBase>(R"({"title": "plain", "k_title": "k"})")->title, "plain");

    // The nearest new-value block wins.
    EXPECT_EQ(mm_objectWithKeyValues<MmDerived>(R"({"title": "x"})")->title, "x");
    using Block = NSObject_Property::NewValueBlock;
    // Makes a block that replaces title with the given text and leaves every other value alone.
    auto giving = [](const char* text) -> Block {
        return [text](rt::Instance&, const ns::Value& old, const QVProperty& property) {
            return property.name() == "title" ? ns::Value(text) : old;
        };
    };
    NSObject_Property::mm_setupNewValueFromOldValue(cls("MmBase"), giving("from base"));
    NSObject_Property::mm_setupNewValueFromOldValue(cls("MmDerived"), giving("from derived"));
    // Both classes have a block, and the subclass's block answers.
    EXPECT_EQ(mm_objectWithKeyValues<MmDerived>(R"({"title": "x"})")->title, "from derived");
    NSObject_Property::mm_setupNewValueFromOldValue(cls("MmDerived"), nullptr);
    // With the subclass's block cleared, the base's block answers again.
    EXPECT_EQ(mm_objectWithKeyValues<MmDerived>(R"({"title": "x"})")->title, "from base");
}

TEST(MmObject, AnEmptyKeyAlternativeIsSkipped) {
    auto model = mm_objectWithKeyValues<MmEmptyFirst>(R"({"v": "found"})");
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->value, "found");
}

TEST(MmObjectArray, PlatformClassesCopyTheArray) {
    // NSString is not a model class, so the elements are copied unchanged, including the number
    // and the dictionary.
    ns::Value copy = mm_objectArrayWithKeyValuesArray(cls("NSString"), R"(["a", 1, {"b": 2}])");
    ASSERT_EQ(copy.count(), 3u);
    EXPECT_EQ(copy[1], 1);
    EXPECT_EQ(obj(nullptr), ns::Value());
}

}  // namespace
