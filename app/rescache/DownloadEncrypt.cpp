/*
 * Serves the web view's resource requests from an XXTEA-enciphered file cache. getResponse maps
 * the URL to a relative path with getUri, tries Documents/Resource and then the bundle's Resource
 * folder, and otherwise downloads the file and stores it enciphered under Documents/Resource. The
 * download blocks a worker thread, while Downloader reports on the main thread. The HandOver table
 * carries the downloaded bytes across that thread boundary by slot number.
 */
#include "app/rescache/DownloadEncrypt.h"

#include <atomic>
#include <map>

#include "app/ShellConfig.h"
#include "app/rescache/Downloader.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/runloop/Thread.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/MimeType.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Format.h"

namespace {

// Downloaded data waiting for the thread that asked for it; each download has its own slot.
class HandOver {
public:
    // NoDestructor keeps the table alive for the whole process, so a late callback never touches a
    // destroyed map.
    static HandOver& shared() {
        static kx::NoDestructor<HandOver> table;  // downloads may finish while the process exits
        return *table;
    }
    // The counter is atomic, so slots stay unique without the lock; they start at 1.
    std::uint64_t newSlot() { return next_++; }
    void put(std::uint64_t slot, ns::Data data) {
        ns::Locker lock(mutex_);
        // A second put for the same slot replaces the earlier data.
        slots_[slot] = std::move(data);
    }
    // The entry is removed on take, so each slot's data is handed out at most once and the map
    // does not keep finished downloads.
    std::optional<ns::Data> take(std::uint64_t slot) {
        ns::Locker lock(mutex_);
        auto found = slots_.find(slot);
        if (found == slots_.end()) return std::nullopt;
        ns::Data data = std::move(found->second);
        slots_.erase(found);
        return data;
    }

private:
    ns::Lock mutex_;
    std::map<std::uint64_t, ns::Data> slots_ KX_GUARDED_BY(mutex_);
    std::atomic<std::uint64_t> next_{1};
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether a relative path, used as it stands below a cache root, stays below it.
bool staysBelowRoot(std::string_view path) {
    // Empty paths, absolute paths and any backslash are refused. The escape check below runs on a
    // lowercased copy, so "%2F" is caught like "%2f".
    if (path.empty() || path.front() == '/' || contains(path, "\\")) return false;
    std::string lower(path);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Escapes that a server or a later decoding could turn into separators or dot segments.
    for (std::string_view escape : {"%2f", "%5c", "%2e", "%00"})
        if (contains(lower, escape)) return false;
    // Each '/'-separated segment is checked. For example, "img/../x.png" yields "img" and then
    // "..", and is refused. Empty segments from "a//b" or a trailing slash pass.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// The failing URL is put into the error's userInfo. The response carries neither data nor an HTTP
// response.
std::shared_ptr<Response> failure(const ns::URL& url, ns::Error error) {
    auto response = std::make_shared<Response>();
    error.userInfo.set(ns::URLErrorFailingURLStringErrorKey, url.absoluteString());
    response->error = std::move(error);
    return response;
}

}  // namespace

std::optional<std::string> DownloadEncrypt::getUri(const std::string& address) {
    // An "=" anywhere in the address refuses it, not only in the query.
    if (contains(address, "=")) return std::nullopt;
    const std::string resourceBase = std::string(ShellConfig::kResourceServerBase) + "/";
    const std::string webBase = ShellConfig::gameServerBase() + "/";
    std::string relative;
    if (address.starts_with(resourceBase) && address != resourceBase) {
        relative = address.substr(resourceBase.size());
    } else if (address.starts_with(webBase) && address != webBase) {
        relative = address.substr(webBase.size());
    } else {
        return std::nullopt;
    }
    if (!staysBelowRoot(relative)) {
        ns::Log(ns::format("DownloadEncrypt: refused path %@", relative));
        return std::nullopt;
    }
    return relative;
}

std::string DownloadEncrypt::writableRoot() {
    return ns::HomeDirectory() + ns::format("/Documents/%@", "Resource");
}

std::string DownloadEncrypt::readOnlyRoot() {
    return ns::Bundle::main()->resourcePath() + "/Resource";
}

std::shared_ptr<Response> DownloadEncrypt::getLocalResponse(const ns::URL& url) {
    return getResponse(url, XXTEATool::toLongArray(ShellConfig::resourceCacheKey()));
}

std::shared_ptr<Response> DownloadEncrypt::getResponse(const ns::URL& url, std::string_view key) {
    return getResponse(url, XXTEATool::toLongArray(key));
}

std::shared_ptr<Response> DownloadEncrypt::getResponse(const ns::URL& url, const XXTEATool::LongArray& lkey) {
    const std::optional<std::string> relative = getUri(url.absoluteString());
    if (!relative) return nullptr;
    // The extension is taken after the last dot of the whole relative path. A path with no dot at
    // all is left to the network.
    const std::size_t dot = relative->rfind('.');
    if (dot == std::string::npos) return nullptr;
    // Pages always come from the network.
    if (contains("xml,html", relative->substr(dot + 1))) return nullptr;

    ns::FileManager& files = ns::FileManager::defaultManager();
    const std::string writable = writableRoot() + "/" + *relative;
    // A downloaded copy in the writable root shadows the copy shipped in the bundle.
    if (files.fileExistsAtPath(writable)) return getResponse(url, writable, lkey);
    const std::string readOnly = readOnlyRoot() + "/" + *relative;
    if (files.fileExistsAtPath(readOnly)) return getResponse(url, readOnly, lkey);

    // The file's folders are created before the download, which saves into them. For
    // "img/ui/a.png", Documents/Resource/img and then img/ui are made.
    const std::size_t slash = relative->rfind('/');
    createSubdirectories(writableRoot(), slash == std::string::npos
                                             ? std::nullopt
                                             : std::optional(relative->substr(0, slash)));
    std::optional<ns::Error> error;
    std::optional<ns::Data> data = download(url, writable, lkey, &error);
    // When the download gives neither data nor an error, ResourceUnavailable is reported.
    if (!data) return failure(url, error.value_or(ns::URLError(ns::URLErrorResourceUnavailable, &url)));
    return getResponse(url, *data);
}

std::shared_ptr<Response> DownloadEncrypt::getResponse(const ns::URL& url, const std::string& filePath,
                                                       const std::optional<XXTEATool::LongArray>& lkey) {
    std::optional<ns::Data> data = XXTEATool::getFileData(filePath);
    // An unreadable file and a failed decipher both end as CannotDecodeRawData.
    if (data && lkey) data = XXTEATool::decryptData(*data, *lkey);
    if (!data) return failure(url, ns::URLError(ns::URLErrorCannotDecodeRawData, &url));
    return getResponse(url, *data);
}

std::shared_ptr<Response> DownloadEncrypt::getResponse(const ns::URL& url, const std::string& filePath,
                                                       std::string_view key) {
    return getResponse(url, filePath, XXTEATool::toLongArray(key));
}

std::shared_ptr<Response> DownloadEncrypt::getResponse(const ns::URL& url, const ns::Data& data) {
    auto response = std::make_shared<Response>();
    response->data = data;
    ns::HTTPHeaderFields headers;
    headers.set("access-control-allow-origin", "*");
    // The wildcard allow-origin header lets a cross-origin request accept the answer. The status
    // is always 200.
    response->response = std::make_shared<ns::HTTPURLResponse>(url, 200, "HTTP/1.1", headers);
    return response;
}

void DownloadEncrypt::createSubdirectories(const std::string& root,
                                           const std::optional<std::string>& strFolders) {
    // None means the file sits directly in the root, so no folder is made.
    if (!strFolders) return;
    std::vector<std::string> folders;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = strFolders->find('/', start);
        folders.push_back(
            strFolders->substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    createSubdirectories(root, folders);
}

void DownloadEncrypt::createSubdirectories(const std::string& root,
                                           const std::vector<std::string>& arrFolders) {
    ns::FileManager& files = ns::FileManager::defaultManager();
    std::string path = root;
    for (const std::string& name : arrFolders) {
        path += "/" + name;
        // Each level is checked and made in order. The result of createDirectoryAtPath is not
        // checked.
        if (!files.fileExistsAtPath(path)) files.createDirectoryAtPath(path, true);
    }
}

std::optional<ns::Data> DownloadEncrypt::download(const ns::URL& url, const std::string& path,
                                                  const std::optional<XXTEATool::LongArray>& lkey,
                                                  std::optional<ns::Error>* error) {
    // Downloader's callbacks run on the main queue, so the wait below could not end on this
    // thread.
    if (ns::Thread::isMainThread()) {
        // The download reports on the main thread, so waiting there would never end.
        ns::Log("DownloadEncrypt: download refused on the main thread");
        if (error) *error = ns::URLError(ns::URLErrorCannotLoadFromNetwork, &url);
        return std::nullopt;
    }
    HandOver& table = HandOver::shared();
    // The slot is taken before the download starts, so the success callback knows where to put the
    // data.
    const std::uint64_t slot = table.newSlot();
    // The error is held in a shared object that the failure callback captures, so the callback can
    // write it regardless of where this frame is.
    auto failed = std::make_shared<std::optional<ns::Error>>();
    std::shared_ptr<Downloader> downloader = Downloader::create();
    downloader->download(
        url, [](std::int64_t) {}, [failed](const std::optional<ns::Error>& e) { *failed = e; },
        [slot](const ns::Data& data) { HandOver::shared().put(slot, data); }, [](float) {});
    if (downloader->waitUntilDone() != Downloader::Finished) {
        // Any data put for the slot is thrown away, so the table does not keep it.
        table.take(slot);
        if (error) *error = failed->value_or(ns::URLError(ns::URLErrorBadServerResponse, &url));
        return std::nullopt;
    }
    // Downloader calls the success callback before it marks the download Finished, so the data is
    // already in the slot when the wait returns.
    std::optional<ns::Data> data = table.take(slot);
    if (data && lkey) {
        // If enciphering or saving fails, no file is left, but the plain data is still returned.
        // The next request downloads the file again.
        if (std::optional<ns::Data> cipher = XXTEATool::encryptData(*data, *lkey))
            XXTEATool::saveFileData(*cipher, path);
    }
    return data;
}

std::optional<ns::Data> DownloadEncrypt::download(const ns::URL& url, const std::string& path,
                                                  std::string_view key, std::optional<ns::Error>* error) {
    return download(url, path, XXTEATool::toLongArray(key), error);
}

std::string DownloadEncrypt::getLocalFileMIMEType(const std::string& path) {
    // An extension counts only when the last dot follows the last slash. For example,
    // "dir.v2/file" gives "application/octet-stream".
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    return ns::MIMETypeForPathExtension(path.substr(dot + 1));
}
