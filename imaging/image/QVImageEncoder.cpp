/*
 * Encodes one or more images into JPEG, JPEG 2000, GIF or PNG data, and writes several PNG frames
 * as APNG by splicing chunks itself. An encoder is made with initWithType and may be given a
 * quality. It is then filled with frames from images, encoded data or file paths, each paired with
 * a duration in the parallel images_ and durations_ lists, and finally asked to encode. encode()
 * uses the platform image destination whenever imageIOUsable() allows, and falls back to
 * encodeAPNG() for several PNG frames. Free helpers turn oriented bitmaps upright, convert bitmaps
 * to pixel buffers of a chosen layout and reduce delays to small fractions, and the category
 * functions build PNG or JPEG data and save it to the photo album.
 */
#include "imaging/image/QVImageEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/image/QVImageDecoder.h"
#include "imaging/image/QVPNGChunks.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/PixelOps.h"
#include "platform/imageio/AssetsLibrary.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/storage/FileManager.h"

namespace {

// Bitmap layout for every canvas made in this file, and for the upright copies made for APNG
// frames and by PNGRepresentation.
constexpr std::uint32_t kEncoderCanvasInfo = 0x2002;

// Big-endian writers, since PNG stores every length and field most significant byte first.
void putBE32(ns::Data& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void putBE16(ns::Data& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Appends a whole PNG chunk: the 4-byte length of the data alone, the 4-byte type, the data and a
// CRC-32 over type and data. Example: a 13-byte payload becomes 4 + 4 + 13 + 4 = 25 bytes.
void putChunk(ns::Data& out, const char* type, const ns::Data& data) {
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out,
            static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Payload of an APNG frame-control chunk: the sequence number, the frame size, x and y offsets of
// 0 so every frame sits at the top-left, then the delay as two 16-bit fields.
ns::Data fcTL(std::uint32_t sequence, std::uint32_t width, std::uint32_t height, double duration) {
    ns::Data d;
    putBE32(d, sequence);
    putBE32(d, width);
    putBE32(d, height);
    putBE32(d, 0);
    putBE32(d, 0);
    std::uint16_t num = 0, den = 0;
    QVDelayToFraction(duration, num, den);
    putBE16(d, num);
    putBE16(d, den);
    d.push_back(1);  // dispose to background
    d.push_back(0);  // blend source
    return d;
}

std::optional<ns::Data> readFile(const std::string& path) {
    return ns::dataWithContentsOfFile(path);
}

std::shared_ptr<cg::Image> firstImage(const ns::Data& data) {
    auto source = img::ImageSource::createWithData(data);
    return source && source->count() > 0 ? source->createImageAtIndex(0) : nullptr;
}

std::uint32_t bitmapInfoOf(const cg::Image& image) {
    return image.bitmapInfo();
}

}  // namespace

// Plain construction is refused by throwing; only initWithType makes an encoder.
std::shared_ptr<QVImageEncoder> QVImageEncoder::init() {
    throw ns::Exception("QVImageEncoder init error",
                        "QVImageEncoder must be initialized with a type. Use 'initWithType:' instead.");
}

// JPEG and JPEG 2000 start lossy at quality 0.9; other formats keep the member defaults.
QVImageEncoder::QVImageEncoder(QVImageFormat type) : type_(type) {
    if (type == QVImageFormatJPEG || type == QVImageFormatJPEG2000) {
        quality_ = 0.9;
        lossless_ = false;
    }
}

// WebP is rejected with a log, as is any value outside the JPEG-to-PNG range; both answer null.
std::shared_ptr<QVImageEncoder> QVImageEncoder::initWithType(QVImageFormat type) {
    if (type == QVImageFormatWebP) {
        QVLogWebPUnavailable("-[QVImageEncoder initWithType:]", __LINE__);
        return nullptr;
    }
    if (type < QVImageFormatJPEG || type > QVImageFormatPNG) {
        ns::Log("[-[QVImageEncoder initWithType:]: " + std::to_string(__LINE__) +
                "] Unsupported image type:" + std::to_string(static_cast<int>(type)));
        return nullptr;
    }
    return std::shared_ptr<QVImageEncoder>(new QVImageEncoder(type));
}

// Out-of-range qualities are clamped to 0 to 1 rather than rejected.
void QVImageEncoder::setQuality(double quality) {
    quality_ = std::clamp(quality, 0.0, 1.0);
}

// Every add method appends to images_ and durations_ together, so index i of one always matches
// the other. Empty input is dropped without touching either list, and negative durations become 0.
void QVImageEncoder::addImage(const std::shared_ptr<ui::Image>& image, double duration) {
    if (!image || !image->CGImage()) return;
    images_.emplace_back(image);
    durations_.push_back(std::max(0.0, duration));
}

void QVImageEncoder::addImageWithData(const ns::Data& data, double duration) {
    if (data.empty()) return;
    images_.emplace_back(data);
    durations_.push_back(std::max(0.0, duration));
}

void QVImageEncoder::addImageWithFile(const std::string& path, double duration) {
    if (path.empty()) return;
    // Only the path is stored; the file is read at encoding time.
    images_.emplace_back(FileURL{path});
    durations_.push_back(std::max(0.0, duration));
}

// Formats from JPEG through GIF go through the image destination with any number of frames. PNG
// does so only for a single frame, which leaves several PNG frames to encodeAPNG().
bool QVImageEncoder::imageIOUsable() const {
    if (type_ >= QVImageFormatJPEG && type_ <= QVImageFormatGIF) return !images_.empty();
    return type_ == QVImageFormatPNG && images_.size() == 1;
}

std::optional<ns::Data> QVImageEncoder::encode() {
    if (images_.empty()) return std::nullopt;
    if (imageIOUsable()) return encodeWithImageIO();
    if (type_ == QVImageFormatPNG) return encodeAPNG();
    return std::nullopt;
}

bool QVImageEncoder::encodeToFile(const std::string& path) {
    if (images_.empty() || path.empty()) return false;
    auto data = encode();
    return data && ns::writeToFile(*data, path, true);
}

// Writes one image, or every image for GIF, through the platform image destination. GIF gets the
// loop count once for the file and a per-frame delay when there are several frames; other formats
// get the lossy quality instead. Entries that cannot be turned into a bitmap are skipped.
std::optional<ns::Data> QVImageEncoder::encodeWithImageIO() {
    const std::size_t count = type_ == QVImageFormatGIF ? images_.size() : 1;
    auto destination = img::ImageDestination::createWithData(QVUTIForImageType(type_), count);
    if (!destination) return std::nullopt;
    if (type_ == QVImageFormatGIF)
        destination->setProperties(ns::Dictionary{
            {img::PropertyGIFDictionary,
             ns::Dictionary{{img::PropertyGIFLoopCount, static_cast<long long>(loopCount_)}}}});
    for (std::size_t i = 0; i < count; ++i) {
        ns::Dictionary properties;
        if (type_ == QVImageFormatGIF && count > 1)
            properties.set(img::PropertyGIFDictionary,
                           ns::Dictionary{{img::PropertyGIFDelayTime, durations_[i]}});
        else
            properties.set(img::DestinationLossyCompressionQuality, quality_);
        std::shared_ptr<cg::Image> bitmap;
        if (auto* image = std::get_if<std::shared_ptr<ui::Image>>(&images_[i])) {
            bitmap = (*image)->CGImage();
            // Oriented images are redrawn upright in their own bitmap layout before encoding; if
            // the copy fails, the bitmap is used as it is.
            if ((*image)->imageOrientation() != ui::ImageOrientation::Up)
                if (auto upright =
                        QVUprightImageCopy(bitmap, (*image)->imageOrientation(), bitmapInfoOf(*bitmap)))
                    bitmap = upright;
        } else if (auto* url = std::get_if<FileURL>(&images_[i])) {
            // Files and data contribute only their first frame.
            if (auto data = readFile(url->path)) bitmap = firstImage(*data);
        } else {
            bitmap = firstImage(std::get<ns::Data>(images_[i]));
        }
        if (bitmap) destination->addImage(bitmap, properties);
    }
    auto data = destination->finalize();
    // An empty result counts as failure.
    if (!data || data->empty()) return std::nullopt;
    return data;
}

// Builds an APNG from the first frame's PNG. Its chunks are copied through, with acTL and a
// frame-control chunk placed before its first IDAT. After its IDAT run, every other frame follows
// as a frame-control chunk plus its IDAT data relabelled as fdAT. Any frame that fails to load,
// encode or parse fails the whole result.
std::optional<ns::Data> QVImageEncoder::encodeAPNG() {
    struct Encoded {
        std::shared_ptr<cg::Image> bitmap;
        ns::Data png;
    };
    std::vector<Encoded> frames;
    std::size_t canvasW = 0, canvasH = 0;
    for (const Entry& entry : images_) {
        std::shared_ptr<ui::Image> image;
        if (auto* i = std::get_if<std::shared_ptr<ui::Image>>(&entry))
            image = *i;
        else if (auto* url = std::get_if<FileURL>(&entry))
            image = ui::Image::imageWithContentsOfFile(url->path);
        else
            image = ui::Image::imageWithData(std::get<ns::Data>(entry));
        if (!image || !image->CGImage()) return std::nullopt;
        // Every frame is redrawn, upright when oriented, so each one is encoded from a fresh
        // bitmap as a full-quality PNG.
        auto bitmap =
            image->imageOrientation() == ui::ImageOrientation::Up
                ? QVCopyImageForDisplay(image->CGImage(), true)
                : QVUprightImageCopy(image->CGImage(), image->imageOrientation(), kEncoderCanvasInfo);
        if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return std::nullopt;
        auto png = QVEncodeImageData(bitmap, QVImageFormatPNG, 1.0);
        if (!png) return std::nullopt;
        // The canvas is the largest width and the largest height over all frames, capped in pixel
        // count just below.
        canvasW = std::max<std::size_t>(canvasW, bitmap->width());
        canvasH = std::max<std::size_t>(canvasH, bitmap->height());
        frames.push_back({bitmap, std::move(*png)});
    }
    if (std::uint64_t{canvasW} * canvasH > QVImageMaxCanvasPixels) return std::nullopt;
    Encoded& first = frames.front();
    // The first frame's IHDR sets the canvas size, so a smaller first frame is drawn onto a
    // full-size canvas and re-encoded. A y of canvasH minus its height puts it against the top
    // edge in bottom-up coordinates; example: a canvas 100 tall and a frame 60 tall give y = 40.
    if (static_cast<std::size_t>(first.bitmap->width()) < canvasW ||
        static_cast<std::size_t>(first.bitmap->height()) < canvasH) {
        auto canvas = cg::Context::createBitmap(static_cast<int>(canvasW), static_cast<int>(canvasH), 8, 0,
                                                cg::ColorModel::RGB, kEncoderCanvasInfo);
        if (!canvas) return std::nullopt;
        canvas->drawImage(cg::Rect(0, static_cast<double>(canvasH) - first.bitmap->height(),
                                   first.bitmap->width(), first.bitmap->height()),
                          *first.bitmap);
        first.bitmap = canvas->makeImage();
        auto png = QVEncodeImageData(first.bitmap, QVImageFormatPNG, 1.0);
        if (!png) return std::nullopt;
        first.png = std::move(*png);
    }
    auto info = QVParsePNGChunks(first.png.data(), first.png.size());
    if (!info) return std::nullopt;

    // The 8-byte PNG signature is copied as it is.
    ns::Data out(first.png.begin(), first.png.begin() + 8);
    std::uint32_t sequence = 0;
    bool inIDAT = false, wroteFrames = false;
    // Runs once, right after the first frame's last IDAT. fcTL and fdAT share one sequence counter
    // that rises by one per chunk. Example with two frames, the second holding two IDATs: fcTL 0,
    // IDAT, fcTL 1, fdAT 2, fdAT 3.
    auto writeOtherFrames = [&]() -> bool {
        wroteFrames = true;
        for (std::size_t j = 1; j < frames.size(); ++j) {
            auto other = QVParsePNGChunks(frames[j].png.data(), frames[j].png.size());
            if (!other) return false;
            putChunk(out, "fcTL", fcTL(sequence++, other->header.width, other->header.height, durations_[j]));
            for (const QVPNGChunk& c : other->chunks) {
                if (c.type != QVPNGChunkType("IDAT")) continue;
                ns::Data fdAT;
                putBE32(fdAT, sequence++);
                // A chunk offset points at its length field, so + 8 skips length and type to reach
                // the data.
                const std::uint8_t* d = frames[j].png.data() + c.offset + 8;
                fdAT.insert(fdAT.end(), d, d + c.length);
                putChunk(out, "fdAT", fdAT);
            }
        }
        return true;
    };
    for (const QVPNGChunk& c : info->chunks) {
        const bool isIDAT = c.type == QVPNGChunkType("IDAT");
        // sequence is 0 only before the first fcTL, so acTL and frame 0's control chunk are
        // written once, in front of the first IDAT, which makes the default image frame 0.
        if (isIDAT && !inIDAT && sequence == 0) {
            ns::Data acTL;
            putBE32(acTL, static_cast<std::uint32_t>(frames.size()));
            putBE32(acTL, static_cast<std::uint32_t>(loopCount_));
            putChunk(out, "acTL", acTL);
            putChunk(out, "fcTL", fcTL(sequence++, info->header.width, info->header.height, durations_[0]));
        }
        // The first non-IDAT chunk after the IDAT run triggers the other frames, so they land
        // before the closing chunks such as IEND.
        if (!isIDAT && inIDAT && !wroteFrames && frames.size() > 1 && !writeOtherFrames())
            return std::nullopt;
        inIDAT = isIDAT;
        // c.length counts the data only; + 12 adds the length, type and CRC fields.
        out.insert(out.end(), first.png.begin() + c.offset, first.png.begin() + c.offset + c.length + 12);
    }
    return out;
}

// Encodes one image with a zero duration; null when the type is rejected or encoding fails.
std::optional<ns::Data> QVImageEncoder::encodeImage(const std::shared_ptr<ui::Image>& image,
                                                    QVImageFormat type, double quality) {
    auto encoder = initWithType(type);
    if (!encoder) return std::nullopt;
    encoder->setQuality(quality);
    encoder->addImage(image, 0);
    return encoder->encode();
}

// Each decoded frame is first encoded to PNG data and added with the decoder's duration; frames
// that fail are skipped.
std::optional<ns::Data> QVImageEncoder::encodeImageWithDecoder(const std::shared_ptr<QVImageDecoder>& decoder,
                                                               QVImageFormat type, double quality) {
    if (!decoder || decoder->frameCount() == 0) return std::nullopt;
    auto encoder = initWithType(type);
    if (!encoder) return std::nullopt;
    encoder->setQuality(quality);
    for (std::size_t i = 0; i < decoder->frameCount(); ++i) {
        auto frame = decoder->frameAtIndex(i, true);
        if (!frame) continue;
        if (auto png = UIImage_QVImageCoder::PNGRepresentation(frame->image))
            encoder->addImageWithData(*png, decoder->frameDurationAtIndex(i));
    }
    return encoder->encode();
}

// Encodes one bitmap as a single image at the clamped quality; WebP and types without a UTI answer
// nothing.
std::optional<ns::Data> QVEncodeImageData(const std::shared_ptr<cg::Image>& image, QVImageFormat type,
                                          double quality) {
    if (!image || type == QVImageFormatWebP || QVUTIForImageType(type).empty()) return std::nullopt;
    auto destination = img::ImageDestination::createWithData(QVUTIForImageType(type), 1);
    if (!destination) return std::nullopt;
    destination->addImage(
        image, ns::Dictionary{{img::DestinationLossyCompressionQuality, std::clamp(quality, 0.0, 1.0)}});
    auto data = destination->finalize();
    if (!data || data->empty()) return std::nullopt;
    return data;
}

// Redraws a bitmap so its pixels stand upright for the given orientation; Up, or a transform that
// comes out as identity, returns the input as it is. Left and right variants swap width and
// height, so a 100x50 bitmap oriented Left becomes 50x100.
std::shared_ptr<cg::Image> QVUprightImageCopy(const std::shared_ptr<cg::Image>& image,
                                              ui::ImageOrientation orientation, std::uint32_t bitmapInfo) {
    if (!image) return nullptr;
    if (orientation == ui::ImageOrientation::Up) return image;
    const double w = image->width(), h = image->height(), pi = std::numbers::pi;
    cg::AffineTransform t;
    bool swap = false;
    switch (orientation) {
        case ui::ImageOrientation::Down:
            t = t.rotated(pi).translated(-w, -h);
            break;
        case ui::ImageOrientation::Left:
            t = t.rotated(pi / 2).translated(0, -h), swap = true;
            break;
        case ui::ImageOrientation::Right:
            t = t.rotated(-pi / 2).translated(-w, 0), swap = true;
            break;
        case ui::ImageOrientation::UpMirrored:
            t = t.translated(w, 0).scaled(-1, 1);
            break;
        case ui::ImageOrientation::DownMirrored:
            t = t.translated(0, h).scaled(1, -1);
            break;
        case ui::ImageOrientation::LeftMirrored:
            t = t.rotated(-pi / 2).scaled(1, -1).translated(-w, -h), swap = true;
            break;
        case ui::ImageOrientation::RightMirrored:
            t = t.rotated(pi / 2).scaled(1, -1), swap = true;
            break;
        default:
            break;
    }
    if (t.isIdentity()) return image;
    return QVWarpImageCopy(image, t, bitmapInfo, swap ? h : w, swap ? w : h);
}

// Draws the bitmap through the transform into a canvas of the rounded size, capped by
// QVImageMaxCanvasPixels. Interpolation is off, so quarter turns and mirrors are not smoothed. If
// the canvas layout differs from the requested bitmapInfo, the pixels are converted through
// QVImageToPixelBuffer and wrapped again.
std::shared_ptr<cg::Image> QVWarpImageCopy(const std::shared_ptr<cg::Image>& image,
                                           const cg::AffineTransform& transform, std::uint32_t bitmapInfo,
                                           double width, double height) {
    const long w = std::lround(width), h = std::lround(height);
    if (!image || image->width() == 0 || image->height() == 0 || w <= 0 || h <= 0) return nullptr;
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > QVImageMaxCanvasPixels)
        return nullptr;
    auto context = cg::Context::createBitmap(static_cast<int>(w), static_cast<int>(h), 8, 0,
                                             cg::ColorModel::RGB, kEncoderCanvasInfo);
    if (!context) return nullptr;
    context->setInterpolationQuality(cg::InterpolationQuality::None);
    context->concatCTM(transform);
    context->drawImage(cg::Rect(0, 0, image->width(), image->height()), *image);
    auto warped = context->makeImage();
    if (!warped || bitmapInfo == warped->bitmapInfo()) return warped;
    auto buffer = QVImageToPixelBuffer(warped, bitmapInfo);
    if (!buffer) return nullptr;
    return cg::Image::create(buffer->width, buffer->height, buffer->bytesPerRow,
                             cg::ImageFormat{8, 32, bitmapInfo, cg::ColorModel::RGB},
                             std::move(buffer->data));
}

// Draws the bitmap into a context of the requested layout and copies out its bytes. Only alpha
// kinds 1 to 6 and the default, 32-bit little or 32-bit big byte orders are accepted.
std::optional<QVPixelBuffer> QVImageToPixelBuffer(const std::shared_ptr<cg::Image>& image,
                                                  std::uint32_t bitmapInfo) {
    if (!image || image->width() == 0 || image->height() == 0) return std::nullopt;
    const std::uint32_t kind = bitmapInfo & cg::BitmapAlphaInfoMask,
                        order = bitmapInfo & cg::BitmapByteOrderMask;
    if (kind == 0 || kind >= 7) return std::nullopt;
    if (order != cg::BitmapByteOrderDefault && order != cg::BitmapByteOrder32Little &&
        order != cg::BitmapByteOrder32Big)
        return std::nullopt;
    // Straight alpha is drawn premultiplied first and divided out afterwards.
    const std::uint32_t drawKind = kind == 3 ? 1 : kind == 4 ? 2 : kind;
    auto context = cg::Context::createBitmap(image->width(), image->height(), 8, 0, cg::ColorModel::RGB,
                                             drawKind | order);
    if (!context) return std::nullopt;
    context->drawImage(cg::Rect(0, 0, image->width(), image->height()), *image);
    QVPixelBuffer buffer;
    buffer.width = image->width();
    buffer.height = image->height();
    buffer.bytesPerRow = context->bytesPerRow();
    // The context chose bytesPerRow because 0 was passed, so it is read back rather than computed.
    buffer.data.assign(context->data(),
                       context->data() + static_cast<std::size_t>(buffer.bytesPerRow) * buffer.height);
    if (kind == 3 || kind == 4) {
        // The alpha byte's position in memory: last or first in the component order, reversed for
        // 32-bit little-endian.
        const bool alphaLastInMemory = (kind == 3) != (order == cg::BitmapByteOrder32Little);
        cg::unpremultiply8888({buffer.data.data(), buffer.width, buffer.height, buffer.bytesPerRow},
                              alphaLastInMemory ? 3 : 0);
    }
    return buffer;
}

// Turns a delay in seconds into a numerator and a denominator of at most 255 each, clamping to
// 255/1 above and 1/255 below. Otherwise it takes continued-fraction convergents until the
// remainder is under 1/510, seven terms have passed or the next convergent would exceed 255.
// Example: 0.1 gives 1/10 after one term, and 1.5 gives 3/2.
void QVDelayToFraction(double seconds, std::uint16_t& numerator, std::uint16_t& denominator) {
    if (seconds >= 255) {
        numerator = 255, denominator = 1;
        return;
    }
    if (seconds <= 1.0 / 255) {
        numerator = 1, denominator = 255;
        return;
    }
    double d = seconds;
    long a = static_cast<long>(d);
    long h = a, k = 1, hPrev = 1, kPrev = 0;
    for (int terms = 0; std::fabs(d - a) >= 1.0 / 510 && terms < 7; ++terms) {
        d = 1 / (d - a);
        a = static_cast<long>(d);
        const long hNext = a * h + hPrev, kNext = a * k + kPrev;
        if (hNext > 255 || kNext > 255) break;
        hPrev = h, kPrev = k, h = hNext, k = kNext;
    }
    // A zero part falls back to 1/100.
    if (h == 0 || k == 0) h = 1, k = 100;
    numerator = static_cast<std::uint16_t>(h);
    denominator = static_cast<std::uint16_t>(k);
}

namespace UIImage_QVImageCoder {

// PNG of the image turned upright; if the upright copy fails, the original bitmap is encoded.
std::optional<ns::Data> PNGRepresentation(const std::shared_ptr<ui::Image>& image) {
    if (!image || !image->CGImage()) return std::nullopt;
    auto bitmap = QVUprightImageCopy(image->CGImage(), image->imageOrientation(), kEncoderCanvasInfo);
    return QVEncodeImageData(bitmap ? bitmap : image->CGImage(), QVImageFormatPNG, 1);
}

// PNG for images that carry alpha, JPEG at 0.9 otherwise. Images without a bitmap, or whose
// encoding fails, fall back to PNGRepresentation.
std::optional<ns::Data> QV_imageDataRepresentation(const std::shared_ptr<ui::Image>& image) {
    if (!image) return std::nullopt;
    if (auto bitmap = image->CGImage()) {
        if (image->imageOrientation() != ui::ImageOrientation::Up)
            if (auto upright = QVUprightImageCopy(bitmap, image->imageOrientation(), bitmap->bitmapInfo()))
                bitmap = upright;
        const auto kind = static_cast<unsigned>(bitmap->alphaInfo());
        auto data = kind >= 1 && kind <= 4 ? QVEncodeImageData(bitmap, QVImageFormatPNG, 1)
                                           : QVEncodeImageData(bitmap, QVImageFormatJPEG, 0.9);
        if (data) return data;
    }
    return PNGRepresentation(image);
}

void QV_saveDataToAlbum(const std::optional<ns::Data>& data, QVAlbumCompletion completion) {
    // Completion always runs on the main queue: directly when already there, otherwise posted to
    // it.
    auto answer = [completion](std::optional<std::string> url, std::optional<ns::Error> error) {
        if (!completion) return;
        if (dispatch::Queue::current()->isMain())
            completion(url, error);
        else
            dispatch::Queue::main()->async([completion, url, error] { completion(url, error); });
    };
    if (!data || data->empty()) {
        answer(std::nullopt,
               ns::Error(img::AssetsLibraryErrorDomain, img::AssetsLibraryWriteDataEncodingError));
        return;
    }
    // The write callback captures the library, so it stays alive until the write reports back.
    auto library = std::make_shared<img::AssetsLibrary>();
    library->writeImageDataToSavedPhotosAlbum(
        *data, {}, [library, answer](auto url, auto error) { answer(url, error); });
}

// Encoding runs on a default-priority global queue so the caller does not wait for it; completion
// then comes back on the main queue.
void QV_saveToAlbumWithCompletionBlock(const std::shared_ptr<ui::Image>& image,
                                       QVAlbumCompletion completion) {
    dispatch::Queue::global(dispatch::Priority::Default)->async([image, completion] {
        QV_saveDataToAlbum(QV_imageDataRepresentation(image), completion);
    });
}

}  // namespace UIImage_QVImageCoder
