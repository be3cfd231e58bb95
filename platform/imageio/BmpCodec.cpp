// BMP through gdk-pixbuf's BMP reader and writer (and ICO through its writer): the header's sizes are held to
// the data and to the pixel budget before the library allocates anything.
#include <cstdlib>
#include <cstring>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixbufLoader.h"

namespace img::codec {

namespace {

// Checks what the file header declares before the loader reads on. The sizes of the header, the
// palette and the offset of the pixels must lie within the data: the loader sizes its buffers by
// them before anything else. Then a pixel size within the budget (the old 12-byte header has 16-bit
// sizes, the others 32-bit ones, a negative height meaning rows stored top down), and for
// uncompressed rows, the bytes they need (the library would otherwise leave missing rows blank and
// report success).
bool checkHeader(const ns::Data& d, const PixelBudget& budget, std::string& error) {
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') {
        error = "not a Windows bitmap (only \"BM\" files are read)";
        return false;
    }
    const std::uint64_t headerSize = le32(d.data() + 14);
    if (headerSize < 12 || 14 + headerSize > d.size() || le32(d.data() + 10) > d.size()) {
        error = "damaged BMP header: its parts lie beyond the data";
        return false;
    }
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12) {
        width = le16(d.data() + 18);
        height = le16(d.data() + 20);
        bits = le16(d.data() + 24);
    } else {
        if (d.size() < 34) {
            error = "truncated BMP header";
            return false;
        }
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(d.data() + 18))));
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(d.data() + 22))));
        bits = le16(d.data() + 28);
        compression = le32(d.data() + 30);
        // Colours used, four bytes each.
        if (headerSize >= 36 && std::uint64_t{le32(d.data() + 46)} * 4 > d.size()) {
            error = "damaged BMP header: its palette lies beyond the data";
            return false;
        }
    }
    if (!withinPixelBudget(width, height, budget, error)) return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;  // plain, bit fields
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    if (uncompressed && le32(d.data() + 10) + stride * height > d.size()) {
        error = "truncated BMP data";
        return false;
    }
    return true;
}

}  // namespace

bool decodeBMP(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
               const PixelBudget& budget) {
    if (!checkHeader(data, budget, error)) return false;
    ImageSource::Frame frame;
    if (!loadWithPixbuf("bmp", data, budget, frame, error)) return false;
    frames.push_back(std::move(frame));
    return true;
}

std::optional<ns::Data> encodeBMP(const cg::Image& image) {
    return saveWithPixbuf(image, "bmp");
}

std::optional<ns::Data> encodeICO(const cg::Image& image) {
    return saveWithPixbuf(image, "ico");
}

}  // namespace img::codec
