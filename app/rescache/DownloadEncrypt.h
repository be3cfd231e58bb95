// DownloadEncrypt: the web-resource cache's look-ups: an address to its path under the cache roots,
// the answer from an enciphered copy (Documents/Resource first, then the bundle's Resource folder),
// and the download that fills the cache on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rescache/Response.h"
#include "app/rescache/XXTEATool.h"
#include "platform/network/URL.h"

class DownloadEncrypt {
public:
    // The path of the address below the resource server's or the game server's base address;
    // none for an address with a query ("="), for a base address itself, for another server, and
    // for a path that could leave the cache's root ("." or ".." segments, encoded separators or dots,
    // backslashes).
    static std::optional<std::string> getUri(const std::string& address);

    // The writable root (Documents/Resource) and the read-only root (the bundle's Resource folder).
    static std::string writableRoot();
    static std::string readOnlyRoot();

    // The cache's answer for the URL with the shipped key; none when the file is not the cache's
    // business (no cache path, no extension, or an xml/html page).
    static std::shared_ptr<Response> getLocalResponse(const ns::URL& url);
    static std::shared_ptr<Response> getResponse(const ns::URL& url, const XXTEATool::LongArray& lkey);
    static std::shared_ptr<Response> getResponse(const ns::URL& url, std::string_view key);
    // A file's answer, deciphered when a key is given; an unreadable or undecipherable file answers
    // with an error.
    static std::shared_ptr<Response> getResponse(const ns::URL& url, const std::string& filePath,
                                                 const std::optional<XXTEATool::LongArray>& lkey);
    static std::shared_ptr<Response> getResponse(const ns::URL& url, const std::string& filePath,
                                                 std::string_view key);
    // Status 200, "HTTP/1.1", "access-control-allow-origin: *".
    static std::shared_ptr<Response> getResponse(const ns::URL& url, const ns::Data& data);

    static void createSubdirectories(const std::string& root, const std::optional<std::string>& strFolders);
    static void createSubdirectories(const std::string& root, const std::vector<std::string>& arrFolders);

    // Fetches the URL, blocking the calling thread (never the main thread, which delivers the
    // download's callbacks); stores the data enciphered at `path` when a key is given. The plain
    // data, or none with the error when the download failed.
    static std::optional<ns::Data> download(const ns::URL& url, const std::string& path,
                                            const std::optional<XXTEATool::LongArray>& lkey,
                                            std::optional<ns::Error>* error = nullptr);
    static std::optional<ns::Data> download(const ns::URL& url, const std::string& path, std::string_view key,
                                            std::optional<ns::Error>* error = nullptr);

    static std::string getLocalFileMIMEType(const std::string& path);

    DownloadEncrypt() = delete;
};
