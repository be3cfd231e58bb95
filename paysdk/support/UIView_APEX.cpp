/*
 * Shows and hides a loading indicator over the SDK's current window. The loader and a clear
 * full-window mask are made once per window, kept on it as associated objects, and re-added or
 * removed on later calls. Every step is posted to the main queue, so it takes effect after the
 * call returns.
 */
#include "paysdk/support/UIView_APEX.h"

#include <any>

#include "paysdk/support/UIViewController_APEX.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "platform/dispatch/Queue.h"
#include "platform/runtime/Associated.h"

namespace UIView_APEX {

namespace {

constexpr const char* kLoadingKey = "APEXLoadingView";
constexpr const char* kMaskKey = "APEXMaskView";

std::shared_ptr<ui::View> attached(const std::shared_ptr<ui::Window>& window, const char* key) {
    std::any value = rt::associatedObject(window, key);
    // A missing association, or one holding another type, gives nil, because any_cast on a pointer
    // returns null instead of throwing.
    auto view = std::any_cast<std::shared_ptr<ui::View>>(&value);
    return view ? *view : nullptr;
}

}  // namespace

void showLoading() {
    dispatch::Queue::main()->async([] {
        auto window = UIViewController_APEX::apCurrentWindow();
        if (!window) return;
        auto loading = attached(window, kLoadingKey);
        // A loader already on screen means nothing is done, so repeated calls do not stack views.
        if (loading && loading->superview()) return;
        if (!loading) {
            loading = std::make_shared<ZorPayLoadView>();
            loading->setCenter(window->center());
            rt::setAssociatedObject(window, kLoadingKey, loading);
        }
        auto mask = attached(window, kMaskKey);
        if (!mask) {
            // The mask takes the window's bounds only when first made and is not resized later.
            mask = std::make_shared<ui::View>(window->bounds());
            mask->setBackgroundColor(ui::Color::clearColor());
            rt::setAssociatedObject(window, kMaskKey, mask);
        }
        // The mask is added first so that the loader sits above it.
        window->addSubview(mask);
        window->addSubview(loading);
    });
}

void dismissLoading() {
    dispatch::Queue::main()->async([] {
        auto window = UIViewController_APEX::apCurrentWindow();
        // Removed views stay associated with the window and are reused by the next showLoading.
        if (!window) return;
        for (const char* key : {kLoadingKey, kMaskKey})
            if (auto view = attached(window, key); view && view->superview()) view->removeFromSuperview();
    });
}

}  // namespace UIView_APEX
