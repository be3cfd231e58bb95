// Editing helpers that text fields and text views share: UTF-16 range replacement and the range a
// backward delete removes.
#pragma once

#include <string>

#include "platform/text/Range.h"

namespace ui::editing {

// The range clamped to the text (UTF-16 units).
ns::Range clamp(const std::string& text, ns::Range range);
// Replaces a UTF-16 range; answers the range the new text occupies.
ns::Range replace(std::string& text, ns::Range range, const std::string& replacement);
// What a backward delete removes: the selection, or the whole character before the caret.
ns::Range backwardDeletionRange(const std::string& text, ns::Range selection);

}  // namespace ui::editing
