// The web-resource cache's reading of a page's resource address (the absolute string of the request's
// URL) into a path below its roots. Any address gives a path that stays below the root it is joined
// to, or none.
#include <filesystem>
#include <string>

#include "app/ShellConfig.h"
#include "app/rescache/DownloadEncrypt.h"
#include "fuzz/FuzzSupport.h"
#include "platform/network/URL.h"

namespace {

// The root joined with the relative path as the cache joins them stays at or below the root.
void checkBelow(const std::string& relative) {
    const std::filesystem::path root = "/cache/Resource";
    const auto joined = std::filesystem::path(root.string() + "/" + relative).lexically_normal();
    const auto inside = joined.lexically_relative(root);
    kxfuzz::check(!inside.empty() && *inside.begin() != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const std::string text(kxfuzz::text(bytes, size));
    // The bytes as a whole address, and as the part after each base address, each as the cache gets
    // it: the absolute string of the request's URL.
    for (const std::string& address : {text, std::string(ShellConfig::kResourceServerBase) + "/" + text,
                                       ShellConfig::gameServerBase() + "/" + text}) {
        const auto url = ns::URL::URLWithString(address);
        if (!url) continue;
        if (auto relative = DownloadEncrypt::getUri(url->absoluteString())) checkBelow(*relative);
    }
    return 0;
}
