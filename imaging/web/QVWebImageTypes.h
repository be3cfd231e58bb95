// The vocabulary every web-image request shares: option bits, where an image came from, the stage of
// a report, the three block types, and the application the requests may tell about network use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "imaging/cache/QVImageCache.h"
#include "platform/foundation/Error.h"
#include "platform/network/URL.h"

namespace ui {
class Application;
}

// One value travels unchanged from a view setter through the manager into the operation.
using QVWebImageOptions = std::uint64_t;
inline constexpr QVWebImageOptions QVWebImageOptionNetworkIndicator = 1;
inline constexpr QVWebImageOptions QVWebImageOptionProgressive = 2;
inline constexpr QVWebImageOptions QVWebImageOptionProgressiveBlur = 4;
inline constexpr QVWebImageOptions QVWebImageOptionUseURLCache = 8;
// Bit 16 stays unused: server certificates are always verified, whatever the options say.
inline constexpr QVWebImageOptions QVWebImageOptionBackgroundTask = 32;
inline constexpr QVWebImageOptions QVWebImageOptionSendCookies = 64;
inline constexpr QVWebImageOptions QVWebImageOptionRefreshCache = 128;
inline constexpr QVWebImageOptions QVWebImageOptionSkipDiskCache = 0x100;
inline constexpr QVWebImageOptions QVWebImageOptionNoPlaceholder = 0x200;
inline constexpr QVWebImageOptions QVWebImageOptionNoDecode = 0x400;
inline constexpr QVWebImageOptions QVWebImageOptionNoAnimation = 0x800;
inline constexpr QVWebImageOptions QVWebImageOptionFade = 0x1000;
inline constexpr QVWebImageOptions QVWebImageOptionManualSet = 0x2000;
inline constexpr QVWebImageOptions QVWebImageOptionBlacklistFailed = 0x4000;

enum QVWebImageFromType : int {
    QVWebImageFromNone = 0,
    QVWebImageFromMemoryFast = 1,  // memory tier, found on the main thread by a view setter
    QVWebImageFromMemory = 2,
    QVWebImageFromDisk = 3,
    QVWebImageFromRemote = 4,  // downloaded (every partial image too)
};

enum QVWebImageStage : int {
    QVWebImageStageProgress = -1,  // a partial image; more reports follow
    QVWebImageStageCancelled = 0,  // cancelled or superseded; no image, no error
    QVWebImageStageFinished = 1,   // the one final report: an image, or none with an error
};

// (bytes received so far, expected bytes or -1 when unknown)
using QVWebImageProgressBlock = std::function<void(std::int64_t receivedSize, std::int64_t expectedSize)>;
// The answer replaces the downloaded image; an empty answer counts as no image.
using QVWebImageTransformBlock = std::function<QVCachedImage(const QVCachedImage& image, const ns::URL& url)>;
using QVWebImageCompletionBlock =
    std::function<void(const QVCachedImage& image, const std::optional<ns::URL>& url, QVWebImageFromType from,
                       QVWebImageStage stage, const std::optional<ns::Error>& error)>;

// The running application, or null inside an app extension (decided once per process).
ui::Application* QVSharedApplication();
