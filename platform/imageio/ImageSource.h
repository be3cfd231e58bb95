// img::ImageSource: decodes PNG, JPEG, GIF, TIFF (its pages), BMP, ICO (its icons), ICNS and
// JPEG 2000 data into cg images, frame by frame, with the platform's property dictionaries ("PixelWidth",
// "Orientation", "{GIF}" delays...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace img {

// Type identifiers, as the platform names them.
inline constexpr const char* TypePNG = "public.png";
inline constexpr const char* TypeJPEG = "public.jpeg";
inline constexpr const char* TypeGIF = "com.compuserve.gif";
inline constexpr const char* TypeTIFF = "public.tiff";
inline constexpr const char* TypeBMP = "com.microsoft.bmp";
inline constexpr const char* TypeICO = "com.microsoft.ico";
inline constexpr const char* TypeICNS = "com.apple.icns";
inline constexpr const char* TypeJPEG2000 = "public.jpeg-2000";

// Property keys.
inline constexpr const char* PropertyPixelWidth = "PixelWidth";
inline constexpr const char* PropertyPixelHeight = "PixelHeight";
inline constexpr const char* PropertyDepth = "Depth";
inline constexpr const char* PropertyHasAlpha = "HasAlpha";
inline constexpr const char* PropertyColorModel = "ColorModel";    // "RGB", "Gray", "CMYK"
inline constexpr const char* PropertyOrientation = "Orientation";  // EXIF 1...8
inline constexpr const char* PropertyFileSize = "FileSize";
inline constexpr const char* PropertyPNGDictionary = "{PNG}";
inline constexpr const char* PropertyPNGInterlaceType = "InterlaceType";
inline constexpr const char* PropertyJFIFDictionary = "{JFIF}";
inline constexpr const char* PropertyJFIFIsProgressive = "IsProgressive";
inline constexpr const char* PropertyGIFDictionary = "{GIF}";
inline constexpr const char* PropertyGIFDelayTime = "DelayTime";
inline constexpr const char* PropertyGIFUnclampedDelayTime = "UnclampedDelayTime";
inline constexpr const char* PropertyGIFLoopCount = "LoopCount";
inline constexpr const char* PropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* PropertyTIFFOrientation = "Orientation";

// The pixel budget: a frame (or a GIF's canvas) beyond kPixelBudget pixels, or an animation whose
// frames together (each at the canvas' size, or at its own when larger) exceed kAnimationPixelBudget,
// is refused with an error before its pixels are allocated.
inline constexpr std::uint64_t kPixelBudget = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kAnimationPixelBudget = 4 * kPixelBudget;
// The bytes that all the images decoded from one file hold or cost together, at 4 bytes a pixel: a
// TIFF's kept pages, a GIF's frames each handed out at the canvas' size. A phone screen's picture is
// about 3.5 megapixels, 14 MB decoded, so a multi-page web or bundle image of that size fits eighteen
// pages, and one image at kPixelBudget fits alone; a few kilobytes of file cannot ask for gigabytes
// of pixels and minutes of work.
inline constexpr std::uint64_t kDecodedBytesBudget = 4 * kPixelBudget;

// What the JPEG 2000 library may hold while it decodes one image (its planes of 32-bit samples, and
// its code-block and precinct structures): a phone screen's picture in RGBA needs about 60 MB, a
// 4096 x 4096 RGB one about 200 MB.
inline constexpr std::uint64_t kJpeg2000DecodingBytes = 256ull * 1024 * 1024;
// The steps the JPEG 2000 library may take through one image's packets (each layer, resolution,
// component, precinct and position of every tile, and each code block a packet names), at about a
// tenth of a microsecond each: pictures with tens of quality layers take well under a million.
inline constexpr std::uint64_t kJpeg2000DecodingWork = 16ull * 1024 * 1024;

// True for a size within the budget with at least one pixel; else false with the reason in `error`.
bool withinPixelBudget(std::uint64_t width, std::uint64_t height, std::string& error);

// The limits a decoder holds a file to: pixels of one image, pixels of all its images together, and
// the bytes the JPEG 2000 library may hold and the steps it may take.
struct PixelBudget {
    std::uint64_t image = kPixelBudget;
    std::uint64_t total = kAnimationPixelBudget;
    std::uint64_t bytes = kDecodedBytesBudget;             // of all its images as decoded, 4 a pixel
    std::uint64_t jpeg2000Bytes = kJpeg2000DecodingBytes;  // the JPEG 2000 library's working memory
    std::uint64_t jpeg2000Work = kJpeg2000DecodingWork;    // and its steps through the packets
};
// withinPixelBudget against the image limit of `budget`.
bool withinPixelBudget(std::uint64_t width, std::uint64_t height, const PixelBudget& budget,
                       std::string& error);

// The sniffed type of the data ("" when not a format this source decodes).
std::string typeOfData(const ns::Data& data);

class ImageSource {
public:
    // nullptr for empty data or an unknown format; a known format whose data is damaged gives a
    // source with no frames (count() == 0) and the decoder's reason in error().
    static std::shared_ptr<ImageSource> createWithData(const ns::Data& data);

    const std::string& type() const { return type_; }
    std::size_t count() const { return frames_.size(); }
    const std::string& error() const { return error_; }

    std::shared_ptr<cg::Image> createImageAtIndex(std::size_t index) const;
    ns::Dictionary properties() const { return properties_; }  // of the container
    ns::Dictionary propertiesAtIndex(std::size_t index) const;

    struct Frame {
        std::shared_ptr<cg::Image> image;
        ns::Dictionary properties;
        // For frames of an animation drawn on a shared canvas when asked for, instead of `image`.
        std::function<std::shared_ptr<cg::Image>()> draw = {};
    };

private:
    ImageSource() = default;
    std::string type_;
    std::string error_;
    std::vector<Frame> frames_;
    ns::Dictionary properties_;
};

// Codec entry points, one per format (used by ImageSource; fill frames or give a reason).
namespace codec {
bool decodePNG(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error);
bool decodeJPEG(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error);
// The frames of a GIF (the first 5,000), each handed out at the canvas' size, within `budget` (the
// bytes: frames times the canvas, the work of drawing them all).
bool decodeGIF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, ns::Dictionary& container,
               std::string& error, const PixelBudget& budget = {});
// How many GIF frames have been drawn on their canvases in this process. Once a frame has been drawn,
// asking again for it or any before it draws at most eight frames: the canvas is kept before every
// eighth frame, and drawing starts again from there.
std::uint64_t gifFramesDrawn();
// The pages of a TIFF (the first 1,000), in their stored row order (the orientation tag is reported,
// not applied). Pages that together pass the bytes of `budget`, or directories holding more than
// 32,000 entries together, refuse the file before any page is decoded. Strips over 16 MB are read a
// row at a time; tiles over it (or strips of planes stored apart) refuse the page. A JPEG stream of
// more than one scan (progressive) is held whole as coefficients while its strip or tile decodes: those
// of the largest count with the pages decoded so far against the bytes of `budget`, or refuse the page.
// A strip or tile that cannot be decoded fails the page (and the file).
bool decodeTIFF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                const PixelBudget& budget = {});
// How many TIFF pages decodeTIFF has read a row at a time in this process.
std::uint64_t tiffPagesReadByRows();
// The decoders below run gdk-pixbuf's loaders. Every size a file announces for its own parts (headers,
// palettes, offsets) must lie within the data, and the image size the loader announces (its
// "size-prepared" signal) within `budget`, or the file is refused before the loader allocates.
// A Windows bitmap ("BM"); the other bitmap kinds (OS/2 arrays, icons, pointers) are refused.
bool decodeBMP(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
               const PixelBudget& budget = {});
// The icons of an icon or cursor file (the first 256), one frame each in the directory's order (each
// at its own size); icons that cannot be read, or whose bytes overlap another icon's, are left out,
// and entries sharing one icon's bytes share its frame, decoded once. PNG icons go through decodePNG.
bool decodeICO(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
               const PixelBudget& budget = {});
// An Apple icon file: its largest icon the loader reads, as one frame.
bool decodeICNS(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                const PixelBudget& budget = {});
// A JPEG 2000 code stream or JP2 file through OpenJPEG, its first image (1 to 4 components).
bool decodeJPEG2000(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                    const PixelBudget& budget = {});
// A frame over tight 8-bit RGB or RGBA (straight alpha) rows, with its size, depth, alpha and colour
// model properties; none when the layout does not fit the size.
std::optional<ImageSource::Frame> rgbFrame(int width, int height, bool alpha,
                                           std::vector<std::uint8_t> pixels);
// How many gdk-pixbuf loaders the decoders above have started in this process, and how many images
// those loaders allocated (their "area-prepared" signal).
std::uint64_t pixbufLoadersStarted();
std::uint64_t pixbufImagesAllocated();
// How many JPEG 2000 files decodeJPEG2000 has handed to OpenJPEG in this process.
std::uint64_t jpeg2000ReadersStarted();
// The EXIF orientation (1...8) in a JPEG APP1 payload ("Exif\0\0" + TIFF), 0 when absent.
int exifOrientation(const std::uint8_t* app1, std::size_t length);
}  // namespace codec

}  // namespace img
