// URL strings from pages, servers and redirects: parsed on their own and against a base, taken
// apart and put together, and edited by path; every URL that comes out must parse again.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/network/URL.h"
#include "platform/network/URLComponents.h"

namespace {

void expectValid(const std::optional<ns::URL>& url) {
    if (url && !ns::URL::URLWithString(url->absoluteString())) std::abort();
}

void exercise(const ns::URL& url, std::string_view word) {
    url.host();
    url.path();
    url.pathComponents();
    url.pathExtension();
    url.effectivePort();
    expectValid(url.absoluteURL());
    expectValid(url.URLByAppendingPathComponent(word));
    expectValid(url.URLByAppendingPathComponent(""));
    expectValid(url.URLByDeletingLastPathComponent());
    expectValid(url.URLByAppendingPathExtension(word));
    auto components = ns::URLComponents::componentsWithURL(url, true);
    components.queryItems();
    expectValid(components.URL());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    // "base\nrelative\nword": a base URL, a reference resolved against it, a path word.
    std::string_view all = kxfuzz::text(bytes, size);
    auto cut = [&all] {
        std::size_t line = all.find('\n');
        std::string_view part = all.substr(0, line);
        all = line == std::string_view::npos ? std::string_view() : all.substr(line + 1);
        return part;
    };
    std::string_view baseText = cut(), relativeText = cut(), word = all;
    auto base = ns::URL::URLWithString(baseText);
    if (!base) return 0;
    exercise(*base, word);
    auto relative = ns::URL::URLWithString(relativeText, *base);
    if (relative) exercise(*relative, word);
    if (auto components = ns::URLComponents::componentsWithString(relativeText)) {
        expectValid(components->URL());
        expectValid(components->URLRelativeToURL(*base));
    }
    return 0;
}
