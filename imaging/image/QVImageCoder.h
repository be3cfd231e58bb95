// The image codec's shared vocabulary: format codes and their sniffing, the frame record, the
// decoded-for-display copy, and the UIImage(QVImageCoder) operations that make and mark images
// ready for display or turn them back into bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Image.h"

enum QVImageFormat : unsigned {
    QVImageFormatUnknown = 0,
    QVImageFormatJPEG = 1,
    QVImageFormatJPEG2000 = 2,
    QVImageFormatTIFF = 3,
    QVImageFormatBMP = 4,
    QVImageFormatICO = 5,
    QVImageFormatICNS = 6,
    QVImageFormatGIF = 7,
    QVImageFormatPNG = 8,
    QVImageFormatWebP = 9,
};

enum QVFrameDisposal : unsigned {
    QVFrameDisposalNone = 0,
    QVFrameDisposalBackground = 1,
    QVFrameDisposalPrevious = 2
};
enum QVFrameBlending : unsigned { QVFrameBlendingSource = 0, QVFrameBlendingOver = 1 };

// One frame of an image; offsetY is measured from the canvas's bottom edge.
struct QVImageFrame {
    std::size_t index = 0;
    std::size_t width = 0, height = 0;
    std::size_t offsetX = 0, offsetY = 0;
    double duration = 0;
    QVFrameDisposal dispose = QVFrameDisposalNone;
    QVFrameBlending blend = QVFrameBlendingSource;
    std::shared_ptr<ui::Image> image;

    static QVImageFrame frameWithImage(std::shared_ptr<ui::Image> image);
};

// The format of the data by its leading bytes; unknown for fewer than 16 bytes.
QVImageFormat QVSniffImageType(const ns::Data& data);
// The platform type identifier of a format, "" for unknown and WebP.
std::string QVUTIForImageType(QVImageFormat type);
// Always false: WebP is recognised but not decoded in this build.
bool QVWebPDecoderPresent();
// Logs, once per process, that WebP is unavailable (method and line name the caller).
void QVLogWebPUnavailable(const char* method, int line);

// A copy ready for display (32-bit premultiplied, host order) or a plain copy of the bits.
std::shared_ptr<cg::Image> QVCopyImageForDisplay(const std::shared_ptr<cg::Image>& image,
                                                 bool decodeForDisplay);

namespace UIImage_QVImageCoder {
bool QV_isDecodedForDisplay(const std::shared_ptr<ui::Image>& image);
void setQV_isDecodedForDisplay(const std::shared_ptr<ui::Image>& image, bool decoded);
std::shared_ptr<ui::Image> QV_imageByDecoded(const std::shared_ptr<ui::Image>& image);
// The bytes under which an image is stored: PNG when it has alpha, JPEG at 0.9 otherwise.
std::optional<ns::Data> QV_imageDataRepresentation(const std::shared_ptr<ui::Image>& image);
// Saves bytes to the photo album; the completion (asset URL, error) runs on the main thread.
using QVAlbumCompletion =
    std::function<void(std::optional<std::string> assetURL, std::optional<ns::Error> error)>;
void QV_saveDataToAlbum(const std::optional<ns::Data>& data, QVAlbumCompletion completion);
// Saves the image's stored bytes to the photo album.
void QV_saveToAlbumWithCompletionBlock(const std::shared_ptr<ui::Image>& image, QVAlbumCompletion completion);
// PNG bytes of the image's bitmap, turned upright (the platform's UIImagePNGRepresentation).
std::optional<ns::Data> PNGRepresentation(const std::shared_ptr<ui::Image>& image);
}  // namespace UIImage_QVImageCoder
