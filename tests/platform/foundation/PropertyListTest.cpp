/*
 * Tests property list reading and writing in the XML and binary formats. Round trips must keep
 * kinds, key order and dates, each at its format's precision. Hand-made XML and binary input must
 * read as expected. Damaged or overly deep input, and values a property list cannot hold, must be
 * refused with an Error whose code and debug text give the reason. The binary tests build files
 * byte by byte with a 32-byte trailer whose fields are set by index, so each field can be damaged
 * alone. writePlistFile, writeFileAtomically and readPlistFile are tested in a scratch folder
 * under KX_HOME.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "testkit/TestData.h"

namespace ns {
namespace {

// One value of each kind a property list holds. The name contains "<&>", which needs XML escaping.
// big is 2^53 + 1, which a double cannot hold exactly, so reading it back exact shows integers are
// not stored as doubles.
Value sample(Date date) {
    return Value::dictionary({
        {"name", "中文 <&> text"},
        {"count", 42},
        {"negative", -7},
        {"big", 9007199254740993LL},
        {"ratio", 0.1},
        {"flag", true},
        {"off", false},
        {"bytes", Value(Data{0, 1, 2, 0xFE, 0xFF})},
        {"when", Value(date)},
        {"list", Value::array({1, "two", Value::array({}), Value::dictionary({{"deep", 3.5}})})},
        {"empty", Value(Dictionary{})},
        {"blank", ""},
    });
}

TEST(PropertyListSerialization, RoundTripsInBothFormats) {
    struct Case {
        PropertyListFormat format;
        Date date;  // XML keeps whole seconds, binary keeps microseconds
    };
    // Each date suits its format: whole seconds for XML, and a fraction of a second and a time
    // before 1970 for binary.
    const Case cases[] = {
        {PropertyListXMLFormat_v1_0, Date{1600000000}},
        {PropertyListXMLFormat_v1_0, Date{0}},
        {PropertyListBinaryFormat_v1_0, Date{1600000000.25}},
        {PropertyListBinaryFormat_v1_0, Date{-1000.5}},
    };
    for (const auto& c : cases) {
        Value in = sample(c.date);
        Error error;
        auto data = PropertyListSerialization::dataWithPropertyList(in, c.format, &error);
        ASSERT_TRUE(data) << error.description();
        PropertyListFormat detected{};
        Value out = PropertyListSerialization::propertyListWithData(*data, &error, &detected);
        // The reader reports the format it found, which must be the one that was written.
        EXPECT_EQ(detected, c.format);
        EXPECT_EQ(out, in) << out.description();
        // Key order survives in both formats, not just the set of keys.
        EXPECT_EQ(out.dictionary().keys(), in.dictionary().keys());
        EXPECT_TRUE(out["count"].isInteger());
        EXPECT_TRUE(out["ratio"].isDouble());
        EXPECT_TRUE(out["flag"].isBool());
        EXPECT_EQ(out["big"].longLongValue(), 9007199254740993LL);
        EXPECT_EQ(out["when"].date(), c.date);
    }
}

TEST(PropertyListSerialization, ReadsAHandWrittenXMLFile) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.game</string>
	<key>UISupportedInterfaceOrientations</key>
	<array>
		<string>UIInterfaceOrientationPortrait</string>
	</array>
	<key>data</key>
	<data>AQID</data>
	<key>when</key>
	<date>2001-01-01T00:00:10Z</date>
	<key>real</key>
	<real>2</real>
</dict>
</plist>)";
    // The DOCTYPE line and tab indentation are accepted, and "<real>2</real>" still reads as a
    // Double even though it has no fraction.
    Value v = PropertyListSerialization::propertyListWithData(dataFromString(xml));
    EXPECT_EQ(v["CFBundleIdentifier"].string(), "com.example.game");
    EXPECT_EQ(v["UISupportedInterfaceOrientations"][0].string(), "UIInterfaceOrientationPortrait");
    EXPECT_EQ(v["data"].data(), (Data{1, 2, 3}));
    // 978307200 seconds after 1970 is the 2001 reference, so ten seconds past it is 978307210.
    EXPECT_EQ(v["when"].date(), Date{978307210});
    EXPECT_TRUE(v["real"].isDouble());
}

// A binary property list whose only object is an array holding itself.
Data selfContainingBinary() {
    Data d = dataFromString("bplist00");
    d.insert(d.end(), {0xA1, 0x00});  // array of one reference, to object 0
    d.push_back(0x08);                // offset table: object 0 at 8
    // The remaining trailer fields stay zero, including the top object index, so object 0 is the
    // top.
    Data trailer(32, 0);
    trailer[6] = 1;    // offset size
    trailer[7] = 1;    // reference size
    trailer[15] = 1;   // one object
    trailer[31] = 10;  // offset table at 10
    d.insert(d.end(), trailer.begin(), trailer.end());
    return d;
}

// Wraps an empty array depth times; for example, nested(2) is [[[]]].
Value nested(int depth) {
    Value v = Value(Array{});
    for (int i = 0; i < depth; ++i) v = Value::array({v});
    return v;
}

// {"a\0": "v"} in the binary format, its key an ASCII string holding NUL.
Data asciiKeyWithNul() {
    Data d = dataFromString("bplist00");
    const std::uint8_t objects[] = {0xD1, 0x01, 0x02, 0x52, 'a', 0x00, 0x51, 'v'};
    d.insert(d.end(), std::begin(objects), std::end(objects));
    const std::uint8_t offsets[] = {8, 11, 14};
    d.insert(d.end(), std::begin(offsets), std::end(offsets));
    std::uint8_t trailer[32] = {};
    trailer[6] = 1;                                  // offset size
    trailer[7] = 1;                                  // reference size
    trailer[15] = 3;                                 // objects
    // 8 header bytes plus 8 object bytes put the offset table at 16.
    trailer[31] = static_cast<std::uint8_t>(8 + 8);  // offset table
    d.insert(d.end(), std::begin(trailer), std::end(trailer));
    return d;
}

TEST(PropertyListSerialization, GarbageIsRefusedWithAnError) {
    Data binary =
        *PropertyListSerialization::dataWithPropertyList(sample(Date{0}), PropertyListBinaryFormat_v1_0);
    // Dropping the last 10 bytes cuts into the 32-byte trailer, so its fields are read from the
    // wrong place.
    Data truncated(binary.begin(), binary.end() - 10);
    Data badTrailer = binary;
    badTrailer[badTrailer.size() - 1] = 0xFF;  // offset table beyond the data
    // Each "<array>" is 7 characters and replaces one 7-space block at 7 + i * 7, giving 600
    // unclosed levels. The expected reason shows the depth limit is reported, not the missing end
    // tags.
    std::string deepXml = "<plist>" + std::string(600 * 7, ' ') + "</plist>";
    for (int i = 0; i < 600; ++i) deepXml.replace(7 + i * 7, 7, "<array>");
    // The writer accepts 600 levels; only the reader refuses them.
    Data deepBinary =
        *PropertyListSerialization::dataWithPropertyList(nested(600), PropertyListBinaryFormat_v1_0);

    struct Case {
        Data data;
        const char* why;
        const char* reason;  // part of the debug description
    };
    const Case cases[] = {
        {Data{}, "empty", "empty"},
        {dataFromString("hello"), "text", "not an XML property list"},
        {dataFromString("bplist00"), "magic only", "trailer is damaged"},
        {dataFromString("<plist><string>abc"), "unterminated XML", "not an XML property list"},
        {truncated, "truncated binary", "trailer is damaged"},
        {badTrailer, "damaged trailer", "trailer is damaged"},
        {selfContainingBinary(), "array inside itself", "contains itself"},
        {dataFromString(deepXml), "XML nested 600 deep", "nests too deeply"},
        {deepBinary, "binary nested 600 deep", "nests too deeply"},
        // The backing library aborted the process on a key holding U+0000.
        {kxtest::testData("plist_utf16_key_with_nul_assert.bplist"), "UTF-16 key with NUL",
         "keys are damaged"},
        {asciiKeyWithNul(), "ASCII key with NUL", "keys are damaged"},
    };
    // Each case must give a nil result, the Cocoa domain, the corrupt-read code, and its reason
    // somewhere in the debug text.
    for (const auto& [data, why, reason] : cases) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(data, &error).isNil()) << why;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << why;
        EXPECT_EQ(error.code, PropertyListReadCorruptError) << why;
        EXPECT_NE(error.userInfo[DebugDescriptionErrorKey].string().find(reason), std::string::npos)
            << why << ": " << error.description();
    }
    // Nesting within the limit reads back.
    Data fine = *PropertyListSerialization::dataWithPropertyList(nested(400), PropertyListBinaryFormat_v1_0);
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(fine), nested(400));
}

TEST(PropertyListSerialization, RefusesValuesAPropertyListCannotHold) {
    const std::pair<Value, const char*> cases[] = {
        {Value(), "nil"},
        {Value::null(), "null"},
        {Value::array({Value::null()}), "null inside"},
        {Value::dictionary({{"o", Value(std::make_shared<Object>())}}), "object"},
        {Value::array({std::string("a\0b", 3)}), "string with NUL"},
        {Value::array({std::string("caf\xE9")}), "string not UTF-8"},
        {Value::array({std::string("\xED\xA0\x80")}), "string with an encoded surrogate"},
        {Value::dictionary({{"\xFF", 1}}), "key not UTF-8"},
        {Value::array({Value(Date::distantFuture())}), "date beyond 2069"},
        // The store keeps whole seconds from 2001 in 32 bits: one second before the first it holds,
        // and a time that rounds up to one second after the last.
        {Value::array({Value(Date{978307200.0 - 2147483648.0 - 1})}), "date before 1933"},
        {Value::array({Value(Date{978307200.0 + 2147483647.0 + 0.9999996})}), "date rounding past 2069"},
    };
    for (const auto& [value, why] : cases) {
        for (auto format : {PropertyListXMLFormat_v1_0, PropertyListBinaryFormat_v1_0}) {
            Error error;
            // Each value fails in both formats, and propertyListIsValidForFormat agrees with the
            // failed write.
            EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(value, format, &error)) << why;
            EXPECT_EQ(error.code, PropertyListWriteInvalidError) << why;
            EXPECT_FALSE(PropertyListSerialization::propertyListIsValidForFormat(value, format)) << why;
        }
    }
    Error error;
    // The OpenStep format cannot be written at all, even for a plain integer.
    EXPECT_FALSE(
        PropertyListSerialization::dataWithPropertyList(Value(1), PropertyListOpenStepFormat, &error));
    EXPECT_EQ(error.code, PropertyListWriteInvalidError);
}

class PlistFiles : public ::testing::Test {
protected:
    // The scratch folder lives under the path given by KX_HOME.
    std::filesystem::path dir = std::filesystem::path(std::getenv("KX_HOME")) / "plists";
    // Each test starts with an empty folder: tests of one process share the home.
    void SetUp() override {
        // Clears whatever an earlier test in the same process left behind.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PlistFiles, WritesAtomicallyAndReadsBack) {
    std::string path = (dir / "settings.plist").string();
    Value first = sample(Date{1600000000});
    ASSERT_TRUE(writePlistFile(first, path, PropertyListXMLFormat_v1_0));
    EXPECT_EQ(readPlistFile(path), first);
    // A newly created file gets mode 0644.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));

    ::chmod(path.c_str(), 0600);  // a replaced file keeps its permissions
    Value second = Value::dictionary({{"version", 2}});
    ASSERT_TRUE(writePlistFile(second, path, PropertyListBinaryFormat_v1_0));
    EXPECT_EQ(readPlistFile(path), second);
    // The file replaced by the atomic write keeps the 0600 set on the old one.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));

    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1);
}

TEST_F(PlistFiles, FailuresKeepTheOldFileAndSayWhy) {
    std::string path = (dir / "kept.plist").string();
    Value kept = Value::dictionary({{"a", 1}});
    ASSERT_TRUE(writePlistFile(kept, path, PropertyListBinaryFormat_v1_0));

    Error error;
    // A null value is refused before the file is touched, so the file written earlier reads back
    // unchanged.
    EXPECT_FALSE(writePlistFile(Value::null(), path, PropertyListXMLFormat_v1_0, &error));
    EXPECT_EQ(error.code, PropertyListWriteInvalidError);
    EXPECT_EQ(readPlistFile(path), kept);

    // Writing into a folder that does not exist fails with FileWriteUnknownError and a POSIX error
    // beneath it.
    EXPECT_FALSE(
        writePlistFile(kept, (dir / "missing" / "x.plist").string(), PropertyListXMLFormat_v1_0, &error));
    EXPECT_EQ(error.code, FileWriteUnknownError);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain, POSIXErrorDomain);

    // The rename is the last step: when it fails (here the name is taken by a folder with a file in
    // it) the error says so, what was there stays, and no temporary file is left behind.
    const auto occupied = dir / "occupied";
    std::filesystem::create_directories(occupied);
    // Putting a file inside occupied makes the folder non-empty, so renaming a new file onto that
    // name must fail.
    ASSERT_TRUE(writePlistFile(kept, (occupied / "inside.plist").string(), PropertyListXMLFormat_v1_0));
    // Counting entries before and after shows whether a temporary file stayed behind.
    const auto before =
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    // Reset so the checks below see only this call's error.
    error = {};
    EXPECT_FALSE(writeFileAtomically(Data{1, 2, 3}, occupied.string(), &error));
    EXPECT_EQ(error.code, FileWriteUnknownError);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain, POSIXErrorDomain);
    EXPECT_EQ(readPlistFile((occupied / "inside.plist").string()), kept);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              before);

    // A missing file gives FileReadNoSuchFileError, and the message names the file by its last
    // path component.
    EXPECT_TRUE(readPlistFile((dir / "absent.plist").string(), &error).isNil());
    EXPECT_EQ(error.code, FileReadNoSuchFileError);
    EXPECT_EQ(error.localizedDescription(),
              "The file “absent.plist” couldn’t be opened because there is no such file.");

    // Reading a folder as a file gives the generic FileReadUnknownError.
    EXPECT_TRUE(readPlistFile(dir.string(), &error).isNil());
    EXPECT_EQ(error.code, FileReadUnknownError);
}

// ["a", "b"] in the binary format, built by hand so that each field can be damaged on its own.
Data twoStringsBinary() {
    Data d = dataFromString("bplist00");
    const std::uint8_t objects[] = {0xA2, 0x01, 0x02, 0x51, 'a', 0x51, 'b'};  // at 8, 11 and 13
    d.insert(d.end(), std::begin(objects), std::end(objects));
    const std::uint8_t offsets[] = {8, 11, 13};  // the offset table, at 15
    d.insert(d.end(), std::begin(offsets), std::end(offsets));
    std::uint8_t trailer[32] = {};
    trailer[6] = 1;    // offset size
    trailer[7] = 1;    // reference size
    trailer[15] = 3;   // objects
    trailer[23] = 0;   // the top object
    trailer[31] = 15;  // offset table
    d.insert(d.end(), std::begin(trailer), std::end(trailer));
    return d;
}

TEST(PropertyListSerialization, DamagedBinaryFieldsAreRefusedBeforeTheyAreFollowed) {
    ASSERT_EQ(PropertyListSerialization::propertyListWithData(twoStringsBinary()), Value::array({"a", "b"}));
    // The data is 8 + 7 + 3 + 32 = 50 bytes, so the trailer starts at 18, right after the offset
    // table at 15.
    const std::size_t trailer = twoStringsBinary().size() - 32;
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        const char* reason;
    };
    // Setting the first offset to 4 lands inside the 8 header bytes, and 15 points at the offset
    // table itself. Byte 9 set to 3 names object 3 when only objects 0 to 2 exist. With 4 objects,
    // the offset table runs from 15 to 18 and reaches the trailer at 18.
    const Case cases[] = {
        {"offset size 0", trailer + 6, 0, "trailer is damaged"},
        {"offset size 9", trailer + 6, 9, "trailer is damaged"},
        {"reference size 0", trailer + 7, 0, "trailer is damaged"},
        {"reference size 9", trailer + 7, 9, "trailer is damaged"},
        {"no objects", trailer + 15, 0, "trailer is damaged"},
        {"top object beyond the objects", trailer + 23, 3, "trailer is damaged"},
        {"offset table running into the trailer", trailer + 15, 4, "trailer is damaged"},
        {"object inside the header", 15, 4, "objects or keys are damaged"},
        {"object at the offset table", 15, 15, "objects or keys are damaged"},
        {"reference beyond the objects", 9, 3, "objects or keys are damaged"},
    };
    // Each case damages one byte of a fresh copy, so only that one field is wrong.
    for (const auto& c : cases) {
        Data data = twoStringsBinary();
        data[c.at] = c.value;
        Error error;
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(data, &error).isNil()) << c.name;
        EXPECT_NE(error.userInfo[DebugDescriptionErrorKey].string().find(c.reason), std::string::npos)
            << c.name << ": " << error.description();
    }
}

TEST(PropertyListSerialization, EmptyContainersWrittenAsOneTagDoNotNest) {
    std::string xml = "<plist><array>";
    // The self-closing tags are siblings two levels deep, not 600 nested levels, so they read as
    // 600 elements.
    for (int i = 0; i < 600; ++i) xml += "<array/>";
    xml += "</array></plist>";
    Value v = PropertyListSerialization::propertyListWithData(dataFromString(xml));
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.count(), 600u);
}

}  // namespace
}  // namespace ns
