// Header fields looked up without regard to case, and a request's body in its two forms.
#include "platform/network/HTTPHeaderFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/network/URLRequest.h"
#include "platform/storage/Stream.h"

namespace ns {
namespace {

TEST(HTTPHeaderFields, NamesMatchWholeAndWithoutRegardToCase) {
    const HTTPHeaderFields fields{{"Content-Type", "text/plain"}, {"X-Id", "7"}};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"content-type", "text/plain"},
        {"CONTENT-TYPE", "text/plain"},
        {"x-id", "7"},
        {"Content", std::nullopt},
        {"Content-Type-X", std::nullopt},
        {"X-I", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(fields.value(name), value) << name;
    EXPECT_TRUE(equalsIgnoringASCIICase("ETag", "etag"));
    EXPECT_FALSE(equalsIgnoringASCIICase("ETag", "ETags"));
}

TEST(HTTPHeaderFields, SetAddAndRemove) {
    HTTPHeaderFields fields{{"Accept", "text/html"}};
    fields.add("accept", "application/json");
    fields.add("Range", "bytes=0-");
    fields.set("RANGE", "bytes=10-");
    fields.set("X-Missing", std::nullopt);
    EXPECT_EQ(fields.fields(), (std::vector<HTTPHeaderFields::Field>{
                                   {"Accept", "text/html, application/json"}, {"Range", "bytes=10-"}}));
    EXPECT_FALSE(fields.remove("X-Missing"));
    fields.set("accept", std::nullopt);
    EXPECT_EQ(fields.fields(), (std::vector<HTTPHeaderFields::Field>{{"Range", "bytes=10-"}}));
    EXPECT_TRUE(fields.remove("range"));
    EXPECT_TRUE(fields.empty());
}

// Past a few fields, names are found through an index, which follows every change.
TEST(HTTPHeaderFields, ManyFieldsAreFoundWhateverTheChanges) {
    HTTPHeaderFields fields;
    for (int i = 0; i < 40; ++i) {
        fields.add("X-Field-" + std::to_string(i), std::to_string(i));
        EXPECT_EQ(fields.value("x-field-0"), "0") << i;
        EXPECT_EQ(fields.value("X-FIELD-" + std::to_string(i)), std::to_string(i));
    }
    fields.add("x-field-3", "again");
    fields.fold("X-FIELD-3", "folded");
    fields.set("x-field-39", "set");
    EXPECT_TRUE(fields.remove("X-Field-0"));
    EXPECT_FALSE(fields.remove("X-Field-0"));
    fields.set("X-Field-20", std::nullopt);
    fields.fold("X-Absent", "nothing");
    fields.add("X-Field-40", "new");
    ASSERT_EQ(fields.size(), 39u);
    EXPECT_EQ(fields.fields().front(), (HTTPHeaderFields::Field{"X-Field-1", "1"}));
    EXPECT_EQ(fields.fields().back(), (HTTPHeaderFields::Field{"X-Field-40", "new"}));
    EXPECT_EQ(fields.value("X-FIELD-3"), "3, again folded");
    EXPECT_EQ(fields.value("x-field-39"), "set");
    EXPECT_EQ(fields.value("X-Field-21"), "21");
    EXPECT_FALSE(fields.contains("X-Field-0"));
    EXPECT_FALSE(fields.contains("X-Field-20"));
    EXPECT_FALSE(fields.contains("X-Absent"));
    // Back under the few, then empty: found all the same.
    for (int i = 1; i < 30; ++i) fields.remove("X-Field-" + std::to_string(i));
    EXPECT_EQ(fields.value("x-field-35"), "35");
    EXPECT_EQ(fields.size(), 11u);
    fields.clear();
    EXPECT_FALSE(fields.contains("X-Field-35"));
    fields.add("X-Field-35", "again");
    EXPECT_EQ(fields.fields(), (std::vector<HTTPHeaderFields::Field>{{"X-Field-35", "again"}}));
}

TEST(HTTPHeaderFields, TrimmingTakesBlanksFromBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"  max-age=60\t", "max-age=60"},
        {"a b", "a b"},
        {" \t\r\n", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimmingASCIIWhitespace(text), trimmed) << text;
    // A blank value inside a longer line trims to nothing, never reaching into the line's end.
    const std::string line = "X-Blank:  \t\r\n";
    EXPECT_EQ(trimmingASCIIWhitespace(std::string_view(line).substr(8, 3)), "");
}

// Blank text trims to nothing without reading a byte outside it: the text here is a view of exactly
// its own bytes, with nothing after or before them to stop a loop that looked.
TEST(HTTPHeaderFields, BlankTextTrimsToNothingWithinItsBytes) {
    for (const char* blank : {" ", "\t \r\n", "      "}) {
        const std::size_t n = std::strlen(blank);
        std::vector<char> bytes(blank, blank + n);  // no terminator after the last blank
        EXPECT_TRUE(trimmingASCIIWhitespace(std::string_view(bytes.data(), n)).empty()) << n;
    }
    const std::string padded = "  \t  ";
    EXPECT_TRUE(trimmingASCIIWhitespace(std::string_view(padded).substr(1, 3)).empty());
}

// A body and a body stream exclude each other: setting one drops the other, clearing one keeps it.
TEST(URLRequest, ABodyAndABodyStreamExcludeEachOther) {
    URLRequest request(URL::URLWithString("https://gw.kx.example/up"));
    auto stream = InputStream::inputStreamWithData(Data{1});
    request.setHTTPBodyStream(stream);
    request.setHTTPBody(std::nullopt);
    EXPECT_EQ(request.HTTPBodyStream(), stream);
    request.setHTTPBody(Data{2});
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_EQ(request.HTTPBody(), Data{2});
    request.setHTTPBodyStream(nullptr);
    EXPECT_EQ(request.HTTPBody(), Data{2});
    request.setHTTPBodyStream(stream);
    EXPECT_FALSE(request.HTTPBody());

    EXPECT_FALSE(URLRequest(URL::URLWithString("https://gw.kx.example/")).hasExplicitTimeoutInterval());
    URLRequest timed(URL::URLWithString("https://gw.kx.example/"),
                     URLRequestCachePolicy::UseProtocolCachePolicy, 5);
    EXPECT_TRUE(timed.hasExplicitTimeoutInterval());
    EXPECT_EQ(timed.timeoutInterval(), 5);
}

}  // namespace
}  // namespace ns
