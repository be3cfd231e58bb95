/*
 * Checks conversion between models and key values through mm_keyValues and mm_objectWithKeyValues.
 * It covers replaced keys, nested key paths that build and share containers, failures recorded per
 * class and read with mm_error, filters by keys and ignored keys, arrays of models, the JSON
 * forms, and the older names that report through an error place. Several tests register local
 * classes with rt::detail::registerClass and registerOperations, so their hooks are found by name
 * like those of the shared models. mm_error keeps the recorded failure per class until it is
 * replaced or set to nullopt by hand, and the last test clears the ones it set.
 */
#include <gtest/gtest.h>

#include "modelmap/NSObject_QVKeyValue.h"
#include "modelmap/NSObject_QVKeyValueDeprecated.h"
#include "tests/modelmap/Models.h"

using namespace NSObject_QVKeyValue;

namespace {

// Every property is given a value except is_new, which the first test relies on to show that nil
// is left out.
MmGame sampleGame() {
    MmGame game;
    game.Id = 7;
    game.gamename = "Lanternfold";
    game.downloadnum = 1200;
    game.grade = 3;
    game.hot = true;
    game.fuli = {"gift"};
    game.tag = {"rpg", 2};
    game.tags = {{"a", 1}};
    game.pic1 = ns::URL::URLWithString("http://img.example/a.png");
    return game;
}

TEST(MmKeyValues, ModelsGoBackUnderTheirReplacedKeys) {
    // Id goes out under its replaced key "id". The nested tag becomes a dictionary, the array of
    // tags an array of dictionaries, and the URL its string.
    ns::Value keyValues = mm_keyValues(sampleGame());
    ASSERT_TRUE(keyValues.isDictionary());
    EXPECT_EQ(keyValues["id"], 7);
    EXPECT_FALSE(keyValues.dictionary().contains("Id"));
    EXPECT_EQ(keyValues["gamename"], "Lanternfold");
    EXPECT_EQ(keyValues["downloadnum"], 1200);
    EXPECT_EQ(keyValues["hot"], true);
    EXPECT_EQ(keyValues["fuli"], ns::Value::array({"gift"}));
    EXPECT_EQ(keyValues["tag"], ns::Value::dictionary({{"name", "rpg"}, {"level", 2}}));
    EXPECT_EQ(keyValues["tags"], ns::Value::array({ns::Value::dictionary({{"name", "a"}, {"level", 1}})}));
    EXPECT_EQ(keyValues["pic1"], "http://img.example/a.png");
    EXPECT_FALSE(keyValues.dictionary().contains("is_new"));  // nil is left out

    // And back again: the same model.
    auto again = mm_objectWithKeyValues<MmGame>(keyValues);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Id, 7);
    EXPECT_EQ(again->tag.name, "rpg");
    EXPECT_EQ(again->tags.size(), 1u);
    EXPECT_EQ(again->pic1->absoluteString(), "http://img.example/a.png");
}

// A URL property: a model without its URL writes none back; null clears the property; a value that
// is no URL object is refused with its reason and leaves the property as it was.
TEST(MmKeyValues, AUrlPropertyIsWrittenOnlyWhenSetAndTakesOnlyUrls) {
    MmGame game = sampleGame();
    // With pic1 reset the model has no URL, and no "pic1" key is written.
    game.pic1.reset();
    EXPECT_FALSE(mm_keyValues(game).dictionary().contains("pic1"));

    using UrlCodec = rt::Codec<std::optional<ns::URL>>;
    const std::optional<ns::URL> set = ns::URL::URLWithString("http://img.example/a.png");
    std::string reason;
    std::optional<ns::URL> slot = set;
    EXPECT_TRUE(UrlCodec::set(slot, ns::Value::null(), reason));
    EXPECT_FALSE(slot.has_value());
    // Both an integer and a string that reads as a URL are refused, because only a URL object is
    // taken; the reason names what was expected and the slot keeps its URL.
    for (const ns::Value& other : {ns::Value(5), ns::Value("http://img.example/b.png")}) {
        slot = set;
        reason.clear();
        EXPECT_FALSE(UrlCodec::set(slot, other, reason)) << other.description();
        EXPECT_NE(reason.find("where a URL is expected"), std::string::npos) << reason;
        EXPECT_EQ(slot->absoluteString(), "http://img.example/a.png");
    }
}

TEST(MmKeyValues, NestedKeyPathsShareTheirContainers) {
    MmPaths paths;
    paths.a = "A";
    paths.b = 2;
    paths.third = "3rd";
    paths.deep = "d";
    paths.ident = "i";
    paths.none = "left out";
    // With replaced keys, a and b share one "info" dictionary. third at list[2] fills indexes 0
    // and 1 with null. deep builds x.y[0].z, and ident uses the first of its two alternatives. The
    // count of 4 (info, list, x, id) shows that none's value is written nowhere.
    ns::Value keyValues = mm_keyValues(paths);
    EXPECT_EQ(keyValues["info"], ns::Value::dictionary({{"a", "A"}, {"b", 2}}));
    EXPECT_EQ(keyValues["list"], ns::Value::array({ns::Value::null(), ns::Value::null(), "3rd"}));
    EXPECT_EQ(keyValues["x"],
              ns::Value::dictionary({{"y", ns::Value::array({ns::Value::dictionary({{"z", "d"}})})}}));
    EXPECT_EQ(keyValues["id"], "i");  // the first alternative
    EXPECT_FALSE(keyValues.dictionary().contains("none"));
    EXPECT_EQ(keyValues.count(), 4u);

    // Without replaced keys, plain names.
    UndoClassSetups undo;
    undo.add([] { mm_referenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths"), true); });
    // Switching replaced keys off for MmPaths alone gives plain property names, none included,
    // while MmGame keeps its own setting; undo turns it back on.
    mm_referenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths"), false);
    EXPECT_FALSE(mm_isReferenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths")));
    EXPECT_TRUE(mm_isReferenceReplacedKeyWhenCreatingKeyValues(cls("MmGame")));
    ns::Value plain = mm_keyValues(paths);
    EXPECT_EQ(plain["a"], "A");
    EXPECT_EQ(plain["third"], "3rd");
    EXPECT_EQ(plain["none"], "left out");
}

TEST(MmKeyValues, KeyPathsThatClashRecordAFailureAndKeepTheRest) {
    struct Clash {
        std::string whole;
        std::string part;
        static ns::Dictionary mm_replacedKeyFromPropertyName() {
            // "whole" makes info a string while "part" needs info to be an array, so the two paths
            // cannot both be written.
            return {{"whole", "info"}, {"part", "info[1]"}};
        }
    };
    rt::detail::registerClass<Clash, rt::NSObject>("MmClash",
                                                   {rt::detail::property<Clash>("whole", &Clash::whole),
                                                    rt::detail::property<Clash>("part", &Clash::part)});
    rt::detail::registerOperations<Clash>(rt::detail::operation<Clash>(
        "mm_replacedKeyFromPropertyName", &Clash::mm_replacedKeyFromPropertyName));
    // info ends as "w", and the failure is recorded on the class with code 250 and the step "[1]"
    // in its domain.
    ns::Value keyValues = mm_keyValues(Clash{"w", "p"});
    EXPECT_EQ(keyValues["info"], "w");
    auto error = mm_error(cls("MmClash"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 250);
    EXPECT_NE(error->domain.find("[1]"), std::string::npos) << error->domain;
}

// A key step that meets an array is a failure; the array stays as it was.
TEST(MmKeyValues, AKeyStepIntoAnArrayRecordsAFailure) {
    struct Mixed {
        std::string first;
        std::string second;
        std::string third;
        static ns::Dictionary mm_replacedKeyFromPropertyName() {
            // first makes info an array, so second's step x and third's step y each try a key on
            // that array and fail.
            return {{"first", "info[0]"}, {"second", "info.x"}, {"third", "info.y.z"}};
        }
    };
    rt::detail::registerClass<Mixed, rt::NSObject>("MmMixed",
                                                   {rt::detail::property<Mixed>("first", &Mixed::first),
                                                    rt::detail::property<Mixed>("second", &Mixed::second),
                                                    rt::detail::property<Mixed>("third", &Mixed::third)});
    rt::detail::registerOperations<Mixed>(rt::detail::operation<Mixed>(
        "mm_replacedKeyFromPropertyName", &Mixed::mm_replacedKeyFromPropertyName));
    // Without third, second is listed twice and the error names x. With third included, the error
    // names y, so the failure recorded is third's, and in both runs info stays ["f"].
    for (bool withThird : {false, true}) {
        ns::Value keyValues = mm_keyValues(Mixed{"f", "s", withThird ? "t" : ""},
                                           {"first", "second", withThird ? "third" : "second"});
        EXPECT_EQ(keyValues["info"], ns::Value::array({"f"})) << withThird;
        auto error = mm_error(cls("MmMixed"));
        ASSERT_TRUE(error.has_value()) << withThird;
        EXPECT_NE(error->domain.find(withThird ? "key y" : "key x"), std::string::npos) << error->domain;
    }
}

TEST(MmKeyValues, KeysAndIgnoredKeysFilterTheProperties) {
    MmGame game = sampleGame();
    // A key list keeps only the properties named, so two keys come out. An ignored list removes
    // the ones named and keeps the rest.
    ns::Value only = mm_keyValues(game, {"gamename", "grade"});
    EXPECT_EQ(only.count(), 2u);
    EXPECT_EQ(only["grade"], 3);
    ns::Value without = mm_keyValues(game, {}, {"tag", "tags", "fuli", "pic1"});
    EXPECT_FALSE(without.dictionary().contains("tag"));
    EXPECT_TRUE(without.dictionary().contains("gamename"));

    ns::Value objects =
        mm_objectArrayWithKeyValuesArray(cls("MmTag"), R"([{"name": "a", "level": 1}, {"name": "b"}])");
    ns::Value named = mm_keyValuesArrayWithObjectArray(cls("MmTag"), objects, {"name"});
    EXPECT_EQ(named, ns::Value::array(
                         {ns::Value::dictionary({{"name", "a"}}), ns::Value::dictionary({{"name", "b"}})}));
    ns::Value levels = mm_keyValuesArrayWithObjectArray(cls("MmTag"), objects, {}, {"name"});
    EXPECT_EQ(levels[1], ns::Value::dictionary({{"level", 0}}));
    // Platform objects in the array come back as themselves.
    EXPECT_EQ(mm_keyValuesArrayWithObjectArray(cls("MmTag"), ns::Value::array({"s", 1}))[0], "s");
}

TEST(MmKeyValues, JsonFormsOfModelsAndText) {
    MmTag tag{"rpg", 2};
    // Compact JSON with the properties in declaration order, whether the model is passed directly
    // or boxed in an instance.
    EXPECT_EQ(mm_JSONString(tag), R"({"name":"rpg","level":2})");
    ns::Value boxed(std::shared_ptr<ns::Object>(rt::Instance::make(tag)));
    EXPECT_EQ(mm_JSONString(boxed), R"({"name":"rpg","level":2})");
    EXPECT_EQ(ns::stringFromData(*mm_JSONData(boxed)), R"({"name":"rpg","level":2})");
    EXPECT_EQ(mm_JSONObject(R"({"a":[1]})"), ns::Value::dictionary({{"a", ns::Value::array({1})}}));
    EXPECT_EQ(mm_JSONObject(ns::dataFromString("[1]")), ns::Value::array({1}));
    // Text that does not parse gives nil rather than an error value.
    EXPECT_EQ(mm_JSONObject("not json"), ns::Value());
    EXPECT_EQ(mm_JSONString("as is"), "as is");
    // Text comes back as it stands, without a round through UTF-8 data that would refuse stray bytes.
    EXPECT_EQ(mm_JSONString(ns::Value(std::string("caf\xe9"))), "caf\xe9");
    // Bytes that are not UTF-8 give no string at all.
    EXPECT_EQ(mm_JSONString(ns::Data{0xff, 0xfe}), std::nullopt);  // not UTF-8
    EXPECT_EQ(mm_JSONString(ns::Value::dictionary({{"k", "v"}})), R"({"k":"v"})");
}

TEST(MmKeyValues, OlderNamesReachTheCurrentOperations) {
    using namespace NSObject_QVKeyValueDeprecated;
    Error error;
    // Passing an array where a dictionary is needed gives nullptr and fills the error with code
    // 250.
    EXPECT_EQ(objectWithKeyValues(cls("MmTag"), ns::Value::array({}), &error), nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "keyValues参数不是一个字典");
    EXPECT_EQ(error->code, 250);

    // The string "4" is converted to the integer level 4, and success leaves the error empty.
    auto tag = objectWithKeyValues(cls("MmTag"), R"({"name": "n", "level": "4"})", &error);
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(tag->as<MmTag>()->level, 4);

    setKeyValues(*tag, R"({"name": "m"})", &error);
    EXPECT_EQ(tag->as<MmTag>()->name, "m");
    ns::Value object{std::shared_ptr<ns::Object>(tag)};
    EXPECT_EQ(keyValuesWithError(object, &error), ns::Value::dictionary({{"name", "m"}, {"level", 4}}));
    EXPECT_EQ(keyValuesWithKeys(object, {"level"}), ns::Value::dictionary({{"level", 4}}));
    EXPECT_EQ(keyValuesWithIgnoredKeys(object, {"level"}, &error), ns::Value::dictionary({{"name", "m"}}));
    // A value that is no model comes back as itself, and the error place is filled.
    EXPECT_EQ(keyValuesWithError("text", &error), "text");
    EXPECT_EQ(error->domain, "不是自定义的模型类");
    EXPECT_EQ(JSONString(object), R"({"name":"m","level":4})");

    ns::Value array = objectArrayWithKeyValuesArray(cls("MmTag"), R"([{"name": "x"}])", &error);
    EXPECT_EQ(array.count(), 1u);
    EXPECT_EQ(keyValuesArrayWithObjectArray_keys(cls("MmTag"), array, {"name"}),
              ns::Value::array({ns::Value::dictionary({{"name", "x"}})}));
    // A value that is no array gives nil; a missing file or filename gives nothing and records
    // why.
    EXPECT_EQ(keyValuesArrayWithObjectArray(cls("MmTag"), 5, &error), ns::Value());
    EXPECT_EQ(error->domain, "objectArray参数不是一个数组");
    EXPECT_EQ(objectWithFile(cls("MmTag"), std::nullopt, &error), nullptr);
    EXPECT_EQ(error->domain, "file参数为nil");
    EXPECT_EQ(objectArrayWithFilename(cls("MmTag"), std::nullopt, &error), ns::Value());
    EXPECT_EQ(error->domain, "filename参数为nil");

    UndoClassSetups undo;
    undo.add([] { mm_referenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths"), true); });
    referenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths"), false);
    EXPECT_FALSE(mm_isReferenceReplacedKeyWhenCreatingKeyValues(cls("MmPaths")));
}

// What key values are made of, text and data that stay as they are, and the class error set by hand.
TEST(MmKeyValues, FinishingCallJsonFormsAndTheErrorByHand) {
    struct Finishing {
        std::string name;
        int finished = 0;
        // Counts calls to the hook; one conversion must leave it at exactly 1.
        void mm_objectDidFinishConvertingToKeyValues() { ++finished; }
    };
    rt::detail::registerClass<Finishing, rt::NSObject>(
        "MmFinishing", {rt::detail::property<Finishing>("name", &Finishing::name)});
    rt::detail::registerOperations<Finishing>(rt::detail::operation<Finishing>(
        "mm_objectDidFinishConvertingToKeyValues", &Finishing::mm_objectDidFinishConvertingToKeyValues));
    auto finishing = rt::Instance::make(Finishing{"f"});
    EXPECT_EQ(mm_keyValues(ns::Value(std::shared_ptr<ns::Object>(finishing))),
              ns::Value::dictionary({{"name", "f"}}));
    EXPECT_EQ(finishing->as<Finishing>()->finished, 1);

    // A nil property makes no key, nor the containers on its way; an ignored property makes none.
    struct NilInside {
        ns::Value inner;
        static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"inner", "outer.inner"}}; }
    };
    rt::detail::registerClass<NilInside, rt::NSObject>(
        "MmNilInside", {rt::detail::property<NilInside>("inner", &NilInside::inner)});
    rt::detail::registerOperations<NilInside>(rt::detail::operation<NilInside>(
        "mm_replacedKeyFromPropertyName", &NilInside::mm_replacedKeyFromPropertyName));
    // A nil inner writes neither its key nor the "outer" dictionary on its path; a value of 1
    // builds both.
    EXPECT_EQ(mm_keyValues(NilInside{}), ns::Value::dictionary({}));
    EXPECT_EQ(mm_keyValues(NilInside{1}),
              ns::Value::dictionary({{"outer", ns::Value::dictionary({{"inner", 1}})}}));
    // MmHooked's hook drops "dropped", so only kept appears in the output.
    MmHooked hooked;
    hooked.kept = "k";
    hooked.dropped = "d";
    ns::Value hookedValues = mm_keyValues(hooked);
    EXPECT_EQ(hookedValues["kept"], "k");
    EXPECT_FALSE(hookedValues.dictionary().contains("dropped"));

    // Text that is not JSON comes back as its bytes, data passes through unchanged, and nil has no
    // JSON string.
    EXPECT_EQ(mm_JSONData("plain, not JSON"), ns::dataFromString("plain, not JSON"));
    EXPECT_EQ(mm_JSONData(ns::Data{1, 2}), (ns::Data{1, 2}));
    EXPECT_EQ(mm_JSONString(ns::Value()), std::nullopt);

    // An error set by hand is read back as set, and nullopt removes it.
    setMm_error(cls("MmTag"), ns::Error("set by hand", 7));
    ASSERT_TRUE(mm_error(cls("MmTag")).has_value());
    EXPECT_EQ(mm_error(cls("MmTag"))->domain, "set by hand");
    setMm_error(cls("MmTag"), std::nullopt);
    EXPECT_FALSE(mm_error(cls("MmTag")).has_value());

    // A missing filename or file records the reason on MmTag. A dictionary passed where an array
    // is needed gives nil, for a model class and for NSString alike.
    EXPECT_EQ(mm_objectWithFilename(cls("MmTag"), std::nullopt), nullptr);
    EXPECT_EQ(mm_error(cls("MmTag"))->domain, "filename参数为nil");
    EXPECT_EQ(mm_objectArrayWithFile(cls("MmTag"), std::nullopt), ns::Value());
    EXPECT_EQ(mm_error(cls("MmTag"))->domain, "file参数为nil");
    EXPECT_TRUE(mm_objectArrayWithKeyValuesArray(cls("MmTag"), ns::Value::dictionary({})).isNil());
    EXPECT_TRUE(mm_objectArrayWithKeyValuesArray(cls("NSString"), ns::Value::dictionary({})).isNil());
    // Clears the errors this test left so later tests start without them.
    setMm_error(cls("MmTag"), std::nullopt);
    setMm_error(cls("NSString"), std::nullopt);
}

// The older forms work without a place for the error too; a value that is no model reports none.
TEST(MmKeyValues, OlderNamesNeedNoPlaceForTheError) {
    using namespace NSObject_QVKeyValueDeprecated;
    auto tag = objectWithKeyValues(cls("MmTag"), R"({"name": "n"})");
    ASSERT_NE(tag, nullptr);
    // nullptr as the error place is accepted and the values are still set.
    setKeyValues(*tag, R"({"name": "m"})", nullptr);
    EXPECT_EQ(tag->as<MmTag>()->name, "m");
    ns::Value object{std::shared_ptr<ns::Object>(tag)};
    // level is 0 because the input never gave one.
    EXPECT_EQ(keyValuesWithError(object, nullptr), ns::Value::dictionary({{"name", "m"}, {"level", 0}}));

    Error error;
    EXPECT_EQ(objectWithKeyValues(cls("MmTag"), ns::Value::array({}), &error), nullptr);
    ASSERT_TRUE(error.has_value());
    // nil leaves no class to report for, so the error filled at the call above is cleared.
    EXPECT_EQ(keyValuesWithError(ns::Value(), &error), ns::Value());
    EXPECT_FALSE(error.has_value()) << "nil has no class to report for";
}

}  // namespace
