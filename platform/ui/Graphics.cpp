#include "platform/ui/Graphics.h"

#include <vector>

#include "platform/graphics/Context.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

struct Entry {
    cg::Context* context;
    std::shared_ptr<cg::Context> owned;  // image contexts opened here
    bool image = false;                  // opened by GraphicsBegin..., even when it opened nothing
};

std::vector<Entry>& stack() {
    static std::vector<Entry> s;
    return s;
}

}  // namespace

void GraphicsBeginImageContextWithOptions(Size size, bool opaque, Float scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    auto ctx = cg::Context::createImageContext(size, opaque, scale);
    // A zero size opens nothing usable; the platform logs and later answers no image. The entry
    // stays all the same, so that the matching end takes it and not the context below.
    stack().push_back({ctx.get(), ctx, true});
}

cg::Context* GraphicsGetCurrentContext() {
    return stack().empty() ? nullptr : stack().back().context;
}

std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext() {
    if (stack().empty() || !stack().back().owned) return nullptr;
    auto& ctx = stack().back().owned;
    return Image::imageWithCGImage(ctx->makeImage(), ctx->scale(), ImageOrientation::Up);
}

void GraphicsEndImageContext() {
    if (!stack().empty() && stack().back().image) stack().pop_back();
}

void GraphicsPushContext(cg::Context* context) {
    stack().push_back({context, nullptr, false});
}

void GraphicsPopContext() {
    if (!stack().empty() && !stack().back().image) stack().pop_back();
}

void RectFill(const Rect& rect, const Color& color) {
    if (auto* ctx = GraphicsGetCurrentContext()) {
        ctx->setFillColor(color.CGColor());
        ctx->fillRect(rect);
    }
}

}  // namespace ui
