/*
 * Simulates the keyboard showing and hiding by posting notifications whose begin and end frames
 * come from a remembered current frame. A zero-height frame at the bottom of the screen means
 * hidden.
 */
#include "platform/ui/Keyboard.h"

#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/GeometryValue.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

Rect& shownFrame() {
    static Rect frame = keyboardFrame(0);
    return frame;
}

// Posts will-change-frame, then the will notification, then the did notification, all with the
// same info.
void post(const char* will, const char* did, const Rect& begin, const Rect& end, double duration) {
    ns::Dictionary info{{KeyboardFrameBeginUserInfoKey, valueWithRect(begin)},
                        {KeyboardFrameEndUserInfoKey, valueWithRect(end)},
                        {KeyboardAnimationDurationUserInfoKey, duration},
                        {KeyboardAnimationCurveUserInfoKey, 7}};
    auto& center = ns::NotificationCenter::defaultCenter();
    center.postNotificationName(KeyboardWillChangeFrameNotification, {}, info);
    center.postNotificationName(will, {}, info);
    center.postNotificationName(did, {}, info);
}

}  // namespace

Rect keyboardFrame(Float height) {
    Rect screen = Screen::mainScreen().bounds();
    return Rect{0, screen.height() - height, screen.width(), height};
}

void postKeyboardWillShow(const Rect& endFrame, double duration) {
    // From hidden, the keyboard starts just below its end frame: on an 800 point screen, an end
    // frame at y 509 with height 291 gives a begin y of 800.
    Rect begin = shownFrame().height() > 0 ? shownFrame() : endFrame.offsetBy(0, endFrame.height());
    shownFrame() = endFrame;
    post(KeyboardWillShowNotification, KeyboardDidShowNotification, begin, endFrame, duration);
}

void postKeyboardWillHide(double duration) {
    Rect begin = shownFrame().height() > 0 ? shownFrame() : keyboardFrame();
    // The keyboard slides down by its own height, and then the remembered frame goes back to
    // hidden.
    Rect end = begin.offsetBy(0, begin.height());
    shownFrame() = keyboardFrame(0);
    post(KeyboardWillHideNotification, KeyboardDidHideNotification, begin, end, duration);
}

}  // namespace ui
