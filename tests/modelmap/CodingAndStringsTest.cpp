/*
 * Checks two parts of the model layer. The first is archiving of a model through the keyed
 * archiver, including which properties get written and which keys are read back. The second is the
 * string helpers: case conversion, integer checks, URL escaping, and the older names that forward
 * to them. CodedProfile wraps an MmProfile and codes it through mm_encode and mm_decode.
 * registerCodedProfile installs the decoding factory under the class name "CodedProfile", which
 * LegacyProfile also reports, so a legacy archive decodes into a CodedProfile. Tests that change a
 * class setup hand UndoClassSetups the call that clears it again.
 */
#include <gtest/gtest.h>

#include "modelmap/NSObject_QVClass.h"
#include "modelmap/NSObject_QVCoding.h"
#include "modelmap/NSString_QVExtension.h"
#include "modelmap/NSString_QVExtensionDeprecated.h"
#include "tests/modelmap/Models.h"

namespace {

// The model being archived; its hook lists "secret" as a name to keep out of coding, so the round
// trip below leaves that field at its default.
struct MmProfile {
    std::string nick;
    int age = 0;
    bool vip = false;
    std::vector<std::string> tags;
    std::string secret;
    // Registered through RT_OPERATIONS under this name, so the coding code can look it up on the
    // class.
    static ns::Array mm_ignoredCodingPropertyNames() { return {"secret"}; }
};
// Registers the five fields under the class name "MmProfile", which the allowed-names test looks
// up with rt::Class::named.
RT_PROPERTIES(MmProfile, nick, age, vip, tags, secret)
RT_OPERATIONS(MmProfile, mm_ignoredCodingPropertyNames)

// An archivable profile: it codes itself property by property.
class CodedProfile : public ns::Coding {
public:
    MmProfile profile;
    std::string className() const override { return "CodedProfile"; }
    // The archive keys are the profile's property names, because encoding goes through mm_encode
    // rather than keys written by hand.
    void encodeWithCoder(ns::Coder& coder) const override { NSObject_QVCoding::mm_encode(profile, coder); }
};

// Called at the start of each test that unarchives, so the factory for "CodedProfile" is in place
// whichever test runs first.
void registerCodedProfile() {
    ns::KeyedUnarchiver::registerClass("CodedProfile", [](ns::Coder& decoder) {
        auto coded = std::make_shared<CodedProfile>();
        // The factory builds an empty CodedProfile and fills its profile from the decoder property
        // by property.
        NSObject_QVCoding::mm_decode(coded->profile, decoder);
        return coded;
    });
}

// Writes the keys as an older version of the class did: with a leading underscore.
class LegacyProfile : public ns::Coding {
public:
    // Reports the same class name as CodedProfile, so the unarchiver uses the CodedProfile factory
    // on this archive.
    std::string className() const override { return "CodedProfile"; }
    void encodeWithCoder(ns::Coder& coder) const override {
        coder.encodeObject("old", "_nick");
        // Both an underscored and a plain key for age are written, with different values (41 and
        // 42), so the test can tell which one the decoder prefers.
        coder.encodeObject(41, "_age");
        coder.encodeObject(42, "age");
    }
};

TEST(MmCoding, ArchivesPropertyByPropertyThroughTheKeyedArchiver) {
    registerCodedProfile();
    auto coded = std::make_shared<CodedProfile>();
    // Aggregate order is nick, age, vip, tags, secret, so "hidden" goes into the ignored field.
    coded->profile = {"neo", 33, true, {"a", "b"}, "hidden"};
    ns::Data data =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(coded)));

    ns::Error error;
    auto restored = ns::KeyedUnarchiver::unarchiveObjectWithData(data, &error).objectAs<CodedProfile>();
    // On failure the unarchiver fills error, and its description is printed with the assertion.
    ASSERT_NE(restored, nullptr) << error.description();
    EXPECT_EQ(restored->profile.nick, "neo");
    EXPECT_EQ(restored->profile.age, 33);
    EXPECT_TRUE(restored->profile.vip);
    EXPECT_EQ(restored->profile.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(restored->profile.secret, "");  // an ignored coding name is neither written nor read

    // Archives a LegacyProfile and decodes it straight back, which exercises the fallback to
    // underscored keys.
    auto legacy = ns::KeyedUnarchiver::unarchiveObjectWithData(
                      ns::KeyedArchiver::archivedDataWithRootObject(
                          ns::Value(std::shared_ptr<ns::Object>(std::make_shared<LegacyProfile>()))))
                      .objectAs<CodedProfile>();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->profile.nick, "old");  // found under "_nick"
    EXPECT_EQ(legacy->profile.age, 42);      // the plain name comes first
}

TEST(MmCoding, AllowedCodingNamesLimitWhatIsArchived) {
    registerCodedProfile();
    UndoClassSetups undo;
    // The reset to nullptr is given to undo, so the allowed list set below does not stay on
    // MmProfile for later tests.
    undo.add([] {
        NSObject_QVClass::mm_setupAllowedCodingPropertyNames(*rt::Class::named("MmProfile"), nullptr);
    });
    // Only "nick" is allowed, so age is not archived and decodes to the member default of 0.
    NSObject_QVClass::mm_setupAllowedCodingPropertyNames(*rt::Class::named("MmProfile"),
                                                         [] { return ns::Value::array({"nick"}); });
    auto coded = std::make_shared<CodedProfile>();
    coded->profile = {"neo", 33, true, {}, ""};
    auto restored =
        ns::KeyedUnarchiver::unarchiveObjectWithData(
            ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::shared_ptr<ns::Object>(coded))))
            .objectAs<CodedProfile>();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->profile.nick, "neo");
    EXPECT_EQ(restored->profile.age, 0);
}

// A property without a value leaves no entry in the archive: a reader asking whether the key is there
// (as a later version of the class might) must hear no.
TEST(MmCoding, APropertyWithoutAValueWritesNoEntry) {
    // Only gamename is given a value, so the other properties named in the loop should leave no
    // key in the archive.
    MmGame game;
    game.gamename = "chess";
    ns::KeyedArchiver archiver;
    // Encodes straight into an archiver with no root object, so the keys can be checked with
    // containsValueForKey.
    NSObject_QVCoding::mm_encode(game, archiver);
    auto reader = ns::KeyedUnarchiver::forReadingWithData(archiver.encodedData());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->containsValueForKey("gamename"));
    for (const char* absent : {"Id", "downloadnum", "is_new", "pic1"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(reader->containsValueForKey(absent));
    }
}

TEST(MmStrings, CaseConversionsByTable) {
    using namespace NSString_QVExtension;
    // Worked rows: "ID" becomes "_i_d" because each capital turns into an underscore plus its
    // lower case letter. "a__b" becomes "aB" because both underscores are dropped and the next
    // letter is raised. "@", "[", "`" and "{" sit just outside A–Z and a–z, so they are never
    // case-changed, and only the underscores before them go.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // text, underline from camel, camel from underline
        {"userName", "user_name", "userName"},
        {"ID", "_i_d", "ID"},
        {"URLs", "_u_r_ls", "URLs"},
        {"user_name", "user_name", "userName"},
        {"a__b", "a__b", "aB"},
        {"_id", "_id", "Id"},
        {"", "", ""},
        {"名字", "名字", "名字"},
        // The first and last letters of each case, and the characters just outside them.
        {"AZ", "_a_z", "AZ"},
        {"a_z_a", "a_z_a", "aZA"},
        {"x_@_[_`_{", "x_@_[_`_{", "x@[`{"},
    };
    // Each row feeds the same input text to both directions; it is not a round trip from one
    // result to the other.
    for (const auto& [text, underline, camel] : cases) {
        EXPECT_EQ(mm_underlineFromCamel(text), underline) << text;
        EXPECT_EQ(mm_camelFromUnderline(text), camel) << text;
    }
    EXPECT_EQ(mm_firstCharLower("UserName"), "userName");
    EXPECT_EQ(mm_firstCharUpper("userName"), "UserName");
    // Empty input comes back empty, with no first character to change.
    EXPECT_EQ(mm_firstCharUpper(""), "");
    EXPECT_EQ(mm_firstCharLower(""), "");
}

TEST(MmStrings, PureIntegersByTable) {
    // Leading spaces and a sign are accepted, while a decimal point, trailing letters or an empty
    // string make the text not a pure integer.
    const std::pair<const char*, bool> cases[] = {
        {"12", true},   {"  12", true}, {"-7", true},   {"12a", false},
        {"1.5", false}, {"", false},    {"abc", false},
    };
    for (const auto& [text, pure] : cases) EXPECT_EQ(NSString_QVExtension::mm_isPureInt(text), pure) << text;
}

TEST(MmStrings, UrlsEscapeOnlyWhatMustBeEscaped) {
    // A space becomes %20, an existing escape such as %41 is kept as is, and a non-ASCII character
    // becomes its UTF-8 bytes escaped. Reserved characters such as ?&$()# stay, and a double quote
    // becomes %22.
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.example/x y", "http://a.example/x%20y"},
        {"http://a.example/%41", "http://a.example/%41"},
        {"http://a.example/中", "http://a.example/%E4%B8%AD"},
        {"http://a.example/p?q=1&r=$(2)#f", "http://a.example/p?q=1&r=$(2)#f"},
        {"http://a.example/a\"b", "http://a.example/a%22b"},
    };
    for (const auto& [text, url] : cases) {
        auto parsed = NSString_QVExtension::mm_url(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->absoluteString(), url);
    }
    // Empty text and a malformed escape both give no URL at all.
    EXPECT_FALSE(NSString_QVExtension::mm_url("").has_value());
    EXPECT_FALSE(NSString_QVExtension::mm_url("http://a.example/%zz").has_value());
}

// The older names return the same results as the mm_ forms above.
TEST(MmStrings, OlderNamesForward) {
    using namespace NSString_QVExtensionDeprecated;
    EXPECT_EQ(underlineFromCamel("userName"), "user_name");
    EXPECT_EQ(camelFromUnderline("user_name"), "userName");
    EXPECT_EQ(firstCharLower("AB"), "aB");
    EXPECT_EQ(firstCharUpper("ab"), "Ab");
    EXPECT_TRUE(isPureInt("3"));
    EXPECT_EQ(url("http://a.example/x y")->absoluteString(), "http://a.example/x%20y");
}

}  // namespace
