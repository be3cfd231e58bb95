// img::AssetsLibrary: the device's photo album, a folder in the device folder ("Media/DCIM") shared by
// the apps of the device. Images are stored as the bytes given, under a new asset URL.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace img {

inline constexpr const char* AssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr long AssetsLibraryWriteFailedError = -3300;
inline constexpr long AssetsLibraryWriteDataEncodingError = -3302;

class AssetsLibrary {
public:
    // The asset URL ("assets-library://asset/asset.JPG?id=<UUID>&ext=JPG"), or none and the error.
    using Completion =
        std::function<void(std::optional<std::string> assetURL, std::optional<ns::Error> error)>;

    // Writes PNG, JPEG or GIF bytes unchanged; other bytes fail with the encoding error. The
    // completion runs on a global queue.
    void writeImageDataToSavedPhotosAlbum(const ns::Data& data, const ns::Dictionary& metadata,
                                          Completion completion);

    static std::string albumDirectory();
    // The file of an asset URL this library answered, or none.
    static std::optional<std::string> pathForAssetURL(const std::string& assetURL);
};

}  // namespace img
