// ui::driver: what a person does with the screen, for tests and the demo: find views by kind,
// text or accessibility identifier; tap, type, press return, select rows, drag, answer alerts;
// read the screen as a text outline and the URLs handed to other applications. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace ui {

class AlertController;
class AlertView;
class BarButtonItem;
class ScrollView;
class TableView;
class ViewController;
class Window;

namespace driver {

// Views of a kind under a root (the root included), depth first in subview order.
template <class T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> out;
    if (!root) return out;
    if (auto match = std::dynamic_pointer_cast<T>(root)) out.push_back(match);
    for (const auto& sub : root->subviews())
        for (auto& found : findViews<T>(sub)) out.push_back(found);
    return out;
}
template <class T>
std::shared_ptr<T> findView(const std::shared_ptr<View>& root) {
    auto all = findViews<T>(root);
    return all.empty() ? nullptr : all.front();
}

// Shown views whose displayed text is `text` (labels, buttons' titles, fields, ...), under a root
// or on the whole screen (front window first).
std::vector<std::shared_ptr<View>> findViewsWithText(const std::shared_ptr<View>& root,
                                                     const std::string& text);
std::shared_ptr<View> findViewWithText(const std::string& text);
std::shared_ptr<View> findViewWithAccessibilityIdentifier(const std::string& identifier);
std::shared_ptr<View> findViewWithAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                          const std::string& identifier);

// The key window (else the front shown window), and the controller on top of it (what it
// presents, the top of a navigation stack, the selected tab).
std::shared_ptr<Window> frontWindow();
std::shared_ptr<ViewController> topViewController(std::shared_ptr<Window> window = nullptr);
// The alert on top of the screen, if any.
std::shared_ptr<AlertController> presentedAlert();

// A tap on a view, as a finger would: a control gets touch down and up inside; otherwise the tap
// recognizers of the view and its ancestors; a cell selects its row; else the touches go up the
// responder chain. False when the view is hidden, disabled or out of any window.
bool tap(const std::shared_ptr<View>& view);
// A tap at a point of a window (hit-tested).
bool tapAt(const std::shared_ptr<Window>& window, Point point);
// A finger put down at a point of a window, moved to another in steps and lifted: touches began,
// moved and ended on the view hit-tested where it went down (a view that follows touches, such as a
// web view's page; recognizers and controls are driven by pan and tap). False when no view there
// takes touches.
bool dragAt(const std::shared_ptr<Window>& window, Point from, Point to, int steps = 4);
// Finds the shown view with that text and taps it.
bool tapText(const std::string& text);
void tapBarButtonItem(BarButtonItem& item);
// Gestures on a view's recognizers of that kind (the view's first, else its ancestors'): a long
// press held past its minimum duration on the clock, a swipe in a direction, a pan by a
// translation in steps. False when no such recognizer took it.
bool longPress(const std::shared_ptr<View>& view);
bool swipe(const std::shared_ptr<View>& view, unsigned direction);
bool pan(const std::shared_ptr<View>& view, Point translation, int steps = 4);

// Types each character through the input's delegate (a text field or text view), becoming first
// responder first; false when a character was refused.
bool typeText(const std::shared_ptr<View>& input, const std::string& text);
bool pressReturn(const std::shared_ptr<View>& input);
void selectRow(TableView& table, const IndexPath& path);
// Drags and lets the scroll come to rest.
void drag(ScrollView& scrollView, Point translation, int steps = 4);

// Answers the alert on top (an alert controller or an older alert view) by its action's title,
// after typing the texts into its fields in order, and lets the dismissal run its course.
bool answerAlert(const std::string& actionTitle, const std::vector<std::string>& fieldTexts = {});

// Lets what is due within that much clock time happen (advancing a manual clock).
void settle(double seconds);

// The screen as text: every shown window back to front, each shown view on its own line, indented
// by depth: kind, "text", #identifier, frame.
std::string outline();
std::string outline(const std::shared_ptr<View>& root);

const std::vector<Application::OpenURLRecord>& openURLRecords();

}  // namespace driver
}  // namespace ui
