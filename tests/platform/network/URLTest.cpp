#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/network/URL.h"
#include "platform/network/URLComponents.h"
#include "platform/network/URLHostMap.h"

using ns::URL;
using ns::URLComponents;
using ns::URLQueryItem;

TEST(URL, ParsesComponents) {
    auto url = URL::URLWithString("https://user:pa%20ss@Example.com:8443/a/b%20c/d.json?x=1&y=%41#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pa ss");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b c/d.json");
    EXPECT_EQ(url->percentEncodedPath(), "/a/b%20c/d.json");
    EXPECT_EQ(url->query(), "x=1&y=%41");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "d.json");
    EXPECT_EQ(url->pathExtension(), "json");
    EXPECT_EQ(url->absoluteString(), "https://user:pa%20ss@Example.com:8443/a/b%20c/d.json?x=1&y=%41#frag");
}

TEST(URL, RefusesWhatMayNotStandInAURL) {
    const char* bad[] = {"",
                         "http://a b.com/",
                         "http://example.com/a b",
                         "http://example.com/?q=中文",
                         "http://example.com/%zz",
                         "http://example.com/%4",
                         "http://example.com:99999/",
                         "http://example.com:8x/",
                         "http://example.com/a#b#c",
                         "http://example.com/{x}",
                         "http://example.com/a\"b",
                         "http://example.com/[x]",
                         "http://[]/",
                         "http://[::1]x/",
                         "http://us er@example.com/",
                         "http://u%zz@example.com/"};
    for (const char* s : bad) EXPECT_FALSE(URL::URLWithString(s)) << s;
    const char* good[] = {"http://[::1]:8080/x",
                          "mailto:a@b.example",
                          "relative/path",
                          "/abs?x",
                          "http://example.com/a%20b?q=%E4%B8%AD#",
                          "http://h:/",
                          "file:///tmp/x",
                          "http://[a]/",
                          "http://u:p%20w@example.com/"};
    for (const char* s : good) EXPECT_TRUE(URL::URLWithString(s)) << s;
}

TEST(URL, KeepsAbsentApartFromEmpty) {
    EXPECT_FALSE(URL::URLWithString("http://a.example/x")->query());
    EXPECT_EQ(URL::URLWithString("http://a.example/x?")->query(), "");
    EXPECT_FALSE(URL::URLWithString("http://a.example")->port());
    EXPECT_EQ(URL::URLWithString("http://a.example")->path(), "");
    EXPECT_EQ(URL::URLWithString("http://a.example/")->path(), "/");
    EXPECT_EQ(URL::URLWithString("http://a.example/dir/")->path(), "/dir");
    EXPECT_EQ(URL::URLWithString("http://[::1]:80/")->host(), "::1");
}

// RFC 3986 section 5.4 examples.
TEST(URL, ResolvesAgainstABase) {
    auto base = *URL::URLWithString("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"https://x/y", "https://x/y"},
        // Section 5.4.2: references with more dots than the base has segments, or dots inside names.
        {"../../../../g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"//g/x/../y", "http://g/y"},
    };
    for (const auto& [rel, abs] : cases) {
        auto url = URL::URLWithString(rel, base);
        ASSERT_TRUE(url) << rel;
        EXPECT_EQ(url->absoluteString(), abs) << rel;
        EXPECT_EQ(url->relativeString(), rel);
    }
    auto rel = URL::URLWithString("login", *URL::URLWithString("https://api.example/api/"));
    EXPECT_EQ(rel->absoluteString(), "https://api.example/api/login");
    EXPECT_EQ(rel->path(), "/api/login");
    EXPECT_TRUE(rel->baseURL());
}

TEST(URL, FileURLsAndPathEditing) {
    auto file = URL::fileURLWithPath("/tmp/a dir/x.txt", false);
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20dir/x.txt");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/a dir/x.txt");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/d", true).absoluteString(), "file:///tmp/d/");

    auto base = *URL::URLWithString("https://api.example/api");
    EXPECT_EQ(base.URLByAppendingPathComponent("")->absoluteString(), "https://api.example/api/");
    EXPECT_EQ(base.URLByAppendingPathComponent("v 1")->absoluteString(), "https://api.example/api/v%201");
    EXPECT_EQ(URL::URLWithString("http://h/a/b/c")->URLByDeletingLastPathComponent()->absoluteString(),
              "http://h/a/b/");
    EXPECT_EQ(URL::URLWithString("http://h/a/b")->URLByAppendingPathExtension("png")->absoluteString(),
              "http://h/a/b.png");
}

// Every composed URL is parsed again: a composition that forms no valid URL, or would move part
// of the path into the host, answers nil instead of a broken URL.
TEST(URL, ComposedURLsAreValidOrAbsent) {
    auto url = [](const char* s) { return *URL::URLWithString(s); };
    using Compose = std::function<std::optional<URL>()>;
    const std::pair<Compose, const char*> cases[] = {
        {[&] { return url("http://host.example").URLByAppendingPathExtension("png"); }, nullptr},
        {[&] { return url("http://host.example/").URLByAppendingPathExtension("png"); }, nullptr},
        {[&] { return url("http://h/a").URLByAppendingPathExtension("x/y"); }, nullptr},
        {[&] { return url("http://h/a/").URLByAppendingPathExtension("png"); }, "http://h/a.png/"},
        {[&] { return url("?q").URLByAppendingPathComponent(""); }, nullptr},
        {[&] { return url("?q").URLByAppendingPathExtension("png"); }, nullptr},
        {[&] { return url("#f").URLByDeletingLastPathComponent(); }, "../"},
        {[&] { return url("http://h").URLByDeletingLastPathComponent(); }, "http://h/../"},
        {[&] { return url("http://h").URLByAppendingPathComponent("a b"); }, "http://h/a%20b"},
        {[&] { return url("mailto:a").URLByAppendingPathComponent(""); }, "mailto:a/"},
        {[&] { return URL::URLWithString("..//x", url("file:a/b"))->absoluteURL(); }, "file:/.//x"},
        {[&] { return URL::URLWithString("..//x", url("http://h/a"))->absoluteURL(); }, "http://h//x"},
    };
    int row = 0;
    for (const auto& [compose, expected] : cases) {
        auto composed = compose();
        EXPECT_EQ(composed.has_value(), expected != nullptr) << "row " << row;
        if (composed && expected) {
            EXPECT_EQ(composed->absoluteString(), expected) << "row " << row;
            EXPECT_EQ(composed->host(), URL::URLWithString(expected)->host()) << "row " << row;
        }
        ++row;
    }
    // Found by fuzzing: a reference that resolves to nothing at all gives no URL.
    EXPECT_FALSE(URL::URLWithString(".", url("!")));
    // "..//x" against a base without a host keeps its path out of the host.
    EXPECT_EQ(URL::URLWithString("..//x", url("file:a/b"))->host(), "");
}

TEST(URL, PortsAreNumbersFrom0To65535) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"http://h:0/", 0},
        {"http://h:65535/", 65535},
        {"http://h:65536/", std::nullopt},
        {"http://h:-1/", std::nullopt},
        {"http://h:+80/", std::nullopt},
        {"http://h:-0/", std::nullopt},
        {"http://h:99999999999999999999/", std::nullopt},
    };
    for (const auto& [text, port] : cases) {
        auto parsed = URL::URLWithString(text);
        EXPECT_EQ(parsed.has_value(), port.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->port(), port) << text;
        }
    }
}

TEST(URLHostMap, ParsesTheEnvironmentSyntax) {
    ns::URLHostMap& map = ns::URLHostMap::shared();
    map.clear();
    EXPECT_TRUE(
        map.addEntries(" api.kx.example:443=127.0.0.1:40123, CDN.kx.example=127.0.0.1:40124,"
                       "v6.kx.example:*=[::1]:9000, same.kx.example:8080=127.0.0.2"));
    EXPECT_EQ(map.lookup("API.kx.example", 443), (ns::URLHostMap::Target{"127.0.0.1", 40123}));
    EXPECT_FALSE(map.lookup("api.kx.example", 80));
    EXPECT_EQ(map.lookup("cdn.kx.example", 80), (ns::URLHostMap::Target{"127.0.0.1", 40124}));
    EXPECT_EQ(map.lookup("v6.kx.example", 1), (ns::URLHostMap::Target{"::1", 9000}));
    EXPECT_EQ(map.lookup("same.kx.example", 8080), (ns::URLHostMap::Target{"127.0.0.2", 8080}));
    for (const char* bad : {"nohost", "a.example:0=127.0.0.1", "a.example=", "=127.0.0.1:1", "[::1=x"})
        EXPECT_FALSE(map.addEntries(bad)) << bad;
    map.unmap("api.kx.example", 443);
    EXPECT_FALSE(map.lookup("api.kx.example", 443));
    map.clear();
}

// A host's own port wins over its "any port" entry, whatever their order; a later entry for the
// same host and port replaces the earlier one; one malformed entry maps none of its list.
TEST(URLHostMap, ChoosesTheEntryThatFitsThePort) {
    ns::URLHostMap& map = ns::URLHostMap::shared();
    using Target = ns::URLHostMap::Target;
    for (const char* entries : {"h.kx.example:*=127.0.0.1:1, h.kx.example:443=127.0.0.1:2",
                                "h.kx.example:443=127.0.0.1:2, h.kx.example=127.0.0.1:1"}) {
        map.clear();
        ASSERT_TRUE(map.addEntries(entries));
        EXPECT_EQ(map.lookup("h.kx.example", 443), (Target{"127.0.0.1", 2})) << entries;
        EXPECT_EQ(map.lookup("h.kx.example", 80), (Target{"127.0.0.1", 1})) << entries;
        EXPECT_FALSE(map.lookup("other.kx.example", 443)) << entries;
        EXPECT_TRUE(map.contains("H.kx.example")) << entries;
        EXPECT_FALSE(map.contains("other.kx.example")) << entries;
    }
    map.map("H.kx.example", 443, {"127.0.0.3", 3});
    EXPECT_EQ(map.lookup("h.kx.example", 443), (Target{"127.0.0.3", 3}));
    map.unmap("h.kx.example", 443);
    EXPECT_EQ(map.lookup("h.kx.example", 443), (Target{"127.0.0.1", 1}));

    map.clear();
    EXPECT_TRUE(map.addEntries(",a.kx.example=127.0.0.1:65535,, "));
    EXPECT_EQ(map.lookup("a.kx.example", 80), (Target{"127.0.0.1", 65535}));
    for (const char* bad : {"b.kx.example=127.0.0.1:1, c.kx.example", "b.kx.example=127.0.0.1:65536",
                            "b.kx.example=127.0.0.1:80x", "b.kx.example=127.0.0.1:",
                            "b.kx.example:=127.0.0.1", "b.kx.example=[::1]x80", "b.kx.example=[::1]:-1"}) {
        EXPECT_FALSE(map.addEntries(bad)) << bad;
        EXPECT_FALSE(map.contains("b.kx.example")) << bad;
    }
    map.clear();
}

// Bases without a host, or with a host but no path, resolve a reference as section 5.2 merges it.
TEST(URL, ResolvesAgainstBasesWithoutHostOrPath) {
    const struct {
        const char* base;
        const char* reference;
        const char* absolute;
    } cases[] = {
        {"file:b", "../g", "file:g"},     {"file:b", "./g", "file:g"},   {"file:a/b", "../g", "file:/g"},
        {"file:b", "..", "file:"},        {"file:", "g", "file:g"},      {"http://a", "g", "http://a/g"},
        {"http://a", "?y", "http://a?y"}, {"file:a/b", "c", "file:a/c"},
    };
    for (const auto& c : cases) {
        auto url = URL::URLWithString(c.reference, *URL::URLWithString(c.base));
        ASSERT_TRUE(url) << c.base << " + " << c.reference;
        EXPECT_EQ(url->absoluteString(), c.absolute) << c.base << " + " << c.reference;
    }
}

// What each component may hold: sub-delimiters, ":" and "@" in paths, "/" and "?" in queries and
// fragments, escapes of exactly two hex digits, brackets around an address only.
TEST(URL, AcceptsEachComponentsOwnCharacters) {
    const char* good[] = {"http://a-b.example/~u/x,y;z:w@v?q=1/2?3#f/?", "http://x!$&'()*+,;=y.example/",
                          "http://h.example/%41%7e", "http://[v1.a-b~c!]/"};
    for (const char* s : good) EXPECT_TRUE(URL::URLWithString(s)) << s;
    const char* bad[] = {"http://h.example/%4z", "http://h.example/%z4", "http://[::1 ]/", "http://[a{b]/",
                         "http://h.example/%"};
    for (const char* s : bad) EXPECT_FALSE(URL::URLWithString(s)) << s;

    // A scheme starts with a letter and holds letters, digits, "+", "-" and "." only; otherwise the
    // colon belongs to a relative path.
    const std::pair<const char*, const char*> schemes[] = {
        {"svn+ssh.x-y:rest", "svn+ssh.x-y"}, {"1a:b", ""}, {"a_b:c", ""}, {"a b:c", nullptr}};
    for (const auto& [text, scheme] : schemes) {
        auto url = URL::URLWithString(text);
        EXPECT_EQ(url.has_value(), scheme != nullptr) << text;
        if (url && scheme) {
            EXPECT_EQ(url->scheme(), scheme) << text;
        }
    }
}

TEST(URL, AnswersDecodedComponentsOrTheTextAsWritten) {
    auto url = *URL::URLWithString("http://u%FF:p%41@h.example/dir%FF//");
    EXPECT_EQ(url.user(), "u%FF");  // not UTF-8 once decoded
    EXPECT_EQ(url.password(), "pA");
    EXPECT_EQ(url.path(), "/dir%FF");
    EXPECT_EQ(url.resourceSpecifier(), "//u%FF:p%41@h.example/dir%FF//");
    EXPECT_EQ(URL::URLWithString("rel/x?q")->resourceSpecifier(), "rel/x?q");

    const struct {
        const char* url;
        std::vector<std::string> components;
        const char* extension;
    } paths[] = {
        {"http://h/a//b/", {"/", "a", "b"}, ""},
        {"http://h/", {"/"}, ""},
        {"http://h", {}, ""},
        {"a/b.png", {"a", "b.png"}, "png"},
        {"http://h/.hidden", {"/", ".hidden"}, ""},
        {"http://h/name.", {"/", "name."}, ""},
        {"http://h/a.b.tar", {"/", "a.b.tar"}, "tar"},
    };
    for (const auto& p : paths) {
        auto u = *URL::URLWithString(p.url);
        EXPECT_EQ(u.pathComponents(), p.components) << p.url;
        EXPECT_EQ(u.lastPathComponent(), p.components.empty() ? "" : p.components.back()) << p.url;
        EXPECT_EQ(u.pathExtension(), p.extension) << p.url;
    }
}

TEST(URL, KnowsTheSchemesPortAndFileURLs) {
    const std::pair<const char*, int> ports[] = {
        {"http://h/", 80},         {"HTTPS://h/", 443}, {"wss://h/", 443}, {"Ws://h/", 80},
        {"https://h:8080/", 8080}, {"http://h:0/", 0},  {"ftp://h/", 0},   {"rel", 0},
    };
    for (const auto& [text, port] : ports) EXPECT_EQ(URL::URLWithString(text)->effectivePort(), port) << text;

    EXPECT_TRUE(URL::URLWithString("FILE:///x")->isFileURL());
    EXPECT_FALSE(URL::URLWithString("http://h/x")->isFileURL());
    EXPECT_FALSE(URL::URLWithString("/x")->isFileURL());

    auto relative = URL::fileURLWithPath("rel dir/x.txt", false);
    EXPECT_EQ(relative.path(), (std::filesystem::current_path() / "rel dir/x.txt").string());
    EXPECT_EQ(relative.host(), "");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/d/", true).absoluteString(), "file:///tmp/d/");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/d/", false).absoluteString(), "file:///tmp/d/");
    // Without a word from the caller, a folder that exists is a folder.
    std::string folder = std::filesystem::temp_directory_path().string();
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    EXPECT_TRUE(URL::fileURLWithPath(folder).hasDirectoryPath()) << folder;
    EXPECT_FALSE(URL::fileURLWithPath(folder + "/kx-no-such-entry").hasDirectoryPath());
}

// Editing keeps the user, password and port, drops the query and fragment, and never doubles a slash.
TEST(URL, EditsThePathAndKeepsTheRest) {
    using Edit = std::function<std::optional<URL>(const URL&)>;
    const Edit append = [](const URL& u) { return u.URLByAppendingPathComponent("b"); };
    const struct {
        const char* url;
        Edit edit;
        const char* expected;
    } cases[] = {
        {"http://u:p@h:8080/a?q#f", append, "http://u:p@h:8080/a/b"},
        {"http://u@h:/a", append, "http://u@h:/a/b"},
        {"http://h/a/", append, "http://h/a/b"},
        {"a/b", append, "a/b/b"},
        {"?q", append, "/b"},
        {"http://h/a", [](const URL& u) { return u.URLByAppendingPathComponent("//x"); }, "http://h/a/x"},
        {"http://h/a", [](const URL& u) { return u.URLByAppendingPathComponent("d/"); }, "http://h/a/d/"},
        {"http://h/a", [](const URL& u) { return u.URLByAppendingPathComponent("d", true); },
         "http://h/a/d/"},
        {"http://h", [](const URL& u) { return u.URLByAppendingPathComponent(""); }, "http://h/"},
        {"http://u:p@h:81/a/b//?q#f", [](const URL& u) { return u.URLByDeletingLastPathComponent(); },
         "http://u:p@h:81/a/"},
        {"http://h/", [](const URL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/../"},
        {"http://h/a//?q#f", [](const URL& u) { return u.URLByAppendingPathExtension("png"); },
         "http://h/a.png/"},
        {"http://h/a?q#f", [](const URL& u) { return u.URLByAppendingPathExtension("png"); },
         "http://h/a.png"},
    };
    for (const auto& c : cases) {
        auto edited = c.edit(*URL::URLWithString(c.url));
        ASSERT_TRUE(edited) << c.url;
        EXPECT_EQ(edited->absoluteString(), c.expected) << c.url;
    }
}

TEST(URL, ComparesAndDescribesStringAndBase) {
    auto a = *URL::URLWithString("http://a/");
    auto b = *URL::URLWithString("http://b/");
    auto g = *URL::URLWithString("g");
    auto gOnA = *URL::URLWithString("g", a);
    EXPECT_EQ(gOnA, *URL::URLWithString("g", *URL::URLWithString("http://a/")));
    EXPECT_NE(gOnA, *URL::URLWithString("g", b));
    EXPECT_NE(gOnA, g);
    EXPECT_NE(g, gOnA);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, *URL::URLWithString("http://a/"));
    EXPECT_EQ(a.description(), "http://a/");
    EXPECT_EQ(gOnA.description(), "g -- http://a/");
}

// Components keep "absent" apart from "empty": a URL without user, password, scheme or host
// composes back without them, and one built from parts gets an authority for any of them.
TEST(URLComponents, KeepsAbsentComponentsAbsent) {
    for (const char* text : {"/x", "http://h", "http://u@h/", "http://u:@h/", "http://:p@h/", "a/b:c?q#f"}) {
        auto c = URLComponents::componentsWithString(text);
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->string(), text) << text;
    }
    auto relative = *URLComponents::componentsWithString("/x");
    EXPECT_FALSE(relative.scheme());
    EXPECT_FALSE(relative.host());
    auto noUser = *URLComponents::componentsWithString("http://h:1/");
    EXPECT_FALSE(noUser.user());
    EXPECT_FALSE(noUser.password());
    EXPECT_EQ(noUser.port(), 1);
    auto undecodable = *URLComponents::componentsWithString("http://h/a%FF?q=%FF#%FF");
    EXPECT_EQ(undecodable.path(), "/a%FF");
    EXPECT_EQ(undecodable.query(), "q=%FF");
    EXPECT_EQ(undecodable.fragment(), "%FF");

    using Build = std::function<void(URLComponents&)>;
    const std::pair<Build, const char*> built[] = {
        {[](URLComponents& c) { c.setPort(8080); }, "//:8080/x"},
        {[](URLComponents& c) { c.setUser("u"); }, "//u@/x"},
        {[](URLComponents& c) {
             c.setHost("h");
             c.setPassword("p w");
         },
         "//:p%20w@h/x"},
        {[](URLComponents& c) { c.setHost("[::1]"); }, "//[::1]/x"},
        {[](URLComponents& c) { c.setHost("h.example"); }, "//h.example/x"},
        {[](URLComponents& c) {
             c.setUser("u");
             c.setUser(std::nullopt);
         },
         "/x"},
        {[](URLComponents& c) {
             c.setQuery("a b");
             c.setQuery(std::nullopt);
         },
         "/x"},
        {[](URLComponents& c) {
             c.setQueryItems(std::vector<URLQueryItem>{{"a", "1"}});
             c.setQueryItems(std::nullopt);
         },
         "/x"},
        {[](URLComponents& c) {
             c.setPercentEncodedQueryItems(std::vector<URLQueryItem>{{"flag", std::nullopt}, {"a", "1"}});
         },
         "/x?flag&a=1"},
        {[](URLComponents& c) {
             c.setPercentEncodedQueryItems(std::vector<URLQueryItem>{});
             c.setPercentEncodedQueryItems(std::nullopt);
         },
         "/x"},
    };
    for (const auto& [build, expected] : built) {
        URLComponents c;
        c.setPath("/x");
        build(c);
        EXPECT_EQ(c.string(), expected);
    }
    URLComponents v6;
    v6.setHost("[::1]");
    EXPECT_EQ(v6.host(), "::1");
}

TEST(URLComponents, ResolveAgainstABaseOnlyWhenAsked) {
    auto base = *URL::URLWithString("http://a/b/");
    auto url = *URL::URLWithString("g?x", base);
    EXPECT_EQ(URLComponents::componentsWithURL(url, true).string(), "http://a/b/g?x");
    EXPECT_EQ(URLComponents::componentsWithURL(url, false).string(), "g?x");

    auto reference = *URLComponents::componentsWithString("../c");
    EXPECT_EQ(reference.URLRelativeToURL(base)->absoluteString(), "http://a/c");
    reference.setHost("h");  // a relative path after a host forms no URL
    EXPECT_FALSE(reference.URLRelativeToURL(base));
}
