// A URL cache's entry file read back from disk (a JSON head line, then the body), as a damaged or
// planted file in the cache folder presents it. Read to a response or a miss, never a crash; an entry
// taken answers with a response in range that names the request's URL, and one refused is gone from
// the folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/crypto/Digest.h"
#include "platform/network/URLCache.h"
#include "platform/network/URLRequest.h"
#include "platform/storage/Sandbox.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const std::string folder = ns::HomeDirectory() + "/Library/Caches/fuzz-url-cache";
    fs::create_directories(folder);
    // The key of the one request asked for: the seeds' head lines name it.
    const std::string key = "https://cdn.kx.example/game/index.html";
    const std::string file = folder + "/" + cc::sha256Hex(key);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    {
        ns::URLCache cache(1 << 20, 1 << 24, folder);
        auto cached = cache.cachedResponseForRequest(ns::URLRequest(*ns::URL::URLWithString(key)));
        if (cached) {
            kxfuzz::check(cached->response() != nullptr);
            // It answers only the request it is filed under.
            kxfuzz::check(cached->response()->URL() && cached->response()->URL()->absoluteString() == key);
            kxfuzz::check(cached->data().size() <= size);
            if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(cached->response()))
                kxfuzz::check(http->statusCode() >= 100 && http->statusCode() <= 599);
            kxfuzz::check(static_cast<int>(cached->storagePolicy()) >= 0 &&
                          static_cast<int>(cached->storagePolicy()) <= 2);
        } else {
            kxfuzz::check(!fs::exists(file));
        }
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
