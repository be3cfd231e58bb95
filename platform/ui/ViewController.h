// ui::ViewController: owns a view (loaded on first use, from a nib when named), runs the
// appear/disappear sequence, presents and dismisses other controllers (on the clock), and holds
// child controllers, a navigation item and a tab bar item. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class BarButtonItem;
class Image;
class NavigationController;
class TabBarController;
class View;

enum class ModalPresentationStyle {
    FullScreen = 0,
    PageSheet,
    FormSheet,
    CurrentContext,
    Custom,
    OverFullScreen,
    OverCurrentContext,
    Popover,
    None = -1,
    Automatic = -2,
};
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal, CrossDissolve, PartialCurl };

enum : unsigned {
    InterfaceOrientationMaskPortrait = 1 << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    InterfaceOrientationMaskLandscapeRight = 1 << 3,
    InterfaceOrientationMaskLandscapeLeft = 1 << 4,
    InterfaceOrientationMaskLandscape = (1 << 3) | (1 << 4),
    InterfaceOrientationMaskAll = 30,
    InterfaceOrientationMaskAllButUpsideDown = 26,
};
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

// The edges of the screen a controller's view may run under bars at.
enum : unsigned {
    RectEdgeNone = 0,
    RectEdgeTop = 1 << 0,
    RectEdgeLeft = 1 << 1,
    RectEdgeBottom = 1 << 2,
    RectEdgeRight = 1 << 3,
    RectEdgeAll = 15,
};

// How long an animated presentation, dismissal, push or pop takes on the clock.
inline constexpr double TransitionDuration = 0.35;

struct NavigationItem {
    std::string title;
    std::shared_ptr<View> titleView;
    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
    std::string prompt;

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
};

struct TabBarItem {
    std::string title;
    std::shared_ptr<Image> image;
    std::shared_ptr<Image> selectedImage;
    int tag = 0;
    std::string badgeValue;
};

class ViewController : public Responder {
public:
    explicit ViewController(std::string nibName = "");
    ~ViewController() override;

    // The view, loaded on first use: loadView then viewDidLoad.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& view);
    void loadViewIfNeeded() { view(); }
    // Default: the nib of nibName when one is registered (its first view; the controller is the
    // file's owner), else a plain view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // The appearance sequence, forwarded to child controllers. A controller whose view joins or
    // leaves a window outside such a transition runs the whole sequence at once.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // Child controllers.
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    void addChildViewController(const std::shared_ptr<ViewController>& child);  // calls willMove(to: this)
    void removeFromParentViewController();                                      // calls didMove(to: none)
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>&) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>&) {}

    // Presentation. The presented view covers the presenter's window; the completion runs after
    // the transition (TransitionDuration when animated, else on the next turn of the main loop).
    // Presenting while already presenting, or from a view outside any window, is refused with a
    // log line, as the platform does.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or this controller when it is presented; the
    // controllers above go too. A child controller (in a navigation or tab bar controller) that
    // presents nothing has the controller that presented its container dismiss that container,
    // without asking the container itself, as the platform does.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    // The controller that presented this one or, for a child, its nearest presented container.
    std::shared_ptr<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    bool definesPresentationContext = false;

    // Containers this controller is inside (itself not counted).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;
    // How far down the view the bars above it reach: to the bottom of its navigation controller's
    // bar when one shows over it, else the status bar's (the top safe-area inset).
    Float topLayoutGuideLength() const;
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    bool hidesBottomBarWhenPushed = false;
    // Under a translucent navigation bar (the top edge extended), the first scroll view -- the view
    // itself, else its first subview or that subview's own scroll view (a web view's) -- is inset by
    // how far the bars reach over it, so its content starts below them. The setting counts when the
    // bars over the view change, before it appears: turning it off later keeps the inset it has.
    bool automaticallyAdjustsScrollViewInsets = true;
    unsigned edgesForExtendedLayout = RectEdgeAll;
    EdgeInsets additionalSafeAreaInsets;
    Size preferredContentSize;

    // Rotation and status bar answers.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const {
        return InterfaceOrientationMaskAllButUpsideDown;
    }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::Portrait;
    }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual int preferredStatusBarStyle() const { return 0; }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdates() const { return statusBarUpdates_; }

    const std::string& nibName() const { return nibName_; }
    const std::string& storyboardName() const { return storyboardName_; }
    virtual std::string className() const { return "UIViewController"; }

    std::shared_ptr<Responder> nextResponder() const override;

protected:
    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    // Views of these controllers are laid out by their container; children appear with it.
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;

private:
    friend class View;
    friend class Storyboard;
    friend class NavigationController;
    friend class TabBarController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void viewMovedWindow(bool inWindow);
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool coversPresenter,
                            std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);
    // The container laid the view out with its bars reaching this far down over it.
    void setBarOverlap(Float top);
    // After the view's layout: the first scroll view gets the bar inset.
    void adjustScrollViewInsets();

    std::string nibName_;
    std::string storyboardName_;
    std::string title_;
    std::shared_ptr<View> view_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // Where the view stood among its window's subviews while a full-screen presentation hid it, so
    // that views the app laid over it (a floating button) stay over it when it comes back.
    std::size_t coveredIndex_ = 0;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    Appearance appearance_ = Appearance::Disappeared;
    bool animatedTransition_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool loading_ = false;
    int statusBarUpdates_ = 0;
    Float barOverlap_ = 0;    // how far the bars reach over the view
    Float insetOverlap_ = 0;  // the part of it the first scroll view is inset by
};

}  // namespace ui
