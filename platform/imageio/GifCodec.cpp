// GIF through giflib's record reader: frames are read one by one within the pixel budget (so a
// header cannot make the reader allocate more than the budget), kept as palette indices, and
// composited on one shared canvas when a frame's image is asked for (disposal and transparency
// honoured), as the platform hands frames out, with their delays and the loop count.
#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/base/Mutex.h"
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

struct DecodedGifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // width * height, row by row
    std::vector<GifColorType> colors;   // the frame's own map, else the file's
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
};

// Every this many frames the canvas is kept as a restore point.
constexpr std::size_t kFramesPerRestorePoint = 8;

// How many frames the animations of this process have drawn on their canvases.
std::atomic<std::uint64_t> framesDrawn{0};

// The frames of one file and the canvas they are drawn on. Going back to an earlier frame starts again
// from the nearest restore point before it (the canvas as it was before every kFramesPerRestorePoint-th
// frame, kept as the frames are first drawn), so any frame costs at most that many frames' drawing.
// Each restore point is one canvas, and every frame already counts at least one canvas in the
// decoder's byte budget: the points add at most 1/kFramesPerRestorePoint of what the budget admits.
class Animation {
public:
    Animation(int width, int height, std::vector<DecodedGifFrame> frames)
        : width_(width), height_(height), frames_(std::move(frames)) {}

    std::size_t count() const { return frames_.size(); }
    const DecodedGifFrame& frame(std::size_t i) const { return frames_[i]; }

    std::shared_ptr<cg::Image> imageAt(std::size_t index) {
        ns::Locker lock(mutex_);
        if (index >= frames_.size()) return nullptr;
        // Starts from the nearest restore point at or before the frame (0: the blank canvas before
        // frame 0) unless the canvas already lies between that point and the frame.
        const std::size_t point = std::min(index / kFramesPerRestorePoint, restorePoints_.size());
        if (canvas_.empty() || next_ > index || next_ < point * kFramesPerRestorePoint) {
            if (point == 0)
                canvas_.assign(static_cast<std::size_t>(width_) * height_, {});
            else
                canvas_ = restorePoints_[point - 1];
            next_ = point * kFramesPerRestorePoint;
        }
        std::shared_ptr<cg::Image> image;
        for (; next_ <= index; ++next_) {
            if (next_ > 0 && next_ % kFramesPerRestorePoint == 0 &&
                restorePoints_.size() < next_ / kFramesPerRestorePoint)
                restorePoints_.push_back(canvas_);
            const DecodedGifFrame& f = frames_[next_];
            if (f.control.DisposalMode == DISPOSE_PREVIOUS) save(f);
            draw(f);
            ++framesDrawn;
            if (next_ == index) image = snapshot();
            dispose(f);
        }
        return image;
    }

private:
    // The part of the canvas a frame covers: columns [x0, x1) of rows [y0, y1).
    struct Area {
        int x0, y0, x1, y1;
    };
    Area areaOf(const DecodedGifFrame& f) const {
        return {std::min(width_, f.left), std::min(height_, f.top), std::min(width_, f.left + f.width),
                std::min(height_, f.top + f.height)};
    }

    // Keeps what a frame to be disposed of by restoring will cover: that area only, not the canvas.
    void save(const DecodedGifFrame& f) KX_REQUIRES(mutex_) {
        const Area a = areaOf(f);
        previous_.clear();
        for (int y = a.y0; y < a.y1; ++y) {
            const auto row = canvas_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
            previous_.insert(previous_.end(), row + a.x0, row + a.x1);
        }
    }

    void draw(const DecodedGifFrame& f) KX_REQUIRES(mutex_) {
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                int cx = f.left + x, cy = f.top + y;
                if (cx >= width_ || cy >= height_) continue;
                int index = f.indices[static_cast<std::size_t>(y) * f.width + x];
                if (index == f.control.TransparentColor || index >= static_cast<int>(f.colors.size()))
                    continue;
                const GifColorType& c = f.colors[index];
                canvas_[static_cast<std::size_t>(cy) * width_ + cx] = {c.Red, c.Green, c.Blue, 255};
            }
        }
    }

    void dispose(const DecodedGifFrame& f) KX_REQUIRES(mutex_) {
        const Area a = areaOf(f);
        const auto width = static_cast<std::size_t>(a.x1 - a.x0);
        for (int y = a.y0; y < a.y1; ++y) {
            const auto row = canvas_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + a.x0;
            if (f.control.DisposalMode == DISPOSE_BACKGROUND)
                std::fill_n(row, width, cg::RGBA8{});
            else if (f.control.DisposalMode == DISPOSE_PREVIOUS)
                std::copy_n(previous_.begin() + static_cast<std::ptrdiff_t>((y - a.y0) * width), width, row);
        }
        if (f.control.DisposalMode == DISPOSE_PREVIOUS) previous_.clear();
    }

    std::shared_ptr<cg::Image> snapshot() const KX_REQUIRES(mutex_) {
        // The canvas already holds RGBA rows; one copy makes the frame's image.
        static_assert(sizeof(cg::RGBA8) == 4);
        std::vector<std::uint8_t> bytes(canvas_.size() * 4);
        std::memcpy(bytes.data(), canvas_.data(), bytes.size());
        cg::ImageFormat f{8, 32, static_cast<std::uint32_t>(cg::AlphaInfo::Last), cg::ColorModel::RGB};
        return cg::Image::create(width_, height_, width_ * 4, f, std::move(bytes));
    }

    const int width_, height_;
    const std::vector<DecodedGifFrame> frames_;
    ns::Lock mutex_;
    std::vector<cg::RGBA8> canvas_ KX_GUARDED_BY(mutex_);
    std::vector<cg::RGBA8> previous_ KX_GUARDED_BY(mutex_);  // the area under a frame, while it shows
    std::size_t next_ = 0;                                   // the first frame not yet drawn on the canvas
    // The canvas before frames kFramesPerRestorePoint, 2 * kFramesPerRestorePoint...
    std::vector<std::vector<cg::RGBA8>> restorePoints_ KX_GUARDED_BY(mutex_);
};

bool giflibFailed(GifFileType* gif, std::string& error) {
    const char* reason = GifErrorString(gif->Error);
    error = reason ? reason : "damaged GIF data";
    return false;
}

// Reads one frame's rows (in the interlaced order when the frame is interlaced).
bool readRaster(GifFileType* gif, DecodedGifFrame& f) {
    f.indices.resize(static_cast<std::size_t>(f.width) * f.height);
    auto row = [&](int y) {
        return DGifGetLine(gif, f.indices.data() + static_cast<std::size_t>(y) * f.width, f.width);
    };
    if (!gif->Image.Interlace) {
        for (int y = 0; y < f.height; ++y)
            if (row(y) == GIF_ERROR) return false;
        return true;
    }
    static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < f.height; y += steps[pass])
            if (row(y) == GIF_ERROR) return false;
    return true;
}

// The frames read from one file at most; those after them are left out. Each frame costs its record,
// its colours and its properties whatever its size: a few megabytes of one-pixel frames took minutes
// and a gigabyte. Even a long animation (a minute at 20 frames a second) has far fewer.
constexpr std::size_t kMostFrames = 5000;

bool readFrames(GifFileType* gif, const PixelBudget& budget, std::vector<DecodedGifFrame>& frames,
                int& loopCount, std::string& error) {
    const std::uint64_t canvasPixels = static_cast<std::uint64_t>(gif->SWidth) * gif->SHeight;
    std::uint64_t animationPixels = 0, animationBytes = 0;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return giflibFailed(gif, error);
        if (type == TERMINATE_RECORD_TYPE) return true;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return giflibFailed(gif, error);
            bool first = true, netscape = false;
            while (block) {
                if (code == GRAPHICS_EXT_FUNC_CODE && first) {
                    DGifExtensionToGCB(block[0], block + 1, &control);
                } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
                    netscape = block[0] == 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
                } else if (netscape && block[0] >= 3 && block[1] == 1) {
                    loopCount = block[2] | (block[3] << 8);
                }
                first = false;
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return giflibFailed(gif, error);
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (frames.size() == kMostFrames) return true;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return giflibFailed(gif, error);
            const GifImageDesc& d = gif->Image;
            if (!withinPixelBudget(d.Width, d.Height, budget, error)) return false;
            // Every frame is handed out at the canvas' size, and keeps its own rows, which may be
            // larger: it counts with the larger of the two (each within the image budget), and the
            // sum stops before it passes the total.
            const std::uint64_t pixels =
                std::max<std::uint64_t>(canvasPixels, std::uint64_t(d.Width) * d.Height);
            if (pixels > budget.total - animationPixels) {
                error = "The animation's frames together exceed the pixel budget.";
                return false;
            }
            // Handing every frame out costs a copy of the canvas each, and every few frames a restore
            // point keeps one more: the frames count in bytes too.
            const bool restorePoint = !frames.empty() && frames.size() % kFramesPerRestorePoint == 0;
            const std::uint64_t bytes = (pixels + (restorePoint ? canvasPixels : 0)) * 4;
            if (bytes > budget.bytes - animationBytes) {
                error = "The animation's frames together need more than the " +
                        std::to_string(budget.bytes >> 20) +
                        " MB the pixel budget allows for decoded images.";
                return false;
            }
            animationPixels += pixels;
            animationBytes += bytes;
            DecodedGifFrame f;
            f.left = d.Left;
            f.top = d.Top;
            f.width = d.Width;
            f.height = d.Height;
            f.control = control;
            control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap)
                f.colors.assign(map->Colors, map->Colors + map->ColorCount);
            if (!readRaster(gif, f)) return giflibFailed(gif, error);
            frames.push_back(std::move(f));
            // giflib also keeps a record of every frame read, in an array it grows by one each time:
            // unused here, and dropped so that reading many frames costs no more than each of them.
            GifFreeSavedImages(gif);
            gif->ImageCount = 0;
        }
    }
}

}  // namespace

std::uint64_t gifFramesDrawn() {
    return framesDrawn;
}

bool decodeGIF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, ns::Dictionary& container,
               std::string& error, const PixelBudget& budget) {
    Reader reader{&data};
    int status = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &status);
    if (!gif) {
        error = GifErrorString(status) ? GifErrorString(status) : "damaged GIF data";
        return false;
    }
    const int W = gif->SWidth, H = gif->SHeight;
    std::vector<DecodedGifFrame> read;
    int loopCount = -1;
    bool ok = withinPixelBudget(W, H, budget, error) && readFrames(gif, budget, read, loopCount, error);
    DGifCloseFile(gif, &status);
    if (!ok) return false;
    if (read.empty()) {
        error = "The GIF has no frames.";
        return false;
    }
    auto animation = std::make_shared<Animation>(W, H, std::move(read));
    for (std::size_t i = 0; i < animation->count(); ++i) {
        double delay = animation->frame(i).control.DelayTime / 100.0;
        ns::Dictionary gifProps{{PropertyGIFDelayTime, clampedDelay(delay)},
                                {PropertyGIFUnclampedDelayTime, delay}};
        if (loopCount >= 0) gifProps.set(PropertyGIFLoopCount, loopCount);
        ns::Dictionary props{{PropertyPixelWidth, W},     {PropertyPixelHeight, H},
                             {PropertyDepth, 8},          {PropertyHasAlpha, true},
                             {PropertyColorModel, "RGB"}, {PropertyGIFDictionary, std::move(gifProps)}};
        frames.push_back({nullptr, std::move(props), [animation, i] { return animation->imageAt(i); }});
    }
    if (loopCount >= 0)
        container.set(PropertyGIFDictionary, ns::Dictionary{{PropertyGIFLoopCount, loopCount}});
    return true;
}

}  // namespace img::codec
