// The built-in loaders of local resources: file: URLs read on a thread of their own, and data: URLs
// decoded at once; and the list of built-in protocols.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Base64.h"
#include "platform/network/URLError.h"
#include "platform/network/internal/Transfer.h"
#include "platform/storage/MimeType.h"
#include "platform/text/PercentEncoding.h"

namespace ns::detail {

namespace {

// file: URLs.
class FileProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request) {
        return request.URL() && request.URL()->isFileURL();
    }
    void startLoading() override;
    void stopLoading() override { stopped_ = true; }

private:
    // The detached reading thread captures this shared flag directly, and stopLoading sets it
    // through stopped_, a reference into the same atomic, so the thread sees a stop between
    // chunks.
    std::shared_ptr<std::atomic<bool>> stoppedFlag_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& stopped_ = *stoppedFlag_;
};

// data: URLs ("data:[type][;charset=...][;base64],payload").
class DataProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const URLRequest& request) {
        return request.URL() && asciiLowercase(request.URL()->scheme()) == "data";
    }
    void startLoading() override;
    void stopLoading() override {}
};

void FileProtocol::startLoading() {
    // Holding self keeps the protocol alive for the detached thread after startLoading returns.
    auto self = shared_from_this();
    std::thread([self, stopped = stoppedFlag_] {
        kx::ensureAlternateSignalStack();
        auto client = self->client();
        // Null when the client is not a URLLoad; the loop then reads on without waiting for the
        // consumer.
        auto load = std::dynamic_pointer_cast<URLLoad>(client);
        const URL& url = *self->request().URL();
        std::string path = url.path();
        struct stat st {};
        auto failWith = [&](long code) { client->URLProtocol_didFailWithError(*self, URLError(code, &url)); };
        // Only EACCES maps to a permissions error; every other stat failure is reported as a
        // missing file.
        if (::stat(path.c_str(), &st) != 0)
            return failWith(errno == EACCES ? URLErrorNoPermissionsToReadFile : URLErrorFileDoesNotExist);
        if (S_ISDIR(st.st_mode)) return failWith(URLErrorFileIsDirectory);
        std::ifstream in(path, std::ios::binary);
        if (!in) return failWith(URLErrorNoPermissionsToReadFile);
        // The response carries the stat size and a MIME type guessed from the extension, with no
        // charset.
        client->URLProtocol_didReceiveResponse_cacheStoragePolicy(
            *self,
            std::make_shared<URLResponse>(url, MIMETypeForPathExtension(url.pathExtension()),
                                          static_cast<long long>(st.st_size), std::nullopt),
            URLCacheStoragePolicy::NotAllowed);
        // Reads in 64 KiB chunks: a 150 KiB file yields 64, 64 and 22 KiB, and the short last read
        // sets end-of-file so the loop ends.
        Data chunk(64 * 1024);
        while (!*stopped && in) {
            in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            auto n = static_cast<std::size_t>(in.gcount());
            if (n == 0) break;
            client->URLProtocol_didLoadData(*self, Data(chunk.begin(), chunk.begin() + static_cast<long>(n)));
            // When the load refuses more data, the thread returns without reporting either finish
            // or failure.
            if (load && !load->waitForCapacity()) return;
        }
        // A stopped load gets no finish callback.
        if (!*stopped) client->URLProtocolDidFinishLoading(*self);
    }).detach();
}

void DataProtocol::startLoading() {
    const URL& url = *request().URL();
    std::string specifier = url.resourceSpecifier();
    // The fragment is cut off before the comma is searched for, so a '#' never counts as part of
    // the payload.
    if (auto hash = specifier.find('#'); hash != std::string::npos) specifier.resize(hash);
    auto comma = specifier.find(',');
    auto failBadURL = [&] { client()->URLProtocol_didFailWithError(*this, URLError(URLErrorBadURL, &url)); };
    if (comma == std::string::npos) return failBadURL();
    std::string meta = specifier.substr(0, comma);
    auto payload = str::removingPercentEncoding(specifier.substr(comma + 1));
    // The suffix test ignores case, and exactly the seven characters of ";base64" are dropped:
    // "image/png;base64" leaves "image/png".
    bool base64 = asciiLowercase(meta).ends_with(";base64");
    if (base64) meta.resize(meta.size() - 7);
    std::string mime = "text/plain";
    std::optional<std::string> charset;
    // US-ASCII is the default charset only for text payloads; a parsed type replaces text/plain
    // only when it holds a '/'.
    if (!base64) charset = "US-ASCII";
    if (!meta.empty()) {
        auto [type, cs] = parseContentType(meta);
        if (type && !type->empty() && type->find('/') != std::string::npos) mime = *type;
        if (cs) charset = cs;
    }
    Data bytes;
    if (base64) {
        // The base64 text is percent-decoded again here, falling back to the raw text when that
        // decoding fails, so an undecodable percent escape does not fail a base64 URL.
        auto raw = specifier.substr(comma + 1);
        auto decoded = str::removingPercentEncoding(raw);
        auto data = cc::base64Decode(decoded ? *decoded : raw);
        if (!data) return failBadURL();
        bytes = std::move(*data);
    } else {
        if (!payload) return failBadURL();
        bytes.assign(payload->begin(), payload->end());
    }
    client()->URLProtocol_didReceiveResponse_cacheStoragePolicy(
        *this, std::make_shared<URLResponse>(url, mime, static_cast<long long>(bytes.size()), charset),
        URLCacheStoragePolicy::NotAllowed);
    // An empty payload still gets a response and a finish, just no data callback.
    if (!bytes.empty()) client()->URLProtocol_didLoadData(*this, bytes);
    client()->URLProtocolDidFinishLoading(*this);
}

}  // namespace

std::vector<URLProtocolClass> builtinProtocolClasses() {
    // Built once and copied out on each call, in the order HTTP, file, data.
    static const kx::NoDestructor<std::vector<URLProtocolClass>> classes(std::vector<URLProtocolClass>{
        URLProtocolClass::of<HTTPProtocol>("_NSURLHTTPProtocol"),
        URLProtocolClass::of<FileProtocol>("_NSURLFileProtocol"),
        URLProtocolClass::of<DataProtocol>("_NSURLDataProtocol"),
    });
    return *classes;
}

}  // namespace ns::detail
