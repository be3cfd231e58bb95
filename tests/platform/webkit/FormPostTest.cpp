// How a POST page load becomes a form: the body's fields, and which requests a form cannot make.
#include "platform/webkit/FormPost.h"

#include <gtest/gtest.h>

#include "platform/storage/Stream.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(FormPost, ReadsTheFieldsOfFormBodiesOnly) {
    const struct {
        std::string body;
        std::optional<Fields> fields;
    } cases[] = {
        {"", Fields{}},
        {"a=1&&b=", Fields{{"a", "1"}, {"b", ""}}},
        {"flag", Fields{{"flag", ""}}},
        {"a+b=c+d%2B%26&x=y=z", Fields{{"a b", "c d+&"}, {"x", "y=z"}}},
        {"t=%E4%BB%98", Fields{{"t", "付"}}},
        {"=nameless", std::nullopt},
        {"a=%zz", std::nullopt},
        {"%zz=1", std::nullopt},
        {"a=%FF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wk::detail::formFields(c.body), c.fields) << c.body;
}

TEST(FormPost, TheDocumentPostsTheFieldsToTheTargetWhereAFormCan) {
    auto request = [](const std::string& method, const std::string& body, const std::string& type) {
        ns::URLRequest made(ns::URL::URLWithString("https://pay.example/c?q=%221%22&r=2"));
        made.setHTTPMethod(method);
        if (!body.empty()) made.setHTTPBody(ns::dataFromString(body));
        if (!type.empty()) made.setValue(type, "Content-Type");
        return made;
    };
    const auto document = wk::detail::formPostDocument(
        request("POST", "v=%22%3Cb%3E%26", "application/x-www-form-urlencoded; charset=utf-8"));
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("method=\"post\""), std::string::npos);
    EXPECT_NE(document->find("action=\"https://pay.example/c?q=%221%22&amp;r=2\""), std::string::npos)
        << *document;
    EXPECT_NE(document->find("name=\"v\" value=\"&quot;&lt;b&gt;&amp;\""), std::string::npos) << *document;
    EXPECT_NE(document->find("document.forms[0].submit()"), std::string::npos);
    EXPECT_TRUE(wk::detail::formPostDocument(request("POST", "", "")));
    EXPECT_FALSE(wk::detail::formPostDocument(request("PUT", "a=1", "")));
    EXPECT_FALSE(wk::detail::formPostDocument(request("POST", "{}", "application/json")));
    EXPECT_FALSE(wk::detail::formPostDocument(request("POST", "=x", "")));
    // The form's own type, however it is spelt, and nothing that only begins like it.
    EXPECT_TRUE(wk::detail::formPostDocument(request("POST", "a=1", "application/x-www-form-urlencoded")));
    EXPECT_TRUE(wk::detail::formPostDocument(request("POST", "a=1", "Application/X-WWW-Form-URLEncoded")));
    EXPECT_FALSE(wk::detail::formPostDocument(request("POST", "a=1", "application/x-www-form-urlencodedx")));
    EXPECT_FALSE(wk::detail::formPostDocument(request("POST", "a=1", "text/plain")));
    ns::URLRequest streamed = request("POST", "", "");
    streamed.setHTTPBodyStream(ns::InputStream::inputStreamWithData(ns::dataFromString("a=1")));
    EXPECT_FALSE(wk::detail::formPostDocument(streamed));
    ns::URLRequest nowhere{std::optional<ns::URL>()};
    nowhere.setHTTPMethod("POST");
    EXPECT_FALSE(wk::detail::formPostDocument(nowhere));
}

}  // namespace
