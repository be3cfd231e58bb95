/*
 * Checks that every input click raises the global click count, and that clearing a state's title
 * makes that state fall back to the normal title.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/InputClick.h"

using namespace ui;

TEST(UiInputClick, EveryClickIsCounted) {
    const auto before = inputClickCount();
    playInputClick();
    playInputClick();
    EXPECT_EQ(inputClickCount(), before + 2);
}

TEST(UiButton, AStateCanDropItsOwnTitle) {
    Button button;
    button.setTitle("A", ControlStateNormal);
    button.setTitle("B", ControlStateSelected);
    // Clearing Selected's own title makes it show Normal's "A" again. Clearing Normal's title
    // leaves no title at all.
    button.setTitle(std::nullopt, ControlStateSelected);
    EXPECT_EQ(button.titleForState(ControlStateSelected), "A") << "the normal title shows again";
    button.setTitle(std::nullopt, ControlStateNormal);
    EXPECT_FALSE(button.titleForState(ControlStateNormal));
}
