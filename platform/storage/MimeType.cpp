/*
 * Maps a file extension to its MIME type through a fixed table. The table is a function-local
 * static built on the first call; the language makes that construction happen once even under
 * concurrent calls. The extension is cut of one leading dot and lowercased before the look-up, so
 * callers may pass ".PNG", "png" or "Png" alike.
 */
#include "platform/storage/MimeType.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "platform/base/NoDestructor.h"

namespace ns {

std::string MIMETypeForPathExtension(std::string_view extension) {
    // Keys are lowercase and carry no dot, matching the normalized key below. Several extensions
    // share one type (htm and html, jpg and jpeg, tif and tiff).
    static const kx::NoDestructor<std::unordered_map<std::string, std::string>> types(
        std::unordered_map<std::string, std::string>{
            {"txt", "text/plain"},
            {"text", "text/plain"},
            {"strings", "text/plain"},
            {"html", "text/html"},
            {"htm", "text/html"},
            {"css", "text/css"},
            {"csv", "text/csv"},
            {"rtf", "text/rtf"},
            {"xml", "application/xml"},
            {"js", "text/javascript"},
            {"json", "application/json"},
            {"plist", "application/x-plist"},
            {"png", "image/png"},
            {"jpg", "image/jpeg"},
            {"jpeg", "image/jpeg"},
            {"gif", "image/gif"},
            {"bmp", "image/bmp"},
            {"tif", "image/tiff"},
            {"tiff", "image/tiff"},
            {"ico", "image/vnd.microsoft.icon"},
            {"webp", "image/webp"},
            {"heic", "image/heic"},
            {"svg", "image/svg+xml"},
            {"pdf", "application/pdf"},
            {"zip", "application/zip"},
            {"gz", "application/x-gzip"},
            {"tar", "application/x-tar"},
            {"mp3", "audio/mpeg"},
            {"m4a", "audio/mp4"},
            {"wav", "audio/vnd.wave"},
            {"aac", "audio/aac"},
            {"mp4", "video/mp4"},
            {"m4v", "video/x-m4v"},
            {"mov", "video/quicktime"},
            {"ttf", "font/ttf"},
            {"otf", "font/otf"},
            {"woff", "font/woff"},
            {"woff2", "font/woff2"},
            {"cer", "application/pkix-cert"},
            {"der", "application/x-x509-ca-cert"},
            {"pem", "application/x-pem-file"},
        });
    // Only one leading dot is removed: ".png" becomes "png", while "..png" stays ".png" and is
    // unknown.
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string key(extension);
    // Each char is passed to tolower as unsigned char, so bytes above 127 never reach it as
    // negative values; "PNG" becomes "png" and answers "image/png".
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types->find(key);
    // An empty or unknown extension answers "application/octet-stream".
    return it != types->end() ? it->second : "application/octet-stream";
}

}  // namespace ns
