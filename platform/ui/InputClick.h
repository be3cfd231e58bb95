// The keyboard's click sound (the device's playInputClick). There is no speaker here: each click is
// counted so that tests and the demo can tell it was played.
#pragma once

#include <cstddef>

namespace ui {

void playInputClick();
// Clicks played so far in this process.
std::size_t inputClickCount();

}  // namespace ui
