// cg::Context: a bitmap drawing context on cairo, with the platform's user space (origin at the
// bottom left for bitmap contexts, top left for UIKit image contexts), graphics-state stack,
// blend modes, clipping (rectangles, paths, masks), gradients and images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace cg {

enum class BlendMode {
    Normal = 0,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear = 16,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusDarker,
    PlusLighter,
};
enum class PathDrawingMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };
enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

struct Gradient {
    struct Stop {
        double location;
        cg::Color color;
    };
    std::vector<Stop> stops;
};
inline constexpr std::uint32_t GradientDrawsBeforeStartLocation = 1;
inline constexpr std::uint32_t GradientDrawsAfterEndLocation = 2;

class Context {
public:
    // A bitmap context over `data` (or its own zeroed memory when null). Supported, as the
    // platform: 8 bits per component; RGB at 32 bits a pixel with premultiplied or skipped alpha
    // in any 32-bit byte order; gray at 8 bits without alpha; alpha only at 8 bits. Anything
    // else answers nullptr. bytesPerRow 0 means "compute it".
    static std::shared_ptr<Context> createBitmap(int width, int height, int bitsPerComponent, int bytesPerRow,
                                                 ColorModel model, std::uint32_t bitmapInfo,
                                                 std::uint8_t* data = nullptr);
    // The image context UIKit opens: points times scale pixels, origin top left, premultiplied
    // ARGB (or skipped alpha when opaque).
    static std::shared_ptr<Context> createImageContext(Size size, bool opaque, double scale);

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerRow() const { return bytesPerRow_; }
    const ImageFormat& format() const { return format_; }
    std::uint8_t* data() { return data_; }  // the pixels in the context's own layout
    double scale() const { return scale_; }

    void saveGState();
    void restoreGState();
    void translateCTM(Float tx, Float ty);
    void scaleCTM(Float sx, Float sy);
    void rotateCTM(Float angle);
    void concatCTM(const AffineTransform& t);
    AffineTransform getCTM() const;  // user space to the platform's device space

    void setFillColor(const Color& c) { state().fill = c; }
    void setStrokeColor(const Color& c) { state().stroke = c; }
    void setLineWidth(Float w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(Float phase, const std::vector<Float>& lengths);
    void setAlpha(Float alpha) { state().alpha = alpha; }
    void setBlendMode(BlendMode mode) { state().blend = mode; }
    void setShouldAntialias(bool on);
    void setInterpolationQuality(InterpolationQuality q) { state().interpolation = q; }

    // The current path.
    void beginPath();
    void moveToPoint(Float x, Float y);
    void addLineToPoint(Float x, Float y);
    void addCurveToPoint(Float c1x, Float c1y, Float c2x, Float c2y, Float x, Float y);
    void addArc(Float x, Float y, Float radius, Float start, Float end, bool clockwise);
    void addArcToPoint(Float x1, Float y1, Float x2, Float y2, Float radius);
    void addRect(const Rect& r);
    void addPath(const Path& p);
    void closePath();
    bool isPathEmpty() const { return path_.isEmpty(); }

    void drawPath(PathDrawingMode mode);  // draws and clears the current path
    void fillPath() { drawPath(PathDrawingMode::Fill); }
    void eoFillPath() { drawPath(PathDrawingMode::EOFill); }
    void strokePath() { drawPath(PathDrawingMode::Stroke); }
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);  // to transparent, ignoring blend mode and alpha
    void fillEllipseInRect(const Rect& r);

    void clip();  // intersects the clip with the current path, then clears it
    void eoClip();
    void clipToRect(const Rect& r);
    // Only where the mask image, drawn in the rectangle, is opaque (its alpha, or its gray level
    // when it has no alpha) is painted afterwards.
    void clipToMask(const Rect& r, const Image& mask);
    Rect clipBoundingBox() const;

    // Draws the image scaled into the rectangle with its top row at the rectangle's maximum y, as
    // the platform does (so it appears upside down in a top-left space unless flipped first).
    void drawImage(const Rect& r, const Image& image);
    void drawLinearGradient(const Gradient& g, Point start, Point end, std::uint32_t options);

    // Groups what is drawn until the matching end into one picture, composited then with the alpha,
    // masks and blend mode in effect at the begin (inside, they start afresh), so that a translucent
    // group dims as a whole and its overlapping parts do not show through one another. The begin
    // saves the graphics state and the end restores it.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Runs another library's drawing (text layout) on the cairo context in the current user space,
    // with the state's alpha, masks and blend mode applied as for every other drawing.
    void drawWithCairo(const std::function<void(cairo_t*)>& draw);

    std::shared_ptr<Image> makeImage();  // a copy of the pixels, in the context's format
    RGBA8 pixel(int x, int y);           // straight RGBA at a device pixel (row 0 at the top)

private:
    struct GState {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        Float alpha = 1;
        BlendMode blend = BlendMode::Normal;
        InterpolationQuality interpolation = InterpolationQuality::Default;
        std::vector<cairo_pattern_t*> masks;  // device-space patterns, owned by the stack entry
    };
    Context() = default;
    GState& state() { return states_.back(); }
    void pullPixels();  // the context's layout into cairo's (non-native layouts only)
    void pushPixels();
    template <class Fn>
    void paint(Fn&& draw);
    void fillCurrent(bool evenOdd);
    void replayFrom(const Path& piece, std::size_t first);
    void strokeCurrent();

    int width_ = 0, height_ = 0, bytesPerRow_ = 0;
    double scale_ = 1;
    ImageFormat format_;
    bool native_ = true;
    std::vector<std::uint8_t> own_;
    std::uint8_t* data_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<GState> states_{GState{}};
    std::vector<std::size_t> layers_;  // the state depth at each open transparency layer's begin
    Path path_;
};

}  // namespace cg
