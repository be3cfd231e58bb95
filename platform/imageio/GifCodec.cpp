// GIF through giflib: every frame is composited onto the full canvas (disposal and transparency
// honoured), as the platform hands frames out, with its delays and the loop count.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/imageio/ImageSource.h"

namespace img::codec {

namespace {

struct Reader {
    const ns::Data* data;
    std::size_t offset = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->data->size() - r->offset);
    std::memcpy(out, r->data->data() + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

// The platform shows delays of 10 ms or less as 100 ms.
double clampedDelay(double seconds) {
    return seconds < 0.011 ? 0.1 : seconds;
}

}  // namespace

bool decodeGIF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, ns::Dictionary& container,
               std::string& error) {
    Reader reader{&data};
    int status = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &status);
    if (!gif) {
        error = GifErrorString(status) ? GifErrorString(status) : "damaged GIF data";
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount == 0 || gif->SWidth <= 0 || gif->SHeight <= 0 ||
        gif->SWidth > 32768 || gif->SHeight > 32768) {
        const char* reason = GifErrorString(gif->Error);
        error = reason ? reason : "damaged GIF data";
        DGifCloseFile(gif, &status);
        return false;
    }
    const int W = gif->SWidth, H = gif->SHeight;
    int loopCount = -1;
    std::vector<cg::RGBA8> canvas(static_cast<std::size_t>(W) * H), previous;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        for (int e = 0; e < frame.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = frame.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < frame.ExtensionBlockCount) {
                const ExtensionBlock& sub = frame.ExtensionBlocks[e + 1];
                if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
            }
        }
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        const GifImageDesc& d = frame.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                int cx = d.Left + x, cy = d.Top + y;
                if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
                int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                if (index == gcb.TransparentColor || !map || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                canvas[static_cast<std::size_t>(cy) * W + cx] = {c.Red, c.Green, c.Blue, 255};
            }
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(W) * H * 4);
        for (std::size_t p = 0; p < canvas.size(); ++p) {
            bytes[p * 4] = canvas[p].r;
            bytes[p * 4 + 1] = canvas[p].g;
            bytes[p * 4 + 2] = canvas[p].b;
            bytes[p * 4 + 3] = canvas[p].a;
        }
        cg::ImageFormat f{8, 32, static_cast<std::uint32_t>(cg::AlphaInfo::Last), cg::ColorModel::RGB};
        double delay = gcb.DelayTime / 100.0;
        ns::Dictionary gifProps{{PropertyGIFDelayTime, clampedDelay(delay)},
                                {PropertyGIFUnclampedDelayTime, delay}};
        frames.push_back({cg::Image::create(W, H, W * 4, f, std::move(bytes)),
                          ns::Dictionary{{PropertyPixelWidth, W},
                                         {PropertyPixelHeight, H},
                                         {PropertyDepth, 8},
                                         {PropertyHasAlpha, true},
                                         {PropertyColorModel, "RGB"},
                                         {PropertyGIFDictionary, std::move(gifProps)}}});
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, d.Top); y < std::min(H, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(W, d.Left + d.Width); ++x)
                    canvas[static_cast<std::size_t>(y) * W + x] = {};
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = previous;
        }
    }
    if (loopCount >= 0) {
        container.set(PropertyGIFDictionary, ns::Dictionary{{PropertyGIFLoopCount, loopCount}});
        for (auto& frame : frames) {
            ns::Value gifProps = frame.properties[PropertyGIFDictionary];
            gifProps.mutableDictionary().set(PropertyGIFLoopCount, loopCount);
            frame.properties.set(PropertyGIFDictionary, gifProps);
        }
    }
    DGifCloseFile(gif, &status);
    return true;
}

}  // namespace img::codec
