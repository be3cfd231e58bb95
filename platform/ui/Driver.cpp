/*
 * Drives the view tree the way a finger and a keyboard would, for tests. Lookups walk windows
 * front to back and each window's subviews depth first, skipping views that are hidden or nearly
 * transparent. A tap is tried in a fixed order: control, then tap recognizer, then table or
 * collection cell, then raw touches. Drags, pans, long presses and swipes feed computed points to
 * touch handlers or recognizers. Steps that start timed work call settle, which advances the
 * manual clock, so callers see the finished state at once.
 */
#include "platform/ui/Driver.h"

#include <algorithm>

#include "platform/runloop/Clock.h"
#include "platform/text/Utf16.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace ui::driver {

namespace {

// A view counts as shown unless it is hidden or its alpha is at or below 0.01; only the view
// itself is checked, not its ancestors.
bool shown(const View& v) {
    return !v.isHidden() && v.alpha() > 0.01;
}

// Shown all the way up, inside a shown window.
bool onScreen(const View& view) {
    // Walks from the view up through every superview, so any hidden or transparent ancestor puts
    // the view off screen. A view with no window is off screen even when every ancestor is shown.
    for (auto v = std::static_pointer_cast<const View>(view.shared_from_this()); v; v = v->superview())
        if (!shown(*v)) return false;
    return view.window() != nullptr;
}

void collectText(const std::shared_ptr<View>& v, const std::string& text,
                 std::vector<std::shared_ptr<View>>& out) {
    // Stopping at an unshown view also skips its whole subtree, so a shown label under a hidden
    // container is never matched.
    if (!v || !shown(*v)) return;
    // Matches compare the whole displayed text exactly; a view is added before its subviews, which
    // gives depth-first pre-order.
    if (v->displayedText() == text) out.push_back(v);
    for (const auto& sub : v->subviews()) collectText(sub, text, out);
}

std::vector<std::shared_ptr<Window>> frontToBack() {
    auto windows = Window::windowsBackToFront();
    // windowsBackToFront lists the frontmost window last, so reversing it puts the frontmost first
    // for searches that should prefer what is on top.
    return {windows.rbegin(), windows.rend()};
}

Point centerInWindow(const View& view) {
    Rect b = view.bounds();
    // Takes the bounds midpoint in the view's own coordinates and converts it, because recognizers
    // and touches take window locations.
    return view.convertPointToWindow(Point{b.midX(), b.midY()});
}

// Climbs to the nearest ancestor of type Cell, and only that first cell is considered. The list
// must be the cell's direct superview, otherwise the result is false. Once such a cell is found
// the tap counts as handled, even if the list gives no index path for it.
template <class List, class Cell>
bool selectCellAncestor(const std::shared_ptr<View>& view) {
    for (auto v = view; v; v = v->superview()) {
        auto cell = std::dynamic_pointer_cast<Cell>(v);
        if (!cell) continue;
        auto list = std::dynamic_pointer_cast<List>(cell->superview());
        if (!list) return false;
        if constexpr (std::is_same_v<List, TableView>) {
            if (auto path = list->indexPathForCell(*cell)) list->tapRow(*path);
        } else {
            if (auto path = list->indexPathForCell(*cell)) list->tapItem(*path);
        }
        return true;
    }
    return false;
}

bool tapAtPoint(const std::shared_ptr<View>& view, Point windowPoint) {
    if (!view || !onScreen(*view) || !view->userInteractionEnabled) return false;
    // Layout runs first so frames, cells and index paths match any pending changes.
    if (auto w = view->window()) w->layoutIfNeeded();
    // A control takes its own touches before any recognizer around it.
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        // A disabled control ends the tap with false; no enclosing recognizer or cell gets a
        // chance at it.
        if (!control->isEnabled()) return false;
        control->touchDown();
        // true marks the touch as ending inside the control, so it fires like a finger lifted over
        // it.
        control->touchUp(true);
        return true;
    }
    // Only tap recognizers are offered the touch, from the view outward, and the first that
    // accepts Ended ends the search. The list is copied because a recognizer's actions may add or
    // remove recognizers while it is being walked.
    for (auto v = view; v; v = v->superview())
        for (const auto& r : std::vector(v->gestureRecognizers()))
            if (std::dynamic_pointer_cast<TapGestureRecognizer>(r) &&
                r->recognize(GestureRecognizerState::Ended, windowPoint, view))
                return true;
    // Tables are tried before collection views.
    if (selectCellAncestor<TableView, TableViewCell>(view)) return true;
    if (selectCellAncestor<CollectionView, CollectionViewCell>(view)) return true;
    // Fallback: one touch that begins and ends at the same point on the view itself; this path
    // always reports success.
    Touch touch;
    touch.windowLocation = touch.previousWindowLocation = windowPoint;
    touch.view = view;
    touch.window = view->window();
    view->touchesBegan({touch});
    touch.phase = Touch::Phase::Ended;
    view->touchesEnded({touch});
    return true;
}

void outlineInto(const std::shared_ptr<View>& v, int depth, std::string& out) {
    if (!v || !shown(*v)) return;
    // Each depth adds two spaces, so a view at depth 2 starts with four spaces, followed by its
    // class name, quoted text, #identifier and frame.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + v->className();
    std::string text = v->displayedText();
    if (!text.empty()) out += " \"" + text + "\"";
    if (!v->accessibilityIdentifier.empty()) out += " #" + v->accessibilityIdentifier;
    out += " " + cg::toString(v->frame()) + "\n";
    for (const auto& sub : v->subviews()) outlineInto(sub, depth + 1, out);
}

}  // namespace

std::vector<std::shared_ptr<View>> findViewsWithText(const std::shared_ptr<View>& root,
                                                     const std::string& text) {
    std::vector<std::shared_ptr<View>> out;
    collectText(root, text, out);
    return out;
}

// Windows are searched front to back, each laid out first. The first window with any match wins,
// and within it the first view in depth-first order.
std::shared_ptr<View> findViewWithText(const std::string& text) {
    for (const auto& w : frontToBack()) {
        w->layoutIfNeeded();
        auto found = findViewsWithText(w, text);
        if (!found.empty()) return found.front();
    }
    return nullptr;
}

// Unlike the text search, this walk checks neither visibility nor layout, so a hidden view with
// the identifier is still found; the root is tested before its subviews.
std::shared_ptr<View> findViewWithAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                          const std::string& id) {
    if (!root) return nullptr;
    if (root->accessibilityIdentifier == id) return root;
    for (const auto& sub : root->subviews())
        if (auto found = findViewWithAccessibilityIdentifier(sub, id)) return found;
    return nullptr;
}

std::shared_ptr<View> findViewWithAccessibilityIdentifier(const std::string& id) {
    for (const auto& w : frontToBack())
        if (auto found = findViewWithAccessibilityIdentifier(w, id)) return found;
    return nullptr;
}

std::shared_ptr<Window> frontWindow() {
    // The key window wins even when another window is in front; with no key window the frontmost
    // listed window is used, shown or not.
    if (auto key = Window::keyWindow()) return key;
    auto windows = frontToBack();
    return windows.empty() ? nullptr : windows.front();
}

// Each step prefers a presented controller, then a navigation stack's top, then a tab bar's
// selected child, and repeats until none applies. A tab bar whose selected tab is a navigation
// stack whose top presents a modal ends at that modal.
std::shared_ptr<ViewController> topViewController(std::shared_ptr<Window> window) {
    if (!window) window = frontWindow();
    auto vc = window ? window->rootViewController() : nullptr;
    while (vc) {
        if (auto presented = vc->presentedViewController()) {
            vc = presented;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
                   nav && nav->topViewController()) {
            vc = nav->topViewController();
        } else if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc);
                   tabs && tabs->selectedViewController()) {
            vc = tabs->selectedViewController();
        } else {
            break;
        }
    }
    return vc;
}

std::shared_ptr<AlertController> presentedAlert() {
    // In each window the chain of presented controllers is followed to its last link, which is
    // returned only if it is an alert controller. An alert that itself presents something is
    // passed over, and the next window back is tried.
    for (const auto& w : frontToBack()) {
        for (auto vc = w->rootViewController(); vc; vc = vc->presentedViewController())
            if (!vc->presentedViewController())
                if (auto alert = std::dynamic_pointer_cast<AlertController>(vc)) return alert;
    }
    return nullptr;
}

bool tap(const std::shared_ptr<View>& view) {
    // A null view fails here, before centerInWindow would dereference it.
    return view && tapAtPoint(view, centerInWindow(*view));
}

bool tapAt(const std::shared_ptr<Window>& window, Point point) {
    if (!window) return false;
    window->layoutIfNeeded();
    // The point is hit-tested after layout; a miss gives a null view, which tapAtPoint rejects.
    return tapAtPoint(window->hitTest(point), point);
}

bool dragAt(const std::shared_ptr<Window>& window, Point from, Point to, int steps) {
    if (!window) return false;
    window->layoutIfNeeded();
    // The view under the starting point receives every phase, even when later points leave its
    // bounds.
    auto view = window->hitTest(from);
    if (!view) return false;
    Touch touch;
    touch.windowLocation = touch.previousWindowLocation = from;
    touch.view = view;
    touch.window = window;
    view->touchesBegan({touch});
    touch.phase = Touch::Phase::Moved;
    // Zero or negative step counts become one, so the finger still moves once, straight to the end
    // point.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        touch.previousWindowLocation = touch.windowLocation;
        // Points are spaced evenly and the last lands exactly on to: from (0,0) to (100,40) in 4
        // steps gives (25,10), (50,20), (75,30), (100,40).
        touch.windowLocation =
            Point{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        view->touchesMoved({touch});
    }
    touch.phase = Touch::Phase::Ended;
    // The ended touch repeats the last location as its previous one, so lifting adds no movement.
    touch.previousWindowLocation = touch.windowLocation;
    view->touchesEnded({touch});
    return true;
}

bool tapText(const std::string& text) {
    // When no view has the text, the loop does nothing and tap(nullptr) returns false.
    auto view = findViewWithText(text);
    // A label inside a control: the control takes the tap.
    for (auto v = view; v; v = v->superview())
        if (std::dynamic_pointer_cast<Control>(v)) return tap(v);
    return tap(view);
}

void tapBarButtonItem(BarButtonItem& item) {
    // A custom view is tapped like any other view; otherwise the item performs its own tap.
    if (item.customView)
        tap(item.customView);
    else
        item.tap();
}

namespace {

template <class Kind>
std::shared_ptr<Kind> recognizerFor(const std::shared_ptr<View>& view) {
    // Off-screen views get no recognizer. The view's own recognizers come before its ancestors',
    // and only the first enabled one of the kind is returned.
    if (!view || !onScreen(*view)) return nullptr;
    for (auto v = view; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (auto match = std::dynamic_pointer_cast<Kind>(r); match && match->enabled) return match;
    return nullptr;
}

}  // namespace

bool longPress(const std::shared_ptr<View>& view) {
    auto r = recognizerFor<LongPressGestureRecognizer>(view);
    if (!r) return false;
    Point at = centerInWindow(*view);
    // The clock is advanced by the recognizer's minimum duration before Began, so the press counts
    // as held long enough.
    settle(r->minimumPressDuration);
    // A refused Began stops here, so Ended is never sent.
    if (!r->recognize(GestureRecognizerState::Began, at)) return false;
    r->recognize(GestureRecognizerState::Ended, at);
    return true;
}

bool swipe(const std::shared_ptr<View>& view, unsigned direction) {
    auto r = recognizerFor<SwipeGestureRecognizer>(view);
    // direction is a bit mask: a recognizer set for left and right accepts a request for left
    // alone, while one set for up alone refuses it.
    if (!r || !(r->direction & direction)) return false;
    return r->recognize(GestureRecognizerState::Ended, centerInWindow(*view));
}

bool pan(const std::shared_ptr<View>& view, Point translation, int steps) {
    auto r = recognizerFor<PanGestureRecognizer>(view);
    if (!r) return false;
    Point start = centerInWindow(*view);
    r->begin(start);
    // begin goes through recognize, and a refusal leaves any state other than Began; checking that
    // state is the only way failure is detected here.
    if (r->state() != GestureRecognizerState::Began) return false;
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i)
        r->moveTo(Point{start.x + translation.x * i / steps, start.y + translation.y * i / steps});
    r->end(Point{start.x + translation.x, start.y + translation.y});
    return true;
}

bool typeText(const std::shared_ptr<View>& input, const std::string& text) {
    auto field = std::dynamic_pointer_cast<TextField>(input);
    auto textView = std::dynamic_pointer_cast<TextView>(input);
    if (!field && !textView) return false;
    if (!input->becomeFirstResponder()) return false;
    bool all = true;
    for (std::size_t i = 0; i < ns::str::length(text);) {
        // Each insertion is one composed character, so a multi-unit emoji or a letter with
        // combining marks goes in whole.
        ns::Range r = ns::str::composedCharacterRange(text, i);
        std::string ch = ns::str::substring(text, r);
        // Insertion continues after a refusal, and any refusal makes the result false. all sits on
        // the right so the insert always runs.
        all = (field ? field->insertText(ch) : textView->insertText(ch)) && all;
        i = r.end();
    }
    return all;
}

bool pressReturn(const std::shared_ptr<View>& input) {
    if (auto field = std::dynamic_pointer_cast<TextField>(input)) return field->pressReturn();
    if (auto textView = std::dynamic_pointer_cast<TextView>(input)) return textView->pressReturn();
    return false;
}

void selectRow(TableView& table, const IndexPath& path) {
    table.layoutIfNeeded();
    table.tapRow(path);
}

void drag(ScrollView& scrollView, Point translation, int steps) {
    scrollView.drag(translation, steps);
    if (scrollView.isDecelerating()) settle(ScrollAnimationDuration);
}

bool answerAlert(const std::string& actionTitle, const std::vector<std::string>& fieldTexts) {
    if (auto alert = presentedAlert()) {
        // Texts go into fields in order, and any extra texts or fields are ignored. A refused text
        // stops before any action is tapped.
        for (std::size_t i = 0; i < fieldTexts.size() && i < alert->textFields().size(); ++i)
            if (!typeText(alert->textFields()[i], fieldTexts[i])) return false;
        if (!alert->tapActionWithTitle(actionTitle)) return false;
        // Waits out the dismissal transition on the clock, so the alert is gone when this returns.
        settle(TransitionDuration);
        return true;
    }
    auto alerts = AlertView::visibleAlertViews();
    if (alerts.empty()) return false;
    // The last visible alert view is treated as the one on top.
    auto alert = alerts.back();
    // The field count follows the style: login-and-password has two, the default style none, and
    // every other style one.
    long fields = alert->alertViewStyle() == AlertViewStyle::LoginAndPasswordInput ? 2
                  : alert->alertViewStyle() == AlertViewStyle::Default             ? 0
                                                                                   : 1;
    for (long i = 0; i < fields && i < static_cast<long>(fieldTexts.size()); ++i)
        if (!typeText(alert->textFieldAtIndex(i), fieldTexts[static_cast<std::size_t>(i)])) return false;
    if (!alert->tapButtonWithTitle(actionTitle)) return false;
    // A fixed 0.25 seconds of clock time lets the alert view's dismissal run.
    settle(0.25);
    return true;
}

void settle(double seconds) {
    // Advancing the manual clock runs timers and animations that fall due within that span.
    ns::Clock::advance(seconds);
}

std::string outline(const std::shared_ptr<View>& root) {
    std::string out;
    // Lays out the root's window first so the printed frames are current; a null root prints
    // nothing.
    if (auto w = root ? root->window() : nullptr) w->layoutIfNeeded();
    outlineInto(root, 0, out);
    return out;
}

std::string outline() {
    std::string out;
    // Windows print back to front, the reverse of the lookup order, and unshown windows add
    // nothing.
    for (const auto& w : Window::windowsBackToFront()) out += outline(w);
    return out;
}

const std::vector<Application::OpenURLRecord>& openURLRecords() {
    return Application::sharedApplication().openURLRecords();
}

}  // namespace ui::driver
