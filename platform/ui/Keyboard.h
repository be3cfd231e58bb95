// The keyboard's notifications. There is no keyboard here: tests and the demo post these (as the
// system would when a text input becomes first responder), with the end frame and duration.
#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* KeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";

inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// The frame a keyboard of that height takes at the bottom of the screen.
Rect keyboardFrame(Float height = 291);

// Posts will-show (or will-hide) on the default centre with the frames (as GeometryValue rects),
// duration and curve (7, the keyboard's own), then the matching did-… notification.
void postKeyboardWillShow(const Rect& endFrame = keyboardFrame(), double duration = 0.25);
void postKeyboardWillHide(double duration = 0.25);

}  // namespace ui
