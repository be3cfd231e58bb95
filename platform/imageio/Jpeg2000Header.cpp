#include "platform/imageio/Jpeg2000Header.h"

#include "platform/imageio/PixbufLoader.h"

namespace img::codec {

namespace {

constexpr std::uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"
constexpr std::uint32_t kHeaderBox = 0x6A703268;      // "jp2h"
constexpr std::uint32_t kPaletteBox = 0x70636C72;     // "pclr"
constexpr std::uint32_t kMappingBox = 0x636D6170;     // "cmap"

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// SOC, then SIZ: its length, capabilities, the image area and the tile grid on the canvas, then
// each component's depth and sub-sampling. Sizes the library refuses are refused here too.
std::optional<Jpeg2000Layout> readSIZ(const std::uint8_t* p, std::size_t size) {
    if (size < 42 || be16(p) != 0xFF4F || be16(p + 2) != 0xFF51) return std::nullopt;
    const std::size_t length = be16(p + 4);  // from the length field on
    const std::size_t components = be16(p + 40);
    if (length > size - 4 || components == 0 || 38 + 3 * components > length) return std::nullopt;
    const std::uint64_t x1 = be32(p + 8), y1 = be32(p + 12), x0 = be32(p + 16), y0 = be32(p + 20);
    const std::uint64_t tileWidth = be32(p + 24), tileHeight = be32(p + 28);
    const std::uint64_t tileX0 = be32(p + 32), tileY0 = be32(p + 36);
    if (x0 >= x1 || y0 >= y1 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 ||
        tileX0 + tileWidth <= x0 || tileY0 + tileHeight <= y0)
        return std::nullopt;
    Jpeg2000Layout layout;
    layout.width = x1 - x0;
    layout.height = y1 - y0;
    layout.tiles = ceilDiv(x1 - tileX0, tileWidth) * ceilDiv(y1 - tileY0, tileHeight);
    for (std::size_t i = 0; i < components; ++i) {
        const std::uint8_t dx = p[43 + 3 * i], dy = p[44 + 3 * i];
        if (dx == 0 || dy == 0) return std::nullopt;
        layout.samples.push_back((ceilDiv(x1, dx) - ceilDiv(x0, dx)) * (ceilDiv(y1, dy) - ceilDiv(y0, dy)));
    }
    return layout;
}

struct Box {
    std::uint32_t type;
    std::size_t body, end;
};

// The box at `at`, within `end`; none when its length lies beyond `end` or inside its own header.
// A length of 0 runs to `end`, one of 1 is given in the 64 bits after the type.
std::optional<Box> readBox(const std::uint8_t* d, std::size_t at, std::size_t end) {
    if (end - at < 8) return std::nullopt;
    std::uint64_t length = be32(d + at);
    std::size_t header = 8;
    if (length == 1) {
        if (end - at < 16) return std::nullopt;
        length = (std::uint64_t{be32(d + at + 8)} << 32) | be32(d + at + 12);
        header = 16;
    } else if (length == 0) {
        length = end - at;
    }
    if (length < header || length > end - at) return std::nullopt;
    return Box{be32(d + at + 4), at + header, static_cast<std::size_t>(at + length)};
}

// Walks the boxes up to the code stream as the library does. The palette and component mapping
// count wherever they are: in the header box, or outside it, where the library reads them too once
// it has met the header box or any box it does not know.
std::optional<Jpeg2000Layout> readJP2(const ns::Data& d) {
    unsigned columns = 0;
    bool mapped = false;
    const auto colour = [&](const Box& box) {
        if (box.type == kPaletteBox && columns == 0 && box.end - box.body >= 3) columns = d[box.body + 2];
        if (box.type == kMappingBox && columns > 0) mapped = true;
    };
    for (std::size_t at = 0; at < d.size();) {
        const std::optional<Box> box = readBox(d.data(), at, d.size());
        if (!box) return std::nullopt;
        if (box->type == kCodeStreamBox) {
            // The library reads the code stream to the end of the data, whatever the box's length.
            std::optional<Jpeg2000Layout> layout = readSIZ(d.data() + box->body, d.size() - box->body);
            if (layout && mapped) layout->paletteColumns = columns;
            return layout;
        }
        if (box->type == kHeaderBox) {
            for (std::size_t in = box->body; in < box->end;) {
                const std::optional<Box> child = readBox(d.data(), in, box->end);
                if (!child) return std::nullopt;
                colour(*child);
                in = child->end;
            }
        } else {
            colour(*box);
        }
        at = box->end;
    }
    return std::nullopt;
}

}  // namespace

bool isJpeg2000CodeStream(const ns::Data& data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F;
}

std::optional<Jpeg2000Layout> readJpeg2000Layout(const ns::Data& data) {
    return isJpeg2000CodeStream(data) ? readSIZ(data.data(), data.size()) : readJP2(data);
}

}  // namespace img::codec
