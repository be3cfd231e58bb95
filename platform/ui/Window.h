// ui::Window: a top-level view with a root view controller, a level, visibility and the key
// status; every window of the process is listed here, in creation order. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

inline constexpr Float WindowLevelNormal = 0;
inline constexpr Float WindowLevelStatusBar = 1000;
inline constexpr Float WindowLevelAlert = 2000;

class Window : public View {
public:
    // The screen's bounds by default. Windows start hidden.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    Float windowLevel = WindowLevelNormal;
    void setHidden(bool hidden) override;
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // The device's insets for a window that covers the screen; tests may set their own.
    EdgeInsets safeAreaInsets() const override;
    void setSafeAreaInsets(std::optional<EdgeInsets> insets) { insets_ = insets; }

    std::shared_ptr<Window> window() const override;

    // A picture of this window as a person sees it now, at a scale (0: the screen's), after its
    // layout and its views' preparation (web pages); none for an empty window.
    std::shared_ptr<cg::Image> picture(Float scale = 0);
    // The screen as a person sees it now: every shown window back to front, over black.
    static std::shared_ptr<cg::Image> screenPicture(Float scale = 0);
    std::string className() const override { return "UIWindow"; }

    // Every live window in creation order, and the ones shown, back to front (by level, then by
    // the order they were shown in).
    static std::vector<std::shared_ptr<Window>> allWindows();
    static std::vector<std::shared_ptr<Window>> windowsBackToFront();
    // Every window, hidden ones included, in the same order (never-shown windows first).
    static std::vector<std::shared_ptr<Window>> allWindowsBackToFront();
    static std::shared_ptr<Window> keyWindow();

private:
    void showRoot(bool appearing);
    std::shared_ptr<ViewController> root_;
    std::optional<EdgeInsets> insets_;
    unsigned long long shownOrder_ = 0;
};

}  // namespace ui
