/*
 * Stores image bytes as files in the shared album folder and maps asset URLs back to those files.
 * writeImageDataToSavedPhotosAlbum picks an extension from the data's detected type, writes the
 * bytes under a fresh UUID, and builds a URL from that UUID and extension. pathForAssetURL parses
 * the same prefix and "?id=" and "&ext=" markers, so both methods must keep that format in step.
 */
#include "platform/imageio/AssetsLibrary.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/UUID.h"
#include "platform/imageio/ImageSource.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

namespace img {

namespace {

const char* const kURLPrefix = "assets-library://asset/asset.";

// Returns empty for any type but PNG, JPEG or GIF, which the writer turns into the encoding error.
std::string extensionFor(const ns::Data& data) {
    const std::string type = typeOfData(data);
    if (type == TypePNG) return "PNG";
    if (type == TypeJPEG) return "JPG";
    if (type == TypeGIF) return "GIF";
    return "";
}

}  // namespace

std::string AssetsLibrary::albumDirectory() {
    return ns::DeviceDirectory() + "/Media/DCIM";
}

std::optional<std::string> AssetsLibrary::pathForAssetURL(const std::string& assetURL) {
    // assets-library://asset/asset.EXT?id=UUID&ext=EXT
    if (assetURL.rfind(kURLPrefix, 0) != 0) return std::nullopt;
    const std::size_t id = assetURL.find("?id="), ext = assetURL.find("&ext=");
    // Requiring "&ext=" after "?id=" keeps the length ext - id - 4 from wrapping; in
    // "...?id=U&ext=PNG" the UUID is the text between the two markers.
    if (id == std::string::npos || ext == std::string::npos || ext < id) return std::nullopt;
    const auto uuid = ns::UUID::fromString(assetURL.substr(id + 4, ext - id - 4));
    const std::string extension = assetURL.substr(ext + 5);
    // Letters only, so the extension cannot add a separator or dot to the returned path.
    if (!uuid || extension.empty() ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalpha(c); }))
        return std::nullopt;
    return albumDirectory() + "/" + uuid->UUIDString() + "." + extension;
}

void AssetsLibrary::writeImageDataToSavedPhotosAlbum(const ns::Data& data, const ns::Dictionary&,
                                                     Completion completion) {
    // The data and the completion are copied into the task, so they outlive the call.
    dispatch::Queue::global(dispatch::Priority::Default)->async([data, completion] {
        std::optional<std::string> url;
        std::optional<ns::Error> error;
        const std::string extension = extensionFor(data);
        if (extension.empty()) {
            error = ns::Error(AssetsLibraryErrorDomain, AssetsLibraryWriteDataEncodingError);
        } else {
            const std::string id = ns::UUID().UUIDString();
            const std::string dir = albumDirectory();
            ns::Error failure;
            // The album folder may not exist yet; a failure to create it or to write the file
            // gives the write-failed error.
            if (ns::FileManager::defaultManager().createDirectoryAtPath(dir, true, {}, &failure) &&
                ns::writeToFile(data, dir + "/" + id + "." + extension, true, &failure))
                url = kURLPrefix + extension + "?id=" + id + "&ext=" + extension;
            else
                error = ns::Error(AssetsLibraryErrorDomain, AssetsLibraryWriteFailedError);
        }
        // The completion may be empty; the file is written either way.
        if (completion) completion(url, error);
    });
}

}  // namespace img
